// Whole-file replacement on Windows: a temporary file made with CREATE_NEW beside the target,
// written, closed, then moved over it with MoveFileEx.
#include "platform/system/FileReplace.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <string>

namespace {

std::string SystemMessage(DWORD code)
{
    char text[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

bool ReplaceFileWhole(const char* path, const ByteRun* runs, std::size_t count, std::string& error)
{
    if (path == nullptr || *path == '\0') {
        error = "no file name";
        return false;
    }
    const std::string target = path;
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = "it is a folder, not a regular file";
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            error = "the file is read-only";
            return false;
        }
    }

    static std::atomic<unsigned> s_nSerial{0};
    const std::size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    DWORD lastError = 0;
    for (int attempt = 0; attempt < 100 && hFile == INVALID_HANDLE_VALUE; ++attempt) {
        temp = folder + "." + base + "." + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(s_nSerial++) + ".tmp";
        hFile = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        lastError = hFile == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (hFile == INVALID_HANDLE_VALUE && lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS)
            break;
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        error = SystemMessage(lastError);
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < count; ++i) {
        const char* p = static_cast<const char*>(runs[i].data);
        std::size_t len = runs[i].len;
        while (ok && len > 0) {
            DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
            DWORD written = 0;
            ok = ::WriteFile(hFile, p, chunk, &written, nullptr) && written > 0;
            if (!ok)
                lastError = ::GetLastError() != 0 ? ::GetLastError() : ERROR_DISK_FULL;
            p += written;
            len -= written;
        }
    }
    if (!::CloseHandle(hFile) && ok) {
        ok = false;
        lastError = ::GetLastError();
    }
    if (ok && !::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        lastError = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileA(temp.c_str());
        error = SystemMessage(lastError);
    }
    return ok;
}
