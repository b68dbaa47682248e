// FolderLock.h on Windows: a named mutex whose name is built from the folder's final path (links
// resolved, upper-cased as the file system compares names), in the session's namespace. The
// kernel removes the object when the last handle to it closes, which a process's end does; so
// the name existing means another running process holds it.
#include "platform/system/FolderLock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::wstring Widen(const std::string& text)
{
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string SystemReason(DWORD code)
{
    char text[256] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.'))
        text[--n] = '\0';
    return n > 0 ? std::string(text) : "error " + std::to_string(code);
}

// The folder's path with links resolved and without the \\?\ prefix; empty when it cannot be
// opened.
std::wstring FinalPath(const std::wstring& folder, DWORD& error)
{
    HANDLE h = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return std::wstring();
    }
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    error = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0 || n >= path.size())
        return std::wstring();
    path.resize(n);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0)
        path = path.substr(4);
    return path;
}

}  // namespace

CFolderLock::Result CFolderLock::Take(const std::string& folder, std::string& folderShown, std::string& why)
{
    Release();
    folderShown = folder;
    DWORD error = 0;
    std::wstring path = FinalPath(Widen(folder), error);
    if (path.empty()) {
        why = SystemReason(error);
        return Result::Failed;
    }
    folderShown = Narrow(path);
    // Names are compared as the file system compares them; a mutex's name may hold no
    // backslash and is limited in length, so it carries a 64-bit FNV-1a hash of the path.
    ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : path) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"Local\\Vantrel.panel.%016llx", static_cast<unsigned long long>(hash));
    HANDLE h = ::CreateMutexW(nullptr, FALSE, name);
    if (h == nullptr) {
        why = SystemReason(::GetLastError());
        return Result::Failed;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return Result::Held;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return Result::Taken;
}

void CFolderLock::Release()
{
    if (m_handle == -1)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(m_handle)));
    m_handle = -1;
}
