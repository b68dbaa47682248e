// The two writers behind ExportFlightLog: each takes points in time order, a flight at a time,
// and writes its format to a stream as they come, holding no point in memory.
#pragma once

#include "flightlog/FlightLog.h"

#include <cstdio>
#include <string>

// GPX 1.1: one track, a segment per flight, a trkpt per point with ele, time and, in Garmin's
// TrackPointExtension v2, speed (m/s) and course (degrees).
class CGpxWriter {
public:
    // Writes the document's start; name becomes the track's name.
    void Begin(std::FILE* pOut, const std::string& name, std::int64_t startUtcMs);
    void StartFlight();
    void Point(const FlightLogPoint& point);
    // Closes the last segment and the document.
    void End();

private:
    std::FILE* m_pOut = nullptr;
    bool m_bInSegment = false;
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
