// CPositionDocument: the snapshot file (test_.kml), one placemark at the aircraft's position
// extruded to the ground, with the altitude in its description. 26 lines.
#pragma once

#include "kml/KmlDocument.h"

#include "simlink/Records.h"

#include <string>

class CPositionDocument : public CKmlDocument {
public:
    // Names baseName + ".kml" and keeps a copy of fix; composes nothing yet, touches no file.
    CPositionDocument(std::string baseName, const PositionFix& fix);
    ~CPositionDocument() override;

    // Composes the 26 lines from the kept fix and writes them whole in place of the file; false
    // with the file as it was when that failed.
    bool Write() override;

protected:
    PositionFix m_fix;
};
