// Raw positioned writes on Windows: a CreateFile handle behind a C runtime descriptor, written
// with WriteFile at explicit OVERLAPPED offsets (the pwrite of POSIX).
#include "platform/system/RawIo.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

int RawOpenWriteOnly(const char* path)
{
    if (path == nullptr)
        return -1;
    // Shared for reading, writing and deletion, as a POSIX descriptor is: the globe viewer reads
    // the file while it is patched, and the panel may remove it while a copy is still open.
    HANDLE hFile = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return -1;
    if (::GetFileType(hFile) != FILE_TYPE_DISK) {
        ::CloseHandle(hFile);
        return -1;
    }
    // The descriptor owns the handle from here on; _close closes both.
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_WRONLY | _O_BINARY);
    if (fd == -1)
        ::CloseHandle(hFile);
    return fd;
}

bool RawClose(int fd)
{
    // The C runtime frees the descriptor even when closing its handle reports an error, so it
    // is never still held afterwards.
    ::_close(fd);
    return true;
}

bool RawWriteAllAt(int fd, const void* data, std::size_t len, std::int64_t offset)
{
    HANDLE hFile = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (hFile == INVALID_HANDLE_VALUE || offset < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // One WriteFile takes at most a DWORD's worth of bytes.
        DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        if (!::WriteFile(hFile, p, chunk, &written, &at) || written == 0)
            return false;
        p += written;
        len -= written;
        offset += written;
    }
    return true;
}

namespace {

bool FromHandle(HANDLE hFile, RawFileId& id)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(hFile, &info))
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.sizeBytes = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.links = info.nNumberOfLinks;
    return true;
}

}  // namespace

bool RawIdentify(int fd, RawFileId& id)
{
    HANDLE hFile = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return hFile != INVALID_HANDLE_VALUE && FromHandle(hFile, id);
}

bool RawIdentifyPath(const char* path, RawFileId& id)
{
    if (path == nullptr)
        return false;
    // No access asked for: only the file's information is read, whoever holds it open.
    HANDLE hFile = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = FromHandle(hFile, id);
    ::CloseHandle(hFile);
    return ok;
}
