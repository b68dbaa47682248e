#include "tests/windows/Win32WindowNative.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace native {

unsigned WindowDpi(void* hWnd)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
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
