// CPathDocument: the recorded flight path (test_path.kml), a line string with one coordinate
// line per recorded point between a 33-line header and a 5-line footer.
#pragma once

#include "kml/KmlDocument.h"

#include "simlink/Records.h"

#include <string>
#include <vector>

class CPathDocument : public CKmlDocument {
public:
    // Creates or empties baseName + ".kml" and composes the header in memory; writes nothing.
    explicit CPathDocument(std::string baseName);
    // Composes the header in memory only (see CKmlDocument::InMemory).
    CPathDocument(std::string baseName, InMemory);
    ~CPathDocument() override;

    // Appends one point line (longitude, latitude, height above ground) in memory; nothing
    // when not open.
    void AddPoint(const PositionFix& fix);
    // Appends the footer and writes header, points and footer; nothing when not open.
    void Write() override;

protected:
    // Appends the 33 header lines; nothing when not open.
    void AddHeader();
};

// The bytes "Get File Path" writes for a recording of these points; empty when there is no
// memory for them. Touches no file.
std::string PathDocumentText(const std::vector<PositionFix>& points);
