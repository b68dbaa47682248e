// GPX 1.1 as points arrive (see FlightLogWriters.h). Numbers are formatted in the "C" locale.
#include "flightlog/FlightLogWriters.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/system/Format.h"
#include "simlink/Utf8.h"

// Turns points into GPX text as they arrive and writes it straight to the caller's stream, keeping
// only that stream and whether a segment is open. Begin comes first because it sets the stream,
// StartFlight precedes a flight's first Point so that the trkpt lands inside a trkseg, and End
// closes what is open. The stream is neither closed nor checked for errors here; that stays with
// the caller. XmlEscaped also serves the KML writer.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Bytes of multi-byte characters are 0x80 or above; the unsigned cast below keeps them from
    // counting as control characters where char is signed.
    for (const char c : ValidUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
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

void CGpxWriter::Begin(std::FILE* pOut, const std::string& name, std::int64_t startUtcMs)
{
    m_pOut = pOut;
    m_bInSegment = false;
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
    // A second flight closes the first one's segment here; End closes the last.
    if (m_bInSegment)
        std::fputs("    </trkseg>\n", m_pOut);
    std::fputs("    <trkseg>\n", m_pOut);
    m_bInSegment = true;
}

void CGpxWriter::Point(const FlightLogPoint& point)
{
    char text[512];
    const int n = FormatC(text, sizeof text,
                          "      <trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>%.2f</ele><time>%s</time>"
                          "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>%.2f</gpxtpx:speed>"
                          "<gpxtpx:course>%.2f</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                          point.latDeg, point.lonDeg, point.altitudeM, FormatUtcMs(point.utcMs).c_str(),
                          point.speedMps, point.headingDeg);
    // A result of 512 or more means the text was cut, so the point is left out whole rather than
    // leaving a broken element.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::fwrite(text, 1, static_cast<std::size_t>(n), m_pOut);
}

void CGpxWriter::End()
{
    // Without a StartFlight no segment is open, and the track holds only its name.
    if (m_bInSegment)
        std::fputs("    </trkseg>\n", m_pOut);
    std::fputs("  </trk>\n</gpx>\n", m_pOut);
}
