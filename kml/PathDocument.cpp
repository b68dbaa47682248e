// CPathDocument: the flight path's header, point lines and footer.
#include "kml/PathDocument.h"

#include <string_view>
#include <utility>

// Builds the recorded flight path as KML text: construction composes a header that stops inside an
// open coordinates element, each AddPoint adds one line there, and the footer is joined on only
// when the document is written or returned as text. Both constructors share AddHeader and differ
// only in emptying the file first, so the same points give the same text either way. The inherited
// m_bReady gates every step that adds lines.
CPathDocument::CPathDocument(std::string baseName)
    : CKmlDocument(std::move(baseName))
    , m_bEmptied(false)
{
    m_bEmptied = Empty();
    AddHeader();
}

CPathDocument::CPathDocument(std::string baseName, InMemory)
    : CKmlDocument(std::move(baseName))
    , m_bEmptied(false)
{
    AddHeader();
}

CPathDocument::~CPathDocument() = default;

void CPathDocument::AddHeader()
{
    if (!m_bReady)
        return;
    AddLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    AddLine("<kml xmlns=\"http://earth.google.com/kml/2.0\">");
    AddLine("<Document>");
    AddLine("  <name>User Path</name>");
    AddLine("  <Style id=\"khStyle527\">");
    AddLine("    <IconStyle id=\"khIconStyle529\">");
    AddLine("    </IconStyle>");
    AddLine("    <LabelStyle id=\"khLabelStyle531\">");
    AddLine("    </LabelStyle>");
    AddLine("    <LineStyle id=\"khLineStyle532\">");
    AddLine("      <color>ff00ff55</color>");
    AddLine("    </LineStyle>");
    AddLine("    <PolyStyle id=\"khPolyStyle533\">");
    AddLine("      <color>85ffffff</color>");
    AddLine("      <fill>0</fill>");
    AddLine("    </PolyStyle>");
    AddLine("  </Style>");
    AddLine("  <Placemark>");
    AddLine("    <name>FS - Flight Path</name>");
    AddLine("    <description>Flight Simulator Path");
    AddLine("    Recorded with Vantrel");
    AddLine("    </description>");
    // Must match the id of the Style above. The inline Style below overrides the shared polygon
    // settings for this placemark, turning fill from 0 to 1.
    AddLine("    <styleUrl>#khStyle527</styleUrl>");
    AddLine("    <Style>");
    AddLine("      <PolyStyle>");
    AddLine("        <color>4c00ff55</color>");
    AddLine("        <fill>1</fill>");
    AddLine("      </PolyStyle>");
    AddLine("    </Style>");
    AddLine("    <LineString>");
    AddLine("      <extrude>1</extrude>");
    AddLine("      <altitudeMode>absolute</altitudeMode>");
    AddLine("      <coordinates>");
}

void CPathDocument::AddPoint(const PositionFix& fix)
{
    // Numbers have no fixed width: longitude -122.3, latitude 47.45 and height 1524.6 give
    // "-122.30000,47.45000,1525" after the indent.
    if (!m_bReady)
        return;
    // The third value is the height above ground, although the header says "absolute".
    AddFormattedLine("      %.5f,%.5f,%.0f", fix.lon, fix.lat, fix.aglFt);
}

namespace {

// Closes, innermost first, the five elements AddHeader leaves open. It carries its own CR LF ends
// because it never passes through AddLine.
constexpr std::string_view kFooter = "      </coordinates>\r\n"
                                     "    </LineString>\r\n"
                                     "  </Placemark>\r\n"
                                     "</Document>\r\n"
                                     "</kml>\r\n";

}  // namespace

bool CPathDocument::Write()
{
    return WriteWhole(kFooter);
}

std::string CPathDocument::DocumentText() const
{
    // A document that is not ready yields nothing rather than a fragment.
    return m_bReady ? Text(kFooter) : std::string();
}

// AddPoint reports no failure, so the final text being empty is the only sign of one; an empty
// points vector still gives header and footer.
std::string PathDocumentText(const std::vector<PositionFix>& points)
{
    CPathDocument doc("test_path", CPathDocument::InMemory{});
    for (const PositionFix& fix : points)
        doc.AddPoint(fix);
    return doc.DocumentText();
}
