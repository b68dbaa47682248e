// CRawFile: the raw write-only file behind the live-track patches, over platform/system/RawIo.
#include "kml/RawFile.h"

#include "platform/system/RawIo.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

CRawFile::CRawFile(const char* path, bool bOpenNow)
    : m_nFd(-1)
    , m_bOpen(false)
    , m_nPos(0)
    , m_nDevice(0)
    , m_nInode(0)
    , m_bHasIdentity(false)
    , m_nOpens(0)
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
    if (bOpenNow)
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
    if (m_bOpen) {
        ++m_nOpens;
        RawFileId id;
        m_bHasIdentity = RawIdentify(m_nFd, id);
        m_nDevice = id.device;
        m_nInode = id.inode;
    }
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

bool CRawFile::IsStillAt(std::int64_t minSizeBytes, bool bCheckName) const
{
    if (!m_bOpen)
        return false;
    // One system call either way: the name's file, when it is ours, tells the size as well.
    RawFileId id;
    if (bCheckName) {
        if (!RawIdentifyPath(m_szPath, id))
            return false;
        if (!m_bHasIdentity || id.device != m_nDevice || id.inode != m_nInode)
            return !m_bHasIdentity;  // an identity never told cannot be compared: keep patching
        return id.sizeBytes >= minSizeBytes;
    }
    if (!RawIdentify(m_nFd, id))
        return true;  // cannot tell: keep patching rather than rewrite on every tick
    return id.links != 0 && id.sizeBytes >= minSizeBytes;
}

bool CRawFile::RemoveIfOurs()
{
    if (!m_bHasIdentity || m_szPath[0] == '\0')
        return false;
    RawFileId named;
    if (!RawIdentifyPath(m_szPath, named) || named.device != m_nDevice || named.inode != m_nInode)
        return false;
    m_bHasIdentity = false;
    return std::remove(m_szPath) == 0;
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
    return WriteBytes(text, len, target);
}

bool CRawFile::WriteBytes(const char* data, std::size_t len, std::int64_t target)
{
    // The next relative write counts from the intended end, so the fields after a failed
    // write still land on their own bytes.
    m_nPos = target + static_cast<std::int64_t>(len);
    if (!m_bOpen || data == nullptr || target < 0)
        return false;
    // One complete positioned write: short writes are carried on to the end, and a write that
    // cannot finish is a failure, never a silent success.
    return RawWriteAllAt(m_nFd, data, len, target);
}
