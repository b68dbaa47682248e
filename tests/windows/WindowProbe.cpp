// The window tests' eyes inside Wine: lists the visible top-level windows with a given title
// and their controls, with screen rectangles, so the test script can aim its real mouse clicks
// (xdotool) at them. One line per window, then one per control, fields separated by tabs:
//   window  HANDLE  CLOSE-X CLOSE-Y  MENU-X MENU-Y  LEFT TOP RIGHT BOTTOM  TITLE
//   control ID  CLASS  ENABLED  POS  CENTRE-X CENTRE-Y  LEFT TOP RIGHT BOTTOM  TEXT
//   focus   ID     (after a window's controls: the control of it with the keyboard focus, or -)
// CLOSE and MENU are points of the close box and of the system-menu icon (found by hit tests,
// -1 when there is none); POS is a trackbar's position, else -1.
//   vantrel_window_probe TITLE
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kTimeoutMs = 2000;

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// WM_GETTEXT, which the system carries across processes (GetWindowText would not ask an edit
// box of another process for its text). Line breaks become spaces, to keep one line per control.
std::string TextOf(HWND hWnd)
{
    std::vector<wchar_t> buffer(8192);  // the help window's text whole
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(hWnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                          kTimeoutMs, &result);
    std::wstring text(buffer.data());
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t')
            c = L' ';
    return Narrow(text);
}

std::string ClassOf(HWND hWnd)
{
    wchar_t name[128] = {};
    ::GetClassNameW(hWnd, name, 128);
    return Narrow(name);
}

LRESULT HitTest(HWND hWnd, int x, int y)
{
    DWORD_PTR hit = 0;
    ::SendMessageTimeoutW(hWnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, kTimeoutMs, &hit);
    return static_cast<LRESULT>(hit);
}

// The middle of the run of points of the title bar whose hit test gives `area`, looked for in the
// corner where a window has it (the close box at the right, the system-menu icon at the left).
POINT FindArea(HWND hWnd, const RECT& rect, LRESULT area, bool bFromRight)
{
    constexpr int kReach = 80;
    for (int y = rect.top + 2; y < rect.top + 40 && y < rect.bottom; y += 3) {
        for (int i = 1; i < kReach; i += 2) {
            const int x = bFromRight ? rect.right - i : rect.left + i;
            if (HitTest(hWnd, x, y) != area)
                continue;
            int end = x;
            const int step = bFromRight ? -1 : 1;
            while (HitTest(hWnd, end + step, y) == area)
                end += step;
            return POINT{(x + end) / 2, y + 5};
        }
    }
    return POINT{-1, -1};
}

struct Search {
    std::wstring title;
    std::vector<HWND> found;
};

BOOL CALLBACK OnTopLevel(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<Search*>(lParam);
    if (!::IsWindowVisible(hWnd))
        return TRUE;
    wchar_t title[256] = {};
    ::GetWindowTextW(hWnd, title, 256);
    if (pSearch->title == title)
        pSearch->found.push_back(hWnd);
    return TRUE;
}

BOOL CALLBACK OnChild(HWND hWnd, LPARAM)
{
    RECT r{};
    ::GetWindowRect(hWnd, &r);
    const std::string cls = ClassOf(hWnd);
    long pos = -1;
    if (cls == "msctls_trackbar32") {
        DWORD_PTR value = 0;
        ::SendMessageTimeoutW(hWnd, TBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &value);
        pos = static_cast<long>(value);
    }
    std::printf("control\t%d\t%s\t%d\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%s\n", ::GetDlgCtrlID(hWnd), cls.c_str(),
                ::IsWindowEnabled(hWnd) ? 1 : 0, pos, (r.left + r.right) / 2, (r.top + r.bottom) / 2, r.left, r.top,
                r.right, r.bottom, TextOf(hWnd).c_str());
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_window_probe TITLE\n");
        return 2;
    }
    Search search;
    const std::string title = argv[1];
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, title.data(), static_cast<int>(title.size()), nullptr, 0);
    search.title.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    ::MultiByteToWideChar(CP_UTF8, 0, title.data(), static_cast<int>(title.size()), search.title.data(), n);
    ::EnumWindows(OnTopLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND hWnd : search.found) {
        RECT r{};
        ::GetWindowRect(hWnd, &r);
        const POINT close = FindArea(hWnd, r, HTCLOSE, true);
        const POINT menu = FindArea(hWnd, r, HTSYSMENU, false);
        std::printf("window\t%p\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%s\n", static_cast<void*>(hWnd), close.x, close.y,
                    menu.x, menu.y, r.left, r.top, r.right, r.bottom, argv[1]);
        ::EnumChildWindows(hWnd, OnChild, 0);
        // The focus of the window's thread, which another process reads with GetGUIThreadInfo.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const bool bFocused = ::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &info) &&
                              info.hwndFocus != nullptr && ::IsChild(hWnd, info.hwndFocus);
        if (bFocused)
            std::printf("focus\t%d\n", ::GetDlgCtrlID(info.hwndFocus));
        else
            std::printf("focus\t-\n");
    }
    std::fflush(stdout);
    return 0;
}
