// CRawFile: the raw write-only file behind the live-track patches, over platform/system/RawIo.
#include "kml/RawFile.h"

#include "platform/system/RawIo.h"

#include <cstddef>
#include <cstring>

CRawFile::CRawFile(const char* path)
    : m_nFd(-1)
    , m_bOpen(false)
    , m_nPos(0)
{
    // The path is always kept terminated. One that does not fit with its terminator is
    // refused rather than cut, because a cut path can name another, existing file; the empty
    // path left behind never opens.
    m_szPath[0] = '\0';
    if (path != nullptr) {
        std::size_t len = 0;
        while (len < sizeof m_szPath && path[len] != '\0')
            ++len;
        if (len < sizeof m_szPath)
            std::memcpy(m_szPath, path, len + 1);
    }
    Open();
}

CRawFile::~CRawFile()
{
    if (m_bOpen)
        Close();
}

bool CRawFile::Open()
{
    if (m_bOpen)
        return true;
    if (m_szPath[0] == '\0')
        return false;
    m_nFd = RawOpenWriteOnly(m_szPath);
    m_bOpen = m_nFd != -1;
    m_nPos = 0;
    return m_bOpen;
}

bool CRawFile::Close()
{
    if (!m_bOpen)
        return false;
    if (!RawClose(m_nFd))
        return false;
    m_nFd = -1;
    m_bOpen = false;
    return true;
}

bool CRawFile::IsOpen() const
{
    return m_bOpen;
}

bool CRawFile::WriteAt(const char* text, const std::int32_t& offset)
{
    if (!m_bOpen)
        return false;
    return WriteText(text, offset);
}

bool CRawFile::WriteAfter(const char* text, const std::int32_t& offset)
{
    if (!m_bOpen)
        return false;
    return WriteText(text, m_nPos + offset);
}

bool CRawFile::WriteText(const char* text, std::int64_t target)
{
    // Callers pass terminated texts formatted into buffers one longer than the field.
    std::size_t len = text != nullptr ? std::strlen(text) : 0;
    // The next relative write counts from the intended end, so the fields after a failed
    // write still land on their own bytes.
    m_nPos = target + static_cast<std::int64_t>(len);
    if (text == nullptr || target < 0)
        return false;
    // One complete positioned write: short writes are carried on to the end, and a write that
    // cannot finish is a failure, never a silent success.
    return RawWriteAllAt(m_nFd, text, len, target);
}
