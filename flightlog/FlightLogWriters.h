// The two writers behind ExportFlightLog: each takes points in time order, a flight at a time,
// and writes its format to a stream as they come, holding no point in memory.
#pragma once

#include "flightlog/FlightLog.h"

#include <cstdio>
#include <string>

// GPX 1.1: one track, a segment per flight, a trkpt per point with ele, time and, in Garmin's
// TrackPointExtension v2, speed (m/s) and course: the true course over the ground, as that
// extension defines it, from the positions (the initial bearing to the next point, or from the
// previous one at a segment's end or while standing still), none under kCourseMinKt. The compass
// heading is not written: a reader would take it for the true course. Each point waits for the
// next, so one point is held in memory.
class CGpxWriter {
public:
    // Writes the document's start; name becomes the track's name.
    void Begin(std::FILE* pOut, const std::string& name, std::int64_t startUtcMs);
    void StartFlight();
    void Point(const FlightLogPoint& point);
    // Closes the last segment and the document.
    void End();

private:
    struct GeoPoint {
        double latDeg = 0;
        double lonDeg = 0;
        bool operator==(const GeoPoint& other) const { return latDeg == other.latDeg && lonDeg == other.lonDeg; }
    };

    // Writes the waiting point, if any, with the course of the move into it (or none), and
    // forgets the segment's places: the next segment starts afresh.
    void FlushPending();
    void FlushPendingFromPrevious();
    // Writes the waiting point with courseDeg (NaN: none) and remembers its place.
    void WritePending(double courseDeg);

    std::FILE* m_pOut = nullptr;
    bool m_bInSegment = false;
    FlightLogPoint m_pending{};  // the last point given, waiting for the next to know its course
    bool m_bHasPending = false;
    GeoPoint m_last{};        // the place of the last point written in this segment
    GeoPoint m_beforeLast{};  // the place before m_last that differs from it
    int m_nWritten = 0;       // how many of those two are known
};

// KML 2.2: a folder with a gx:Track per flight (when, gx:coord with absolute altitude, gx:angles
// with the heading), then a placemark with a plain LineString per flight. gx:Track wants every
// when before every coord, so coords, angles and the LineStrings wait in scratch files.
class CKmlTrackWriter {
public:
    CKmlTrackWriter() = default;
    ~CKmlTrackWriter();
    CKmlTrackWriter(const CKmlTrackWriter&) = delete;
    CKmlTrackWriter& operator=(const CKmlTrackWriter&) = delete;

    // Writes the document's start; false with why when the scratch files cannot be made.
    bool Begin(std::FILE* pOut, const std::string& name, std::string& why);
    void StartFlight();
    void Point(const FlightLogPoint& point);
    // Closes the last flight and the document; false with why when a scratch file failed.
    bool End(std::string& why);

private:
    bool EndFlight();
    bool CopyScratch(std::FILE* pScratch);

    std::FILE* m_pOut = nullptr;
    std::FILE* m_pCoords = nullptr;  // this flight's gx:coord elements
    std::FILE* m_pAngles = nullptr;  // this flight's gx:angles elements
    std::FILE* m_pLines = nullptr;   // every flight's LineString
    int m_nFlights = 0;
    bool m_bInFlight = false;
    bool m_bScratchFailed = false;
};

// Text with &, <, >, " and ' written as XML entities, what is not valid UTF-8 (or a
// non-character) as U+FFFD and other control characters than tab as '?'.
std::string XmlEscaped(const std::string& text);
