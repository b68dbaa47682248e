// CTrackFile: the live-track file (test_track_path.kml) held open while tracking is on, so the
// panel can overwrite its coordinates, heading, tilt and range in place.
#pragma once

#include "kml/RawFile.h"

class CTrackFile : public CRawFile {
public:
    // Opens the existing file at path write-only, unless bOpenNow is false; see CRawFile for
    // what is refused.
    explicit CTrackFile(const char* path, bool bOpenNow = true);
    ~CTrackFile() override;

    // A second CTrackFile on the same path, with its own descriptor; null when memory is
    // exhausted.
    CTrackFile* Clone() const override;
};
