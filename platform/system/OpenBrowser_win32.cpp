// The browser on Windows: ShellExecuteExW on the address, on a thread of its own with COM as the
// shell asks for it (single-threaded apartment, no OLE1 DDE); no error dialog of the shell's,
// the caller reports a failure. A browser program that was started but ended at once with an
// error (Wine's winebrowser finding no browser does) counts as a failure too.
#include "platform/system/OpenBrowser.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <thread>

namespace {

// How long a started browser program is watched for ending at once with an error. A browser that
// is already open hands the address over and ends with 0; one that opens a window runs on.
constexpr DWORD kBrowserStartWatchMs = 5000;

std::wstring Widened(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// The system's message for a Windows error code, on one line.
std::string ErrorText(DWORD code)
{
    char* pText = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<char*>(&pText), 0, nullptr);
    std::string text = n > 0 && pText != nullptr ? std::string(pText, n) : std::string();
    if (pText != nullptr)
        ::LocalFree(pText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text + " (error " + std::to_string(code) + ")";
}

}  // namespace

void OpenInBrowser(const std::string& url, std::function<void(const std::string& why)> onFailure)
{
    std::thread([url, onFailure = std::move(onFailure)] {
        const HRESULT hrCom = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const std::wstring wideUrl = Widened(url);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // Synchronous on this thread, and no message box: the warning is ours. The process handle,
        // where the shell started one, tells whether the browser ended at once with an error.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"open";
        info.lpFile = wideUrl.c_str();
        info.nShow = SW_SHOWNORMAL;
        const bool bOpened = ::ShellExecuteExW(&info) != FALSE;
        const DWORD code = bOpened ? 0 : ::GetLastError();
        DWORD browserExit = 0;
        if (bOpened && info.hProcess != nullptr) {
            if (::WaitForSingleObject(info.hProcess, kBrowserStartWatchMs) == WAIT_OBJECT_0)
                ::GetExitCodeProcess(info.hProcess, &browserExit);
            ::CloseHandle(info.hProcess);
        }
        if (SUCCEEDED(hrCom))
            ::CoUninitialize();
        if (!bOpened)
            onFailure(code == ERROR_NO_ASSOCIATION ? "Windows has no program for web addresses" : ErrorText(code));
        else if (browserExit != 0)
            onFailure("the browser could not be started (it ended at once with exit code " + std::to_string(browserExit) +
                      ")");
    }).detach();
}
