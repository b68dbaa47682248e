// InputFile.h on Windows: CreateFile and GetFileType for the file's kind, PeekNamedPipe so that
// a pipe is read only when it holds data, the volume serial and file index for identity.
#include "platform/system/InputFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// INVALID_HANDLE_VALUE has the value -1, so the -1 that marks a closed CInputFile is never a
// handle that CreateFileA opened.
HANDLE Handle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::string SystemReason(DWORD code)
{
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    // System messages end in a period and a line break; both go, since the callers put the text in
    // parentheses. Code 5 without a message text becomes "error 5".
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.'))
        text[--n] = '\0';
    return n > 0 ? std::string(text) : "error " + std::to_string(code);
}

// Bytes waiting in a pipe; false when its writer has gone or it failed.
bool PipeAvailable(HANDLE h, DWORD& available)
{
    // Zeroed first so that a failed peek also reads as no data; Open relies on this to refuse both
    // cases with one test.
    available = 0;
    return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) != 0;
}

}  // namespace

bool CInputFile::Open(const std::string& path, int pipeWaitMs, std::string& why)
{
    Close();
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so it is refused here with the
    // system's reason. Full sharing lets other programs go on writing, renaming or deleting the
    // file while it is read.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot open the file (" + SystemReason(GetLastError()) + ")";
        return false;
    }
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_PIPE) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pipeWaitMs);
        DWORD available = 0;
        bool bAlive = PipeAvailable(h, available);
        // A pipe handle is not waited on here but peeked at every 10 ms. With pipeWaitMs 0 the
        // single peek above decides, and a writer that goes away ends the loop early.
        while (bAlive && available == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bAlive = PipeAvailable(h, available);
        }
        // Tests the data, not bAlive: the loop may have ended by time, by a lost writer or by
        // data, and only the last leaves available above 0.
        if (available == 0) {
            why = "is a pipe that delivered no data within " + std::to_string(pipeWaitMs) +
                  " ms; only a regular file, or a pipe that delivers data, can be read";
            CloseHandle(h);
            return false;
        }
        m_bPipe = true;
    } else if (type != FILE_TYPE_DISK) {
        why = type == FILE_TYPE_CHAR ? "is a device, not a regular file" : "is not a regular file";
        CloseHandle(h);
        return false;
    } else {
        m_bPipe = false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

CInputFile::Result CInputFile::Read(char* buffer, std::size_t capacity, std::size_t& got, std::string& why)
{
    got = 0;
    HANDLE h = Handle(m_handle);
    // ReadFile would block on an empty pipe, so the peek decides first, and the request is cut to
    // what is waiting: a 4096-byte buffer with 100 bytes in the pipe asks for 100.
    if (m_bPipe) {
        DWORD available = 0;
        if (!PipeAvailable(h, available))
            return Result::End;
        if (available == 0)
            return Result::Later;
        if (capacity > available)
            capacity = available;
    }
    // ReadFile counts in a DWORD. A larger request is cut to 1 GiB and got tells the caller how
    // much came, so the rest is left to later calls.
    const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
    DWORD n = 0;
    if (!ReadFile(h, buffer, want, &n, nullptr)) {
        const DWORD code = GetLastError();
        // The writer may leave between the peek and the read; that is an end, not a failure.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
            return Result::End;
        why = "cannot read the file (" + SystemReason(code) + ")";
        return Result::Failed;
    }
    // At the end of a regular file ReadFile succeeds with 0 bytes. A capacity of 0 would look the
    // same, so callers pass at least 1.
    if (n == 0)
        return Result::End;
    got = n;
    return Result::Data;
}

void CInputFile::WaitReadable(int waitMs)
{
    if (!m_bPipe || m_handle == -1)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    DWORD available = 0;
    // Stops as well when the peek fails, since waiting on a pipe without a writer brings nothing;
    // the next Read then reports the end.
    while (PipeAvailable(Handle(m_handle), available) && available == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool CInputFile::Rewind()
{
    if (m_bPipe || m_handle == -1)
        return false;
    LARGE_INTEGER zero{};
    return SetFilePointerEx(Handle(m_handle), zero, nullptr, FILE_BEGIN) != 0;
}

void CInputFile::Close()
{
    // Makes a second Close harmless, as happens when the destructor follows an explicit call.
    if (m_handle == -1)
        return;
    CloseHandle(Handle(m_handle));
    m_handle = -1;
    m_bPipe = false;
}

namespace {

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Access 0 is enough to query the file's information and does not need read permission on its
    // contents; FILE_FLAG_BACKUP_SEMANTICS lets the path be a folder too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool IsSameFile(const std::string& pathA, const std::string& pathB)
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // The file index comes in two 32-bit halves and is unique only within its volume, so all three
    // numbers must agree.
    return FileIdentity(pathA, a) && FileIdentity(pathB, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool TruncateStream(std::FILE* pFile, std::int64_t sizeBytes)
{
    // _chsize_s returns the error code itself and takes a 64-bit size, so files beyond 2 GiB can
    // be cut too.
    const errno_t rc = _chsize_s(_fileno(pFile), sizeBytes);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    // Later writes must continue at the new end, not at the position the stream had before the
    // cut.
    return std::fseek(pFile, 0, SEEK_END) == 0;
}
