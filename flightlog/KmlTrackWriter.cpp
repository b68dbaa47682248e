// KML 2.2 timed tracks as points arrive (see FlightLogWriters.h). Numbers are formatted in the
// "C" locale; coordinates are longitude, latitude, metres above sea level.
#include "flightlog/FlightLogWriters.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/system/Format.h"

#include <cstdarg>

namespace {

// Writes each flight as a gx:Track while its points are still arriving. Times go straight to the
// output, while coordinates and angles collect in two scratch files that EndFlight copies in
// behind them; a third gathers the LineStrings of the whole log until End. Begin must succeed
// before the other calls, and StartFlight must precede a flight's points. Scratch failures are
// remembered in m_bScratchFailed and reported by End.
void Put(std::FILE* pFile, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void Put(std::FILE* pFile, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[256];
    const int n = FormatCV(text, sizeof text, format, args);
    va_end(args);
    // Text that does not fit in 255 characters is dropped whole, so a longer format needs a larger
    // buffer.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::fwrite(text, 1, static_cast<std::size_t>(n), pFile);
}

}  // namespace

CKmlTrackWriter::~CKmlTrackWriter()
{
    for (std::FILE* pFile : {m_pCoords, m_pAngles, m_pLines})
        if (pFile != nullptr)
            std::fclose(pFile);
}

bool CKmlTrackWriter::Begin(std::FILE* pOut, const std::string& name, std::string& why)
{
    m_pOut = pOut;
    m_pCoords = std::tmpfile();
    m_pAngles = std::tmpfile();
    m_pLines = std::tmpfile();
    // Checked before any output is written; the destructor closes whichever files were made.
    if (m_pCoords == nullptr || m_pAngles == nullptr || m_pLines == nullptr) {
        why = "cannot make a scratch file in the temporary folder";
        return false;
    }
    // Not through Put: this header and a name of any length would overflow its buffer.
    std::fprintf(m_pOut,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
                 "<Document>\n"
                 "  <name>%s</name>\n"
                 "  <Style id=\"flight\">\n"
                 "    <IconStyle><Icon><href>http://maps.google.com/mapfiles/kml/shapes/airports.png</href></Icon></IconStyle>\n"
                 "    <LineStyle><color>ff00aaff</color><width>3</width></LineStyle>\n"
                 "  </Style>\n"
                 "  <Folder>\n"
                 "    <name>Timed track</name>\n",
                 XmlEscaped(name).c_str());
    return true;
}

void CKmlTrackWriter::StartFlight()
{
    // Must come before the new Placemark, since it writes the previous flight's coordinates and
    // closing tags to the same output. Its result can be ignored because the failure flag keeps
    // it.
    EndFlight();
    ++m_nFlights;
    m_bInFlight = true;
    Put(m_pOut,
        "    <Placemark>\n"
        "      <name>Flight %d</name>\n"
        "      <styleUrl>#flight</styleUrl>\n"
        "      <gx:Track>\n"
        "        <altitudeMode>absolute</altitudeMode>\n",
        m_nFlights);
    Put(m_pLines,
        "      <LineString>\n"
        "        <altitudeMode>absolute</altitudeMode>\n"
        "        <coordinates>\n");
}

void CKmlTrackWriter::Point(const FlightLogPoint& point)
{
    Put(m_pOut, "        <when>%s</when>\n", FormatUtcMs(point.utcMs).c_str());
    // gx:coord separates its numbers with spaces, the LineString below with commas; both put
    // longitude first.
    Put(m_pCoords, "        <gx:coord>%.8f %.8f %.2f</gx:coord>\n", point.lonDeg, point.latDeg, point.altitudeM);
    Put(m_pAngles, "        <gx:angles>%.2f 0 0</gx:angles>\n", point.headingDeg);
    Put(m_pLines, "          %.8f,%.8f,%.2f\n", point.lonDeg, point.latDeg, point.altitudeM);
}

bool CKmlTrackWriter::CopyScratch(std::FILE* pScratch)
{
    // Writing starts at offset 0, so the position is the length of the current content. After a
    // flight of 150 bytes, one of 100 leaves 50 old bytes behind position 100, and they are not
    // copied.
    const long length = std::ftell(pScratch);
    // ferror catches earlier failed writes, which Put does not report. The seek is also required
    // between writing and reading the same stream.
    if (length < 0 || std::ferror(pScratch) || std::fseek(pScratch, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    long left = length;
    while (left > 0) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        const std::size_t want = left < static_cast<long>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
        const std::size_t got = std::fread(buffer, 1, want, pScratch);
        if (got != want)
            return false;
        std::fwrite(buffer, 1, got, m_pOut);
        left -= static_cast<long>(got);
    }
    // The next flight writes over this one from the start; only its own length is copied.
    return std::fseek(pScratch, 0, SEEK_SET) == 0;
}

bool CKmlTrackWriter::EndFlight()
{
    if (!m_bInFlight)
        return true;
    m_bInFlight = false;
    // Coordinates go before angles, both after the when elements already written.
    const bool ok = CopyScratch(m_pCoords) && CopyScratch(m_pAngles);
    m_bScratchFailed |= !ok;
    std::fputs("      </gx:Track>\n    </Placemark>\n", m_pOut);
    Put(m_pLines, "        </coordinates>\n      </LineString>\n");
    return ok;
}

bool CKmlTrackWriter::End(std::string& why)
{
    EndFlight();
    std::fputs("  </Folder>\n"
               "  <Placemark>\n"
               "    <name>Path</name>\n"
               "    <styleUrl>#flight</styleUrl>\n"
               "    <MultiGeometry>\n",
               m_pOut);
    // Not rewound between flights, so this copies all the LineStrings at once; with no flights the
    // length is 0 and the copy succeeds.
    if (!CopyScratch(m_pLines))
        m_bScratchFailed = true;
    std::fputs("    </MultiGeometry>\n  </Placemark>\n</Document>\n</kml>\n", m_pOut);
    if (m_bScratchFailed) {
        why = "a scratch file in the temporary folder could not be written or read back";
        return false;
    }
    return true;
}
