/*
 * Casts each void* back to an HWND and puts the question to the window through Win32 calls and
 * messages, returning plain values. SendMessageW returns only once the window has handled the
 * message, so a result can be read straight after a change: ScaleEdit alters a box's font and
 * size, then EditLines reads the wrapping that follows. No state is kept here between calls.
 */
#include "tests/windows/Win32WindowNative.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace native {

unsigned WindowDpi(void* hWnd)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time, so a user32.dll without this export gives 0 instead of stopping the
    // program from loading.
    const auto pfn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return pfn != nullptr ? pfn(static_cast<HWND>(hWnd)) : 0;
}

int IconWidth(void* hWnd, bool bBig)
{
    const auto hIcon = reinterpret_cast<HICON>(::SendMessageW(static_cast<HWND>(hWnd), WM_GETICON, bBig ? ICON_BIG : ICON_SMALL, 0));
    ICONINFO info{};
    if (hIcon == nullptr || !::GetIconInfo(hIcon, &info))
        return 0;
    // A monochrome icon has no colour bitmap; its mask is double height but has the same width.
    // GetIconInfo made both bitmaps for the caller, so they are deleted below, while the icon
    // stays the window's.
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr)
        ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr)
        ::DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

void SendDpiChanged(void* hWnd, unsigned dpi, const Rect& suggested)
{
    RECT rect{suggested.left, suggested.top, suggested.right, suggested.bottom};
    ::SendMessageW(static_cast<HWND>(hWnd), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&rect));
}

bool ScaleEdit(void* hEdit, unsigned dpi, const std::string& face)
{
    const auto hWnd = static_cast<HWND>(hEdit);
    LOGFONTW font{};
    const auto hOld = reinterpret_cast<HFONT>(::SendMessageW(hWnd, WM_GETFONT, 0, 0));
    if (hOld == nullptr || ::GetObjectW(hOld, sizeof font, &font) == 0)
        return false;
    // Negative asks for character height, not cell height. MulDiv rounds: 8 points give -11 at 96
    // DPI, -16 at 144.
    font.lfHeight = -::MulDiv(8, static_cast<int>(dpi), 72);
    font.lfWidth = 0;
    if (!face.empty()) {
        // The count includes the terminator, so a face too long for lfFaceName gives 0 and fails
        // before a font exists.
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, face.c_str(), -1, font.lfFaceName, LF_FACESIZE);
        if (n == 0)
            return false;
        font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    }
    const HFONT hFont = ::CreateFontIndirectW(&font);
    if (hFont == nullptr)
        return false;
    RECT r{};
    ::GetWindowRect(hWnd, &r);
    // Scales the present size, so a second call on the same box would compound: 200 pixels become
    // 300 at 144 DPI, then 450.
    const int width = ::MulDiv(r.right - r.left, static_cast<int>(dpi), 96);
    const int height = ::MulDiv(r.bottom - r.top, static_cast<int>(dpi), 96);
    ::SetWindowPos(hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), TRUE);  // kept to the end of the test
    return true;
}

std::vector<std::string> EditLines(void* hEdit)
{
    const auto hWnd = static_cast<HWND>(hEdit);
    std::vector<std::string> lines;
    const int count = static_cast<int>(::SendMessageW(hWnd, EM_GETLINECOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto start = ::SendMessageW(hWnd, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        // EM_LINELENGTH takes a character index, not a line number, hence EM_LINEINDEX first.
        const int length = static_cast<int>(::SendMessageW(hWnd, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
        // EM_GETLINE reads the buffer's capacity from its first WORD and adds no terminator. The
        // extra character leaves room for that WORD on an empty line.
        std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
        *reinterpret_cast<WORD*>(wide.data()) = static_cast<WORD>(length + 1);
        const int got = static_cast<int>(::SendMessageW(hWnd, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide.data())));
        wide.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        for (wchar_t& c : wide) {
            if (c == 0xA0)
                c = L' ';
        }
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string line(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
        if (n > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), line.data(), n, nullptr, nullptr);
        // Empty lines are kept too, so indexes match the box's lines.
        lines.push_back(line);
    }
    return lines;
}

Rect WindowRect(void* hWnd)
{
    RECT r{};
    ::GetWindowRect(static_cast<HWND>(hWnd), &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

void SetCaret(void* hEdit, int at)
{
    ::SendMessageW(static_cast<HWND>(hEdit), EM_SETSEL, static_cast<WPARAM>(at), static_cast<LPARAM>(at));
}

int Caret(void* hEdit)
{
    DWORD start = 0;
    ::SendMessageW(static_cast<HWND>(hEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return static_cast<int>(start);
}

}  // namespace native
