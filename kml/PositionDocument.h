// CPositionDocument: the snapshot file (test_.kml), one placemark at the aircraft's position
// extruded to the ground, with the altitude in its description. 26 lines.
#pragma once

#include "kml/KmlDocument.h"

#include "simlink/Records.h"

#include <string>

class CPositionDocument : public CKmlDocument {
public:
    // Creates or empties baseName + ".kml" and keeps a copy of fix; composes nothing yet.
    CPositionDocument(std::string baseName, const PositionFix& fix);
    ~CPositionDocument() override;

    // Composes the 26 lines from the kept fix and writes them; nothing when not open.
    void Write() override;

protected:
    PositionFix m_fix;
};
