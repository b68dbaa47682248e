// The Win32 side of the window back end: the dialog procedure that hands the framework its
// messages, the modal loop through the dialog manager (so Tab, Enter, Escape and the mnemonics
// work as Windows users expect), and thin wrappers of the calls the back end needs.
#include "platform/window/win32/Win32Calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <utility>

namespace win32 {

namespace {

// Posted when a dialog is shown: its notice, if any, follows once the dialog is on screen.
constexpr UINT kShowNoticeMessage = WM_APP + 1;

HWND Wnd(Handle h) { return static_cast<HWND>(h); }

// Measures first, then converts: one call with no buffer returns the number of UTF-16 units, the
// second fills a string of that size. The byte count is passed explicitly, so no terminator is
// counted and the result needs no trimming.
std::wstring Widen(const std::string& text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered before
    // the call.
    if (text.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        std::wstring latin1;  // not UTF-8: shown as Latin-1 rather than dropped
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
        // sign-extended to 0xFFE9.
        for (char c : text)
            latin1.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        return latin1;
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The way back, measured and filled like Widen. A failed conversion yields an empty string, which
// callers cannot tell from an empty text.
std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The sink travels as the creation parameter, is stored by WM_INITDIALOG and cleared by
// DestroyWindow below. Outside that span the slot is null, and the window never owns the sink.
DialogSink* SinkOf(HWND hDlg)
{
    return reinterpret_cast<DialogSink*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
}

// The return value only says whether the message was handled: FALSE passes it on to the dialog
// manager. A result for the sender goes through DWLP_MSGRESULT, except for the few messages whose
// result is returned directly.
INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The framework initialises the dialog itself once the window exists, and gives the
        // focus when the modal loop shows it.
        ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        // FALSE tells the dialog manager not to set the focus itself.
        return FALSE;
    }
    DialogSink* pSink = SinkOf(hDlg);
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG has stored the sink, and
    // others arrive while the window is being destroyed.
    if (pSink == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
    case WM_TIMER:
    case WM_SYSCOMMAND:
    case WM_PAINT:
    case WM_ICONERASEBKGND:
        // The framework's default processing of these calls back into DefWindowProc.
        pSink->OnDialogMessage(hDlg, message, wParam, lParam);
        // TRUE whatever the sink answered: with FALSE the dialog manager would process the message
        // a second time after the framework's own default processing.
        return TRUE;
    // The sink runs before the result is stored, so messages handled in between, nested in its
    // handler, cannot overwrite the value the control reads.
    case WM_NOTIFY:
        ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, pSink->OnDialogMessage(hDlg, message, wParam, lParam));
        return TRUE;
    case WM_QUERYDRAGICON:
        // One of the messages whose result a dialog procedure returns itself; 0 (FALSE) leaves
        // it to the dialog manager.
        return static_cast<INT_PTR>(pSink->OnDialogMessage(hDlg, message, wParam, lParam));
    case WM_QUERYENDSESSION:
        // Nothing of the panel's asks to keep the session: its files are settled on WM_ENDSESSION.
        ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_ENDSESSION:
        // wParam goes along unchanged because it tells whether the session really ends or the
        // shutdown was cancelled.
        pSink->OnDialogMessage(hDlg, message, wParam, lParam);
        ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_DPICHANGED: {
        // lParam points to the window rectangle Windows suggests for the new DPI, in screen
        // coordinates, hence the subtractions for width and height.
        const auto* pRect = reinterpret_cast<const RECT*>(lParam);
        if (pRect != nullptr)
            ::SetWindowPos(hDlg, nullptr, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        pSink->OnDpiChanged(hDlg, HIWORD(wParam));
        // Left to the dialog manager as well: in per-monitor (v2) awareness its default
        // processing rescales the dialog's font and controls to the new DPI.
        return FALSE;
    }
    case kShowNoticeMessage: {
        // RunModal posts this message on every run; the sink decides whether there is anything to
        // say, and an empty text shows no box. The box runs its own message loop inside this call,
        // so timers and painting of the dialog go on meanwhile.
        const std::string text = pSink->TakeNoticeText(hDlg);
        if (!text.empty()) {
            wchar_t caption[256] = {};
            ::GetWindowTextW(hDlg, caption, 256);
            ::MessageBoxW(hDlg, Widen(text).c_str(), caption, MB_OK | MB_ICONWARNING);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// GetDpiForWindow and GetSystemMetricsForDpi came with Windows 10 (1607); older systems get the
// system's metrics. A dpi that is not 0 stands for the window's.
int MetricForWindow(int nIndex, HWND hWnd, UINT dpiGiven = 0)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    // Looked up once and kept. Either pointer may be null, so each use below tests what it calls.
    static const auto s_pfnDpi = [] {
        HMODULE hUser = ::GetModuleHandleW(L"user32.dll");
        return std::make_pair(
            reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(hUser, "GetDpiForWindow"))),
            reinterpret_cast<GetSystemMetricsForDpiFn>(
                reinterpret_cast<void*>(::GetProcAddress(hUser, "GetSystemMetricsForDpi"))));
    }();
    // A given DPI wins over the window's own, which lets OnDpiChanged ask for the size that
    // belongs to the DPI in the message. At 144 DPI, for example, SM_CXSMICON gives 24 pixels
    // instead of the 16 at 96.
    if (dpiGiven != 0 && s_pfnDpi.second != nullptr)
        return s_pfnDpi.second(nIndex, dpiGiven);
    if (hWnd != nullptr && s_pfnDpi.first != nullptr && s_pfnDpi.second != nullptr) {
        const UINT dpi = s_pfnDpi.first(hWnd);
        // GetDpiForWindow returns 0 for an invalid window; the system's metric then serves.
        if (dpi != 0)
            return s_pfnDpi.second(nIndex, dpi);
    }
    return ::GetSystemMetrics(nIndex);
}

// The window's DPI (GetDpiForWindow, Windows 10 1607 and later), else the screen's.
UINT DpiOfWindow(HWND hWnd)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto s_pfn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (s_pfn != nullptr) {
        if (const UINT dpi = s_pfn(hWnd); dpi != 0)
            return dpi;
    }
    HDC hDC = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(hDC, LOGPIXELSY);
    ::ReleaseDC(nullptr, hDC);
    // 96 DPI is Windows' 100% scale, the last resort when the screen reports nothing usable.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Paintings in progress. BeginPaint hands out only the device context, while the system's EndPaint
// needs the whole PAINTSTRUCT back, so it waits here under its HDC. The map has no lock: painting
// must stay on one thread.
std::map<HDC, PAINTSTRUCT>& Paints()
{
    static std::map<HDC, PAINTSTRUCT> s_paints;
    return s_paints;
}

}  // namespace

bool InitControls()
{
    // Registered on the first call; later calls return the same answer, a failure included. Both
    // the back end's creation and ShowTextDialog come through here, so the text window also works
    // without a back end. ICC_BAR_CLASSES is the group that holds the trackbar.
    static const bool s_bInitialised = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    return s_bInitialised;
}

// Creates a modeless dialog; RunModal makes it modal later. The sink must stay alive until
// DestroyWindow has detached it, since the window keeps the bare pointer. On success error is left
// untouched.
Handle CreateDialogFromTemplate(const std::vector<std::uint8_t>& bytes, Handle hOwner, DialogSink* pSink,
                                std::string& error)
{
    if (bytes.empty()) {
        error = "an empty template";
        return nullptr;
    }
    // The template must be DWORD-aligned; a vector's storage is.
    HWND hDlg = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                             Wnd(hOwner), DialogProc, reinterpret_cast<LPARAM>(pSink));
    if (hDlg == nullptr) {
        // Read at once, before another system call can replace the thread's last error.
        const DWORD code = ::GetLastError();
        wchar_t* pText = nullptr;
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&pText), 0, nullptr);
        // pText stays null when the system has no text for the code; the message is then the
        // number alone.
        std::wstring text = pText ? pText : L"";
        ::LocalFree(pText);
        // System messages end in a line break, which would split the line the caller prints the
        // error in.
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
            text.pop_back();
        error = "error " + std::to_string(code) + (text.empty() ? std::string() : ": " + Narrow(text));
    }
    return hDlg;
}

// The sink is detached before the window goes, because destruction sends further messages and the
// back end frees the record right after. The dialog procedure is compared first since the
// DWLP_USER slot exists only in dialogs; another window's extra bytes are not touched.
void DestroyWindow(Handle hWnd)
{
    // A dialog of ours hands no message to the framework from now on (its last ones, such as
    // WM_DESTROY, are not the framework's anyway).
    if (::GetWindowLongPtrW(Wnd(hWnd), DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(DialogProc))
        ::SetWindowLongPtrW(Wnd(hWnd), DWLP_USER, 0);
    ::DestroyWindow(Wnd(hWnd));
}

Handle GetDlgItem(Handle hDialog, int nID) { return ::GetDlgItem(Wnd(hDialog), nID); }

int GetDlgCtrlID(Handle hControl) { return ::GetDlgCtrlID(Wnd(hControl)); }

std::string ReadText(Handle hWnd)
{
    const int length = ::GetWindowTextLengthW(Wnd(hWnd));
    if (length <= 0)
        return std::string();
    // One more than the length, because GetWindowTextW counts the terminator in the buffer size.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = ::GetWindowTextW(Wnd(hWnd), text.data(), length + 1);
    // Cut to what was really copied: the length announced may exceed the text, and the terminator
    // must not end up in the string.
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return Narrow(text);
}

void WriteText(Handle hWnd, const std::string& text) { ::SetWindowTextW(Wnd(hWnd), Widen(text).c_str()); }

void EnableWindow(Handle hWnd, bool bEnable) { ::EnableWindow(Wnd(hWnd), bEnable ? TRUE : FALSE); }

bool IsWindowEnabled(Handle hWnd) { return ::IsWindowEnabled(Wnd(hWnd)) != FALSE; }

bool IsWindow(Handle hWnd) { return ::IsWindow(Wnd(hWnd)) != FALSE; }

// Knows only the calling thread's windows: null while the focus is in another program.
Handle GetFocus() { return ::GetFocus(); }

// For a control this is its dialog; for an owned popup window it is the owner.
Handle GetParent(Handle hWnd) { return ::GetParent(Wnd(hWnd)); }

// Called by the back end once the outermost handler has finished, so the enabled states seen here
// are final for that message.
void RefocusAfterDisable(Handle hDialog, Handle hControl)
{
    const HWND hDlg = Wnd(hDialog);
    // A hidden dialog needs nothing: RunModal sets the focus when it shows it.
    if (!::IsWindow(hDlg) || !::IsWindowVisible(hDlg))
        return;
    const HWND hFocus = ::GetFocus();
    // The handler may have moved the focus itself; an enabled window that has it keeps it.
    if (hFocus != nullptr && ::IsWindowEnabled(hFocus))
        return;
    HWND hNext = nullptr;
    const HWND hCtl = Wnd(hControl);
    // Three cases: the control was enabled again in the meantime and gets the focus back; it is
    // still there but unusable, so the next tab stop after it is taken; or it is gone, and the
    // first tab stop is taken.
    if (::IsWindow(hCtl) && ::IsChild(hDlg, hCtl) && ::IsWindowEnabled(hCtl) && ::IsWindowVisible(hCtl))
        hNext = hCtl;
    else if (::IsWindow(hCtl) && ::IsChild(hDlg, hCtl))
        hNext = ::GetNextDlgTabItem(hDlg, hCtl, FALSE);
    else
        hNext = ::GetNextDlgTabItem(hDlg, nullptr, FALSE);
    // GetNextDlgTabItem can hand back the control it started from when no other qualifies, hence
    // the test. WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the default button's border in
    // step; TRUE says that wParam is a window handle.
    if (hNext != nullptr && ::IsWindowEnabled(hNext))
        ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hNext), TRUE);
}

std::intptr_t Send(Handle hWnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ::SendMessageW(Wnd(hWnd), message, wParam, lParam);
}

// Goes straight to the system's default and not through DialogProc, so a framework handler can ask
// for it in the middle of a message without being called for that message again.
std::intptr_t DefaultProcessing(Handle hWnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ::DefWindowProcW(Wnd(hWnd), message, wParam, lParam);
}

// Returns once *pbEnded is true or the thread's queue ends. The flag lies in the dialog's record
// and is read after every message, so the dialog must not be destroyed before this returns.
void RunModal(Handle hDialog, Handle hOwner, const bool* pbEnded)
{
    const HWND hDlg = Wnd(hDialog);
    const HWND hOwn = Wnd(hOwner);
    // Only an owner disabled here is enabled again at the end; one that was already disabled stays
    // so.
    const bool bDisabledOwner = hOwn != nullptr && ::IsWindowEnabled(hOwn);
    if (bDisabledOwner)
        ::EnableWindow(hOwn, FALSE);
    ::ShowWindow(hDlg, SW_SHOW);
    // Also selects the text when the first tab stop is an edit box, as the Tab key would.
    if (HWND hFirst = ::GetNextDlgTabItem(hDlg, nullptr, FALSE))
        ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hFirst), TRUE);
    ::PostMessageW(hDlg, kShowNoticeMessage, 0, 0);

    MSG msg;
    // Tested before each wait: GetMessageW blocks, so whoever sets the flag must also post
    // something, which WakeModal does.
    while (!*pbEnded) {
        // No window filter: messages of other windows of this thread and its thread timer must be
        // served here too.
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        // WM_QUIT was meant for the whole thread. It is posted again so that each enclosing loop
        // receives it in turn and ends as well.
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessageW dispatches what it handles itself; dispatching such a message again
        // would deliver it twice.
        if (!::IsDialogMessageW(hDlg, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // The owner first, so that it takes the activation back when the dialog goes.
    if (bDisabledOwner)
        ::EnableWindow(hOwn, TRUE);
    ::ShowWindow(hDlg, SW_HIDE);
}

// WM_NULL does nothing when handled; its arrival makes GetMessageW return, so the loop sees the
// flag.
void WakeModal(Handle hDialog) { ::PostMessageW(Wnd(hDialog), WM_NULL, 0, 0); }

bool SetTimer(Handle hWnd, std::uintptr_t nID, unsigned periodMs)
{
    // Without a callback the ticks arrive as WM_TIMER in DialogProc. Setting an id already in use
    // on the same window replaces that timer.
    return ::SetTimer(Wnd(hWnd), nID, periodMs, nullptr) != 0;
}

namespace {

// A timer callback carries no user pointer, so the function to call is kept here, one for the
// whole program.
void (*g_pfnThreadTick)() = nullptr;

void CALLBACK OnThreadTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pfnThreadTick != nullptr)
        g_pfnThreadTick();
}

}  // namespace

bool SetThreadTimer(unsigned periodMs, void (*pfnTick)())
{
    static UINT_PTR s_id = 0;
    g_pfnThreadTick = pfnTick;
    // A later call swaps the function but keeps the running timer with its first period. The timer
    // belongs to the thread that created it and ticks only while that thread dispatches messages.
    if (s_id == 0)
        s_id = ::SetTimer(nullptr, 0, periodMs, OnThreadTimer);
    return s_id != 0;
}

bool KillTimer(Handle hWnd, std::uintptr_t nID) { return ::KillTimer(Wnd(hWnd), nID) != FALSE; }

namespace {

struct TextDialog {
    int nTextId;
    std::wstring text;
    HFONT hFont = nullptr;
    // The template's layout in client pixels, kept as the window is resized: the text's margins
    // and OK's size and distance from the bottom-right corner.
    RECT textMargins{};
    SIZE okSize{};
    POINT okFromCorner{};
};

// A child's rectangle in its dialog's client pixels.
RECT ChildRect(HWND hDlg, HWND hChild)
{
    RECT r{};
    ::GetWindowRect(hChild, &r);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The text fills the window but for its margins; OK keeps its corner.
void LayOutTextDialog(HWND hDlg, const TextDialog& dialog)
{
    RECT client{};
    ::GetClientRect(hDlg, &client);
    const HWND hText = ::GetDlgItem(hDlg, dialog.nTextId);
    const HWND hOk = ::GetDlgItem(hDlg, IDOK);
    const int okLeft = client.right - dialog.okFromCorner.x;
    const int okTop = client.bottom - dialog.okFromCorner.y;
    ::SetWindowPos(hOk, nullptr, okLeft, okTop, dialog.okSize.cx, dialog.okSize.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    const int textRight = client.right - dialog.textMargins.right;
    const int textBottom = client.bottom - dialog.textMargins.bottom;
    ::SetWindowPos(hText, nullptr, dialog.textMargins.left, dialog.textMargins.top,
                   std::max(0, textRight - static_cast<int>(dialog.textMargins.left)),
                   std::max(0, textBottom - static_cast<int>(dialog.textMargins.top)), SWP_NOZORDER | SWP_NOACTIVATE);
}

// How much wider the text box must be to show its longest line whole in its font: 0 when it is
// wide enough already.
int WidthMissingForLongestLine(HWND hText, HFONT hFont, const std::wstring& text)
{
    HDC hDC = ::GetDC(hText);
    if (hDC == nullptr)
        return 0;
    const HGDIOBJ hOld = hFont != nullptr ? ::SelectObject(hDC, hFont) : nullptr;
    LONG longest = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == L'\r')
            --length;
        SIZE size{};
        if (length > 0 && ::GetTextExtentPoint32W(hDC, text.c_str() + start, static_cast<int>(length), &size))
            longest = std::max(longest, size.cx);
        start = end + 1;
    }
    if (hOld != nullptr)
        ::SelectObject(hDC, hOld);
    ::ReleaseDC(hText, hDC);
    // The box's own margins and frame, and its scroll bar, beside the text.
    RECT inner{};
    ::SendMessageW(hText, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inner));
    const LONG available = inner.right - inner.left;
    const LONG missing = longest + 2 - available;
    return missing > 0 ? static_cast<int>(missing) : 0;
}

// Moves and shrinks the window into the work area of its monitor: at 200% on a small screen the
// template's size is larger than the screen.
void FitIntoWorkArea(HWND hDlg)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(hDlg, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    RECT window{};
    ::GetWindowRect(hDlg, &window);
    const LONG width = std::min(window.right - window.left, work.right - work.left);
    const LONG height = std::min(window.bottom - window.top, work.bottom - work.top);
    const LONG left = std::clamp(window.left, work.left, work.right - width);
    const LONG top = std::clamp(window.top, work.top, work.bottom - height);
    ::SetWindowPos(hDlg, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK TextDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* pDialog = reinterpret_cast<TextDialog*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        pDialog = reinterpret_cast<TextDialog*>(lParam);
        const HWND hText = ::GetDlgItem(hDlg, pDialog->nTextId);
        // 8 points at the window's DPI, any fixed-pitch face where Consolas is missing.
        const int pixels = -::MulDiv(8, static_cast<int>(DpiOfWindow(hDlg)), 72);
        pDialog->hFont = ::CreateFontW(pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                       FIXED_PITCH | FF_MODERN, L"Consolas");
        if (pDialog->hFont != nullptr)
            ::SendMessageW(hText, WM_SETFONT, reinterpret_cast<WPARAM>(pDialog->hFont), FALSE);
        ::SetWindowTextW(hText, pDialog->text.c_str());
        // The layout as the template places the controls, with the same margin on every side: the
        // window itself may already be cut to the screen (Wine does so as it creates it), its
        // controls are not.
        const RECT text = ChildRect(hDlg, hText);
        const RECT ok = ChildRect(hDlg, ::GetDlgItem(hDlg, IDOK));
        const LONG designedRight = text.right + text.left;
        const LONG designedBottom = ok.bottom + text.top;
        pDialog->textMargins = RECT{text.left, text.top, designedRight - text.right, designedBottom - text.bottom};
        pDialog->okSize = SIZE{ok.right - ok.left, ok.bottom - ok.top};
        pDialog->okFromCorner = POINT{designedRight - ok.left, designedBottom - ok.top};
        // Wide enough for the longest line where the screen has room (the template's width and
        // what the line lacks); the text wraps beyond it.
        if (const int missing = WidthMissingForLongestLine(hText, pDialog->hFont, pDialog->text); missing > 0) {
            RECT window{};
            ::GetWindowRect(hDlg, &window);
            RECT client{};
            ::GetClientRect(hDlg, &client);
            const LONG frame = (window.right - window.left) - client.right;
            ::SetWindowPos(hDlg, nullptr, 0, 0, frame + designedRight + missing, window.bottom - window.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        FitIntoWorkArea(hDlg);
        LayOutTextDialog(hDlg, *pDialog);
        // The focus on OK, so that Enter closes it and no text is selected.
        ::SetFocus(::GetDlgItem(hDlg, IDOK));
        return FALSE;
    }
    case WM_SIZE:
        if (pDialog != nullptr && pDialog->okSize.cx > 0)
            LayOutTextDialog(hDlg, *pDialog);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (pDialog != nullptr && pDialog->hFont != nullptr) {
            ::DeleteObject(pDialog->hFont);
            pDialog->hFont = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

bool ShowTextDialog(const std::vector<std::uint8_t>& bytes, int nTextId, const std::string& text)
{
    TextDialog dialog{nTextId, std::wstring()};
    for (wchar_t c : Widen(text)) {
        // An edit control breaks lines at CR LF only. "a\nb" becomes "a\r\nb", while an existing
        // "\r\n" is left alone because the last character copied is already a CR.
        if (c == L'\n' && (dialog.text.empty() || dialog.text.back() != L'\r'))
            dialog.text += L'\r';
        dialog.text += c;
    }
    InitControls();
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                                     nullptr, TextDialogProc, reinterpret_cast<LPARAM>(&dialog));
    // -1 means that the dialog could not be created; false lets the caller fall back to a message
    // box.
    return result != -1 && result != 0;
}

int ShowMessageBox(Handle hOwner, const std::string& text, const std::string& caption, unsigned nType)
{
    return ::MessageBoxW(Wnd(hOwner), Widen(text).c_str(), Widen(caption).c_str(), nType);
}

bool HasSystemMenu(Handle hWnd) { return ::GetSystemMenu(Wnd(hWnd), FALSE) != nullptr; }

void AppendSystemMenu(Handle hWnd, unsigned nFlags, std::uintptr_t nID, const std::string& text)
{
    // FALSE gives the window's own copy of the menu, so added items do not appear in other
    // windows. Their ids come back as WM_SYSCOMMAND.
    HMENU hMenu = ::GetSystemMenu(Wnd(hWnd), FALSE);
    if (hMenu == nullptr)
        return;
    if (nFlags & MF_SEPARATOR)
        ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
    else
        ::AppendMenuW(hMenu, nFlags, nID, Widen(text).c_str());
}

// Icons are cached by id and pixel size, so the same id at 16 and 24 pixels makes two entries. The
// handles are shared by all callers and kept until the program ends; no caller may destroy one.
// Without window and DPI the system's metric sets the size.
Handle LoadProgramIcon(unsigned nID, bool bBig, Handle hWnd, unsigned dpi)
{
    const int size = MetricForWindow(bBig ? SM_CXICON : SM_CXSMICON, Wnd(hWnd), dpi);
    static std::map<std::pair<unsigned, int>, HICON> s_icons;
    auto it = s_icons.find({nID, size});
    if (it != s_icons.end())
        return it->second;
    HICON hIcon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nID), IMAGE_ICON,
                                                  size, size, LR_DEFAULTCOLOR));
    // A failure is not stored, so the next request tries again.
    if (hIcon != nullptr)
        s_icons.emplace(std::make_pair(nID, size), hIcon);
    return hIcon;
}

bool IsIconic(Handle hWnd) { return ::IsIconic(Wnd(hWnd)) != FALSE; }

void GetClientRect(Handle hWnd, long rect[4])
{
    // Zeroed, so a failed call reports an empty rectangle.
    RECT r{};
    ::GetClientRect(Wnd(hWnd), &r);
    rect[0] = r.left;
    rect[1] = r.top;
    rect[2] = r.right;
    rect[3] = r.bottom;
}

Handle BeginPaint(Handle hWnd)
{
    PAINTSTRUCT ps{};
    HDC hDC = ::BeginPaint(Wnd(hWnd), &ps);
    // A failed BeginPaint leaves no entry, and EndPaint then has nothing to close.
    if (hDC != nullptr)
        Paints()[hDC] = ps;
    return hDC;
}

void EndPaint(Handle hWnd, Handle hDC)
{
    auto it = Paints().find(static_cast<HDC>(hDC));
    // A context that did not come from BeginPaint above, or was already ended, is ignored.
    if (it == Paints().end())
        return;
    ::EndPaint(Wnd(hWnd), &it->second);
    Paints().erase(it);
}

bool DrawIcon(Handle hDC, int x, int y, Handle hIcon)
{
    return ::DrawIcon(static_cast<HDC>(hDC), x, y, static_cast<HICON>(hIcon)) != FALSE;
}

int GetSystemMetrics(int nIndex) { return ::GetSystemMetrics(nIndex); }

bool IsGuiProgram()
{
    // A module handle is the address the program is loaded at. Its DOS header gives the offset of
    // the NT headers, where the linker's subsystem is recorded.
    const auto* pBase = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    return pNt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool HasStandardOutput()
{
    // The handle can be null when the program has no console and no redirection, and a stale one
    // shows up as FILE_TYPE_UNKNOWN.
    HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return hOut != nullptr && hOut != INVALID_HANDLE_VALUE && ::GetFileType(hOut) != FILE_TYPE_UNKNOWN;
}

}  // namespace win32
