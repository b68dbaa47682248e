// CTrackFile: the raw file kind used for the live-track file.
#include "kml/TrackFile.h"

#include <new>

CTrackFile::CTrackFile(const char* path, bool bOpenNow)
    : CRawFile(path, bOpenNow)
{
}

CTrackFile::~CTrackFile() = default;

CTrackFile* CTrackFile::Clone() const
{
    return new (std::nothrow) CTrackFile(m_szPath);
}
