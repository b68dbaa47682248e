// CPathDocument: the recorded flight path (test_path.kml), a line string with one coordinate
// line per recorded point between a 33-line header and a 5-line footer.
#pragma once

#include "kml/KmlDocument.h"

#include "simlink/Records.h"

#include <string>
#include <vector>

class CPathDocument : public CKmlDocument {
public:
    // Creates or empties baseName + ".kml" at once (replaced by an empty file, so a FIFO or a
    // folder there is refused, not opened) and composes the header in memory. When the file
    // cannot be emptied, Emptied is false with the reason in LastError; the document composes
    // and can be written all the same.
    explicit CPathDocument(std::string baseName);
    // What the in-memory constructor takes.
    struct InMemory {};
    // Composes the header in memory and touches no file: Text gives what Write would write.
    CPathDocument(std::string baseName, InMemory);
    ~CPathDocument() override;

    // Appends one point line (longitude, latitude, height above ground) in memory; nothing
    // when not ready.
    void AddPoint(const PositionFix& fix);
    // Writes header, points and footer in place of the file. The footer is not kept in the list:
    // after a failed write the points are all still there, more can be added, and Write tried
    // again. False with the file as it was when the write failed.
    bool Write() override;
    // Header, points and footer: the bytes Write would write now. Touches no file.
    std::string DocumentText() const;
    // Whether the constructor emptied the file.
    bool Emptied() const { return m_bEmptied; }

protected:
    // Appends the 33 header lines; nothing when not ready.
    void AddHeader();

    bool m_bEmptied;
};

// The bytes "Get File Path" writes for a recording of these points; empty when there is no
// memory for them. Touches no file.
std::string PathDocumentText(const std::vector<PositionFix>& points);
