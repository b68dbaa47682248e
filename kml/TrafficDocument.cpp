// TrafficDocumentText: the traffic as KML, for the globe and for any KML reader.
#include "kml/TrafficDocument.h"

#include "kml/NetworkLink.h"
#include "platform/system/Format.h"

#include <cmath>

namespace {

constexpr double kMetresPerFoot = 0.3048;

// Coordinates as KML spells them: longitude, latitude, metres above sea level.
void AppendCoordinates(std::string& out, double latDeg, double lonDeg, double altFt)
{
    char text[80];
    // The arguments come latitude first and feet, the text longitude first and metres, so the swap
    // and the conversion belong here and callers pass both as they hold them. Latitude 48.5,
    // longitude -122.25 and 10000 ft give "-122.2500000,48.5000000,3048.0".
    FormatC(text, sizeof text, "%.7f,%.7f,%.1f", lonDeg, latDeg, altFt * kMetresPerFoot);
    out += text;
}

}  // namespace

std::string TrafficDocumentText(const TrafficPicture& picture)
{
    std::string out;
    // Only a size hint to spare reallocations; a long trail may exceed it and the string then
    // grows.
    out.reserve(256 + picture.aircraft.size() * 1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
           "  <Document>\r\n"
           "    <name>Vantrel traffic</name>\r\n"
           // The palette of the live track's own icon, tinted cyan so the user's aircraft stays
           // the one that stands out.
           "    <Style id=\"traffic\">\r\n"
           "      <IconStyle><color>ffffff00</color><scale>0.8</scale>"
           "<Icon><href>root://icons/palette-3.png</href><x>128</x><y>32</y><w>32</w><h>32</h></Icon></IconStyle>\r\n"
           "      <LabelStyle><scale>0.7</scale></LabelStyle>\r\n"
           "      <LineStyle><color>99ffff00</color><width>2</width></LineStyle>\r\n"
           "    </Style>\r\n";
    for (const TrafficAircraft& a : picture.aircraft) {
        // Escaped once here because it goes into two name elements, the aircraft's and the
        // trail's. An empty callsign still gets a visible label, "?".
        const std::string callsign = XmlEscaped(a.callsign.empty() ? std::string("?") : a.callsign);
        char label[48];
        FormatC(label, sizeof label, " %.0f ft", a.altFt);
        char heading[32];
        FormatC(heading, sizeof heading, "%.1f", a.headingDeg);
        // The inline Style carries the heading alone; icon, colour and scale come from the shared
        // style, so one style serves aircraft on different headings.
        out += "    <Placemark id=\"aircraft-" + std::to_string(a.id) + "\">\r\n"
               "      <name>" + callsign + label + "</name>\r\n"
               "      <styleUrl>#traffic</styleUrl>\r\n"
               "      <Style><IconStyle><heading>" + heading + "</heading></IconStyle></Style>\r\n"
               "      <Point><altitudeMode>absolute</altitudeMode><coordinates>";
        AppendCoordinates(out, a.latDeg, a.lonDeg, a.altFt);
        out += "</coordinates></Point>\r\n"
               "    </Placemark>\r\n";
        // The trail's points, then the aircraft where it is now.
        const std::vector<TrafficPoint>& trail = *a.trail;
        // Exact comparison is meant: it asks whether the trail already ends at this very position,
        // whatever the altitude, so the point isn't written twice.
        const bool bNowOnTrail = !trail.empty() && trail.back().latDeg == a.latDeg && trail.back().lonDeg == a.lonDeg;
        // A line needs two points. An empty trail counts 0 + 1 and is skipped, as is a single
        // point at the current position (1 + 0); a single point elsewhere counts 1 + 1 and is
        // drawn.
        if (trail.size() + (bNowOnTrail ? 0 : 1) < 2)
            continue;
        out += "    <Placemark id=\"trail-" + std::to_string(a.id) + "\">\r\n"
               "      <name>" + callsign + " trail</name>\r\n"
               "      <styleUrl>#traffic</styleUrl>\r\n"
               "      <LineString><altitudeMode>absolute</altitudeMode><coordinates>";
        bool bFirst = true;
        for (const TrafficPoint& p : trail) {
            // The space separates points, since the comma already separates the numbers within
            // one.
            if (!bFirst)
                out += ' ';
            bFirst = false;
            AppendCoordinates(out, p.latDeg, p.lonDeg, p.altFt);
        }
        if (!bNowOnTrail) {
            out += ' ';
            AppendCoordinates(out, a.latDeg, a.lonDeg, a.altFt);
        }
        out += "</coordinates></LineString>\r\n"
               "    </Placemark>\r\n";
    }
    out += "  </Document>\r\n"
           "</kml>\r\n";
    return out;
}
