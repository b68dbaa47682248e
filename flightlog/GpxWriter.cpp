// GPX 1.1 as points arrive (see FlightLogWriters.h). Numbers are formatted in the "C" locale.
#include "flightlog/FlightLogWriters.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/system/Format.h"
#include "simlink/Course.h"
#include "simlink/Utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A knot is 1852 metres an hour, so the factor is about 0.514; the minimum speed for a course is
// in knots, while the points carry metres per second.
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

}  // namespace

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : ValidUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative there, compare below 0x20 and each come out as a question mark.
        default:
            // XML 1.0 has no place for other control characters, not even escaped.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                out += '?';
            else
                out += c;
        }
    }
    return out;
}

// Must come before the other calls, since they write to the stream kept here, which has to stay
// open through End. A point still waiting from an earlier document is dropped, not written.
void CGpxWriter::Begin(std::FILE* pOut, const std::string& name, std::int64_t startUtcMs)
{
    m_pOut = pOut;
    m_bInSegment = false;
    m_bHasPending = false;
    m_nWritten = 0;
    std::fprintf(m_pOut,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<gpx version=\"1.1\" creator=\"Vantrel\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                 "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
                 "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                 "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                 "http://www.topografix.com/GPX/1/1/gpx.xsd http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
                 "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd\">\n"
                 "  <metadata><time>%s</time></metadata>\n"
                 "  <trk>\n"
                 "    <name>%s</name>\n",
                 FormatUtcMs(startUtcMs).c_str(), XmlEscaped(name).c_str());
}

void CGpxWriter::StartFlight()
{
    // The waiting point belongs to the flight before, so it has to go out ahead of that segment's
    // closing tag.
    FlushPending();
    if (m_bInSegment)
        std::fputs("    </trkseg>\n", m_pOut);
    std::fputs("    <trkseg>\n", m_pOut);
    m_bInSegment = true;
}

// Writes the point before this one, now that its onward move is known; StartFlight must have
// opened a segment first. This one is stored last because WritePending reads m_pending and then
// clears m_bHasPending.
void CGpxWriter::Point(const FlightLogPoint& point)
{
    if (m_bHasPending) {
        const bool bMoved = point.latDeg != m_pending.latDeg || point.lonDeg != m_pending.lonDeg;
        // Standing still since the last point: the course is that of the move into it, if any.
        if (bMoved)
            WritePending(InitialBearingDeg(m_pending.latDeg, m_pending.lonDeg, point.latDeg, point.lonDeg));
        else
            FlushPendingFromPrevious();
    }
    m_pending = point;
    m_bHasPending = true;
}

void CGpxWriter::End()
{
    FlushPending();
    if (m_bInSegment)
        std::fputs("    </trkseg>\n", m_pOut);
    std::fputs("  </trk>\n</gpx>\n", m_pOut);
}

void CGpxWriter::FlushPending()
{
    if (m_bHasPending)
        FlushPendingFromPrevious();
    // With the count at zero the stored places are not read again, so no course is drawn from one
    // flight's end to the next one's start.
    m_nWritten = 0;
}

// Example: for A, B, B, the first B takes its course from m_last, which is A. By the second B,
// m_last is B itself, so m_beforeLast, still A, gives the same course. A segment's only point has
// neither place and gets no course.
void CGpxWriter::FlushPendingFromPrevious()
{
    // The move into the waiting point: from the last point written, or, where the aircraft stood
    // still since, from the last place before that one.
    const GeoPoint here{m_pending.latDeg, m_pending.lonDeg};
    const GeoPoint* pFrom = nullptr;
    if (m_nWritten >= 1 && !(m_last == here))
        pFrom = &m_last;
    else if (m_nWritten >= 2)
        pFrom = &m_beforeLast;
    WritePending(pFrom != nullptr ? InitialBearingDeg(pFrom->latDeg, pFrom->lonDeg, here.latDeg, here.lonDeg)
                                  : std::numeric_limits<double>::quiet_NaN());
}

void CGpxWriter::WritePending(double courseDeg)
{
    const FlightLogPoint& point = m_pending;
    // A NaN speed fails this comparison too, so it also leaves the course out.
    const bool bCourse = !std::isnan(courseDeg) && point.speedMps >= kCourseMinKt * kMetresPerSecondPerKnot;
    char course[64] = "";
    if (bCourse)
        FormatC(course, sizeof course, "<gpxtpx:course>%.2f</gpxtpx:course>", courseDeg);
    char text[512];
    const int n = FormatC(text, sizeof text,
                          "      <trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>%.2f</ele><time>%s</time>"
                          "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>%.2f</gpxtpx:speed>"
                          "%s</gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                          point.latDeg, point.lonDeg, point.altitudeM, FormatUtcMs(point.utcMs).c_str(),
                          point.speedMps, course);
    // A result of 512 or more means the text was cut, so the element is left out whole rather than
    // written as broken XML.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::fwrite(text, 1, static_cast<std::size_t>(n), m_pOut);
    const GeoPoint here{point.latDeg, point.lonDeg};
    // A repeated place is not stored again, which keeps m_beforeLast different from m_last. On a
    // segment's first point m_beforeLast receives a stale value, but the count of 1 keeps it from
    // being read.
    if (m_nWritten == 0 || !(m_last == here)) {
        m_beforeLast = m_last;
        m_last = here;
        m_nWritten = std::min(m_nWritten + 1, 2);
    }
    m_bHasPending = false;
}
