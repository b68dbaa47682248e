// CPositionDocument: the snapshot placemark's 26 lines, two of them filled from the fix.
#include "kml/PositionDocument.h"

#include <utility>

CPositionDocument::CPositionDocument(std::string baseName, const PositionFix& fix)
    : CKmlDocument(std::move(baseName))
    , m_fix(fix)
{
}

CPositionDocument::~CPositionDocument() = default;

bool CPositionDocument::Write()
{
    if (!m_bReady)
        return false;
    AddLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    AddLine("<kml xmlns=\"http://earth.google.com/kml/2.0\">");
    AddLine("  <Placemark>");
    AddLine("    <name>Aircraft</name>");
    AddLine("    <description>Our Aircraft Position");
    AddFormattedLine("    Alt : %.1f ft</description>", m_fix.altFt);
    AddLine("    <visibility>1</visibility>");
    AddLine("    <styleUrl>root://styles#default+icon=0x307</styleUrl>");
    AddLine("    <Style>");
    // One TAB, then five blanks: the file has always been indented this way here.
    AddLine("\t     <labelColor>ff00ffff</labelColor>");
    AddLine("      <IconStyle>");
    AddLine("        <Icon>");
    AddLine("          <href>root://icons/palette-2.png</href>");
    AddLine("          <y>32</y>");
    AddLine("          <w>32</w>");
    AddLine("          <h>32</h>");
    AddLine("        </Icon>");
    AddLine("      </IconStyle>");
    AddLine("    </Style>");
    AddLine("    <Point>");
    AddLine("      <extrude>1</extrude>");
    AddLine("      <altitudeMode>relativeToGround</altitudeMode>");
    // Longitude first, as KML orders coordinates; the third value is the height above ground.
    AddFormattedLine("      <coordinates>%.5f,%.5f,%.0f</coordinates>", m_fix.lon, m_fix.lat,
                     m_fix.aglFt);
    AddLine("    </Point>");
    AddLine("  </Placemark>");
    AddLine("</kml>");
    return WriteWhole();
}
