// CTrackDocument: the live-track template. The byte positions of its seven moving fields
// (kTrackFieldPlaces: 387, 398, 484, 521, 556, 583, 607) follow from these lines with CR LF ends;
// CTrackFile patches them there.
#include "kml/TrackDocument.h"

#include <utility>

CTrackDocument::CTrackDocument(std::string baseName, const PositionFix& fix)
    : CKmlDocument(std::move(baseName))
    , m_fix(fix)
{
}

CTrackDocument::~CTrackDocument() = default;

bool CTrackDocument::Write()
{
    if (!m_bReady)
        return false;
    Compose();
    return WriteWhole();
}

std::string TrackDocumentText(const PositionFix& fix)
{
    CTrackDocument doc("test_track_path", fix);
    doc.Compose();
    return doc.Text();
}

void CTrackDocument::Compose()
{
    if (!m_bReady)
        return;
    AddLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    AddLine("<kml xmlns=\"http://earth.google.com/kml/2.0\">");
    AddLine(" <Document>");
    AddLine("  <Placemark>");
    AddLine("    <name>Aircraft</name>");
    AddLine("    <Style>");
    AddLine("     <IconStyle>");
    AddLine("      <Icon>");
    AddLine("       <href>root://icons/palette-3.png</href>");
    AddLine("       <x>128</x>");
    AddLine("       <y>32</y>");
    AddLine("       <w>32</w>");
    AddLine("       <h>32</h>");
    AddLine("      </Icon>");
    AddLine("     </IconStyle>");
    AddLine("    </Style>");
    AddLine("    <Point>");
    // "%010.5f" is ten characters for every latitude and longitude, "%03d" three for every
    // compass heading: that keeps the layout fixed whatever the position.
    AddFormattedLine("     <coordinates>%010.5f,%010.5f,0.0</coordinates>", m_fix.lon, m_fix.lat);
    AddLine("    </Point>");
    AddLine("  </Placemark>");
    AddLine("  <LookAt>");
    AddFormattedLine("   <longitude>%010.5f</longitude>", m_fix.lon);
    AddFormattedLine("   <latitude>%010.5f</latitude>", m_fix.lat);
    AddFormattedLine("   <heading>%03d.00</heading>", m_fix.heading);
    // Tilt and range always start at these values; the panel's slider values reach the file
    // only through the track file's patches.
    AddLine("   <tilt>00.00</tilt>");
    AddLine("   <range>01524.01</range>");
    AddLine("   <altitudeMode>0</altitudeMode>");
    AddLine("   <altitude>relativeToGround</altitude>");
    AddLine("  </LookAt>");
    AddLine("</Document>");
    AddLine("</kml>");
}
