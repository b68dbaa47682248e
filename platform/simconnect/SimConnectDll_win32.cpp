// The simulator's own client library on Windows: LoadLibraryExW with a search limited to the
// program's folder and the system folder (a SimConnect.dll planted in the working folder never
// loads), or the full path the user gave; GetProcAddress for each call.
#include "platform/simconnect/SimConnectDllLoader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace {

constexpr const wchar_t* kLibraryName = L"SimConnect.dll";

// Paths and messages travel as the rest of the program's do: in the code page of the C runtime's
// argv and file names.
UINT NarrowCodePage()
{
    return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    UINT codePage = NarrowCodePage();
    int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    UINT codePage = NarrowCodePage();
    int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The folder the running program was started from, without a trailing backslash.
std::wstring ProgramFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::wstring();
        if (n < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    std::wstring path(buffer.data());
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A path the user gave, made absolute against the working folder and with backslashes, as
// LoadLibraryExW wants it for a search beside the library.
std::wstring FullPath(const std::string& path)
{
    std::wstring wide = Widen(path);
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::vector<wchar_t> buffer(n);
    n = ::GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
    return n == 0 || n >= buffer.size() ? wide : std::wstring(buffer.data(), n);
}

std::wstring SystemFolder()
{
    wchar_t buffer[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(buffer, n);
}

// The system's text for an error code, on one line.
std::string ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? Narrow(std::wstring(text, n)) : std::string();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    std::string result = "error " + std::to_string(code);
    if (!message.empty())
        result += ": " + message;
    if (code == ERROR_BAD_EXE_FORMAT) {
        result += sizeof(void*) == 8 ? " (a 32-bit library, such as FSX's, needs a 32-bit build of Vantrel)"
                                     : " (a 64-bit library needs a 64-bit build of Vantrel)";
    }
    return result;
}

}  // namespace

bool LoadSimConnectLibrary(const std::string& dllPath, const char* const* names, std::size_t count, std::size_t required,
                           SimConnectProc* procs, std::string& error, SimLibraryReport& report)
{
    report = SimLibraryReport{};
    HMODULE hLibrary = nullptr;
    DWORD code = ERROR_SUCCESS;
    std::string where;
    if (!dllPath.empty()) {
        // The library's own dependencies are looked for beside it, then in the usual safe places.
        const std::wstring fullPath = FullPath(dllPath);
        hLibrary = ::LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        code = ::GetLastError();
        where = Narrow(fullPath);
        report.places.emplace_back(where, "the file given");
    } else {
        hLibrary = ::LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        code = ::GetLastError();
        where = "SimConnect.dll in " + Narrow(ProgramFolder()) + " (the program's folder) and " + Narrow(SystemFolder()) +
                " (the system folder)";
        report.places.emplace_back(Narrow(ProgramFolder()), "Vantrel's folder");
        report.places.emplace_back(Narrow(SystemFolder()), "the Windows system folder");
    }
    if (hLibrary == nullptr) {
        report.outcome = code == ERROR_MOD_NOT_FOUND ? SimLibraryReport::Outcome::NotFound
                                                     : SimLibraryReport::Outcome::NotLoaded;
        report.reason = ErrorText(code);
        if (code == ERROR_MOD_NOT_FOUND && dllPath.empty())
            error = "the simulator's client library was not found: looked for " + where +
                    "; give its full path with --sim simconnect:PATH";
        else
            error = "cannot load the simulator's client library (looked for " + where + "): " + ErrorText(code);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        FARPROC proc = ::GetProcAddress(hLibrary, names[i]);
        if (proc == nullptr && i >= required) {
            procs[i] = nullptr;
            continue;
        }
        if (proc == nullptr) {
            error = "the library loaded from " + where + " has no " + names[i] +
                    ": it is not the simulator's client library";
            report.outcome = SimLibraryReport::Outcome::NotLoaded;
            report.reason = "it has no " + std::string(names[i]) + ": it is not the simulator's library";
            ::FreeLibrary(hLibrary);
            return false;
        }
        procs[i] = reinterpret_cast<SimConnectProc>(proc);
    }
    // From now on the place that matters is the file that loaded.
    std::vector<wchar_t> loaded(MAX_PATH);
    const DWORD n = ::GetModuleFileNameW(hLibrary, loaded.data(), static_cast<DWORD>(loaded.size()));
    if (n > 0 && n < loaded.size()) {
        report.places.clear();
        report.places.emplace_back(Narrow(std::wstring(loaded.data(), n)), "the library found");
    }
    return true;
}
