// The wxWidgets back end: every dialog and control is a record in one state struct, named by a
// handle of its own, and the toolkit's events become the Win32 messages our windows expect.
//
// What the templates ask for and what GTK gives:
// - honoured: captions, the close box (WS_SYSMENU), the minimize box, positions and sizes in
//   dialog units, the default push button (Enter presses it unless a button has the focus),
//   Escape as IDCANCEL, Tab through the WS_TABSTOP controls in template order, the first tab
//   stop focused, controls disabled at creation, left, centred and right statics, vertical
//   centring (SS_CENTERIMAGE), plain and sunken borders, ampersands shown as typed
//   (SS_NOPREFIX), multi-line centred read-only edit boxes, length limits of single-line edit
//   boxes, sliders without tick marks, the icon of an SS_ICON static at the icon's own size.
// - not honoured: the font's face (MS Sans Serif is not there: the desktop's face is used at
//   the template's point size, so a text that just fits on Windows may be cut), TBS_BOTH (GTK
//   has one thumb shape), word wrapping in statics (one line each), ES_AUTOHSCROLL on a
//   multi-line edit box (it wraps, see CreateDialogWindow), the length limit of a multi-line
//   edit box (GTK has none), and the window's position where GTK (owned dialogs: centred on
//   the owner) or the window manager places windows itself.
#include "platform/window/wx/WxBackend.h"

#include "platform/window/wx/WxIcons.h"
#include "platform/window/LineFields.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Handles are unique in the whole process and never reused, as the headless back end's are
// (in a range of their own), so a stale handle never names a newer window.
std::uintptr_t NewHandleValue()
{
    static std::atomic<std::uintptr_t> s_next{0x40000000};
    return s_next.fetch_add(0x10);
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Dialog units to pixels, rounded to the nearest pixel as Windows' MulDiv does.
//
// Fixed base units, not wxWindow::ConvertDialogToPixels: the templates were laid out for
// Windows' 8-point MS Sans Serif (6 by 13 pixels at 96 dpi), and wx's conversion from the
// desktop's font (typically larger) would stretch the panel and move every control relative to
// the others. Fixed units keep the geometry of the Windows dialog exactly; the font is set to
// the template's point size, which gives the same line height (13 pixels), so the texts fill
// the controls much as they do there. GTK works in logical pixels, so a scaled (HiDPI) desktop
// still gets a panel of the right physical size.
int DluToPixels(int value, int baseUnit, int divisor)
{
    const long long product = static_cast<long long>(value) * baseUnit;
    const long long rounded = product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    return static_cast<int>(rounded);
}
int DluX(int x) { return DluToPixels(x, WxBackend::kBaseUnitX, 4); }
int DluY(int y) { return DluToPixels(y, WxBackend::kBaseUnitY, 8); }

// Our texts are UTF-8; a text that is not valid UTF-8 is shown as Latin-1 rather than dropped.
wxString ToWx(const std::string& text)
{
    wxString out = wxString::FromUTF8(text.data(), text.size());
    if (out.empty() && !text.empty())
        out = wxString(text.data(), wxConvISO8859_1, text.size());
    return out;
}
wxString ToWx(const char* text) { return ToWx(std::string(text ? text : "")); }
std::string FromWx(const wxString& text) { return text.utf8_string(); }

constexpr DWORD kStaticTypeMask = 0x1Fu;
constexpr DWORD kStaticRight = 0x2u;
constexpr DWORD kEditRight = 0x2u;
constexpr DWORD kTrackbarVert = 0x2u;
constexpr int kFirstMenuItemId = wxID_HIGHEST + 1;

// The application object: wxWidgets needs one, but the framework runs its own modal loops, so
// it has nothing to do at start-up.
class CWxApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Failed toolkit assertions go to standard error instead of a modal dialog that would stop
// the panel (and a test) until someone answers it.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "vantrel: wx assertion %s failed in %s (%s:%d): %s\n", FromWx(cond).c_str(), FromWx(func).c_str(),
                 FromWx(file).c_str(), line, FromWx(msg).c_str());
}

struct MenuItem {
    UINT flags;  // MF_STRING or MF_SEPARATOR
    UINT_PTR id;
    std::string text;
};

struct ControlNode {
    HWND hWnd = nullptr;
    HWND hDialog = nullptr;
    int id = -1;
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;
    wxWindow* pWindow = nullptr;     // owned by the dialog window
    wxStaticText* pLabel = nullptr;  // statics: the text inside pWindow
    std::string text;                // the window text as set; edit boxes read the toolkit instead
    int limitChars = 0;              // EM_LIMITTEXT; 0 = none
    int rangeMin = 0, rangeMax = 100, ticFreq = 1;
    bool bButtonDown = false;        // a mouse button went down on this slider and is not yet up

    bool IsSingleLineEdit() const { return kind == ControlKind::Edit && (style & ES_MULTILINE) == 0; }
};

class CWxTimer;

struct DialogNode {
    HWND hWnd = nullptr;
    HWND hOwner = nullptr;
    CWnd* pSink = nullptr;
    wxDialog* pWindow = nullptr;
    DWORD style = 0;
    std::vector<HWND> controls;  // template order
    HWND hDefault = nullptr;     // the default push button
    std::map<UINT_PTR, std::unique_ptr<CWxTimer>> timers;
    bool bHasSystemMenu = false;
    std::vector<MenuItem> systemMenu;
    const IconResource* pIconBig = nullptr;
    const IconResource* pIconSmall = nullptr;
    bool bEnabled = true;
    bool bRunning = false;
    bool bEnded = false;
    int result = 0;
    wxDC* pPaintDC = nullptr;  // while a paint event is being handled
};

struct PaintSession {
    HWND hWnd = nullptr;
    wxDC* pDC = nullptr;
    std::unique_ptr<wxClientDC> pOwnDC;  // outside a paint event
};

}  // namespace

struct WxBackend::State {
    std::map<std::uintptr_t, std::unique_ptr<DialogNode>> dialogs;
    std::map<std::uintptr_t, std::unique_ptr<ControlNode>> controls;
    std::map<std::uintptr_t, std::unique_ptr<PaintSession>> paints;
    // Timers killed while their own notification runs; deleted once it has returned.
    std::vector<std::unique_ptr<CWxTimer>> retiredTimers;
    std::map<std::pair<const IconResource*, int>, wxBitmap> bitmaps;
    std::unique_ptr<wxTimer> pStopWatch;  // see EndDialogsOnStopSignals

    DialogNode* FindDialog(HWND hWnd) const
    {
        auto it = dialogs.find(Key(hWnd));
        return it == dialogs.end() ? nullptr : it->second.get();
    }
    ControlNode* FindControl(HWND hWnd) const
    {
        auto it = controls.find(Key(hWnd));
        return it == controls.end() ? nullptr : it->second.get();
    }
    ControlNode* ControlOf(const DialogNode& dialog, int nID) const
    {
        for (HWND hControl : dialog.controls) {
            ControlNode* c = FindControl(hControl);
            if (c && c->id == nID)
                return c;
        }
        return nullptr;
    }

    // Messages being handled, nested; the focus is put right when the outermost ends.
    int nDispatching = 0;
    // The control that had the focus when a handler disabled it; null for none.
    HWND hFocusDisabled = nullptr;

    // Sends a message to a dialog's window object; 0 when it has none (or is gone).
    LRESULT Send(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        DialogNode* d = FindDialog(hDialog);
        if (!d || !d->pSink)
            return 0;
        ++nDispatching;
        const LRESULT result = d->pSink->WindowProc(message, wParam, lParam);
        if (--nDispatching == 0)
            RefocusIfDisabled();
        return result;
    }
    // As the Win32 dialog manager's WM_NEXTDLGCTL: a focused control that a handler disabled
    // hands the focus to the next enabled tab stop (itself, if enabled again), so that Tab, Enter
    // and Escape go on working; GTK would leave it on the greyed-out control.
    void RefocusIfDisabled();
    void Command(const ControlNode& c, UINT code)
    {
        Send(c.hDialog, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(c.id), code), reinterpret_cast<LPARAM>(c.hWnd));
    }
    // A press of button nID as the dialog keys (Enter, Escape) make it: WM_COMMAND with the
    // button's handle when the dialog has one, 0 otherwise.
    void KeyCommand(const DialogNode& d, int nID)
    {
        ControlNode* c = ControlOf(d, nID);
        Send(d.hWnd, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(nID), BN_CLICKED),
             reinterpret_cast<LPARAM>(c ? c->hWnd : nullptr));
    }

    const wxBitmap& Bitmap(const IconResource* pIcon, int size)
    {
        auto key = std::make_pair(pIcon, size);
        auto it = bitmaps.find(key);
        if (it == bitmaps.end()) {
            wxImage image = pIcon ? IconResourceImage(*pIcon, size) : wxImage();
            it = bitmaps.emplace(key, image.IsOk() ? wxBitmap(image) : wxBitmap()).first;
        }
        return it->second;
    }

    void OnTimer(HWND hDialog, UINT_PTR nID);
    void OnCharHook(HWND hDialog, wxKeyEvent& event);
    void OnContextMenu(HWND hDialog, wxContextMenuEvent& event);
    void MoveFocus(const DialogNode& d, bool bForward);
    // Whether Tab stops at the control: a kind that takes the focus, WS_TABSTOP, enabled.
    static bool IsTabStop(const ControlNode& c)
    {
        const bool bFocusable =
            c.kind == ControlKind::Edit || c.kind == ControlKind::PushButton || c.kind == ControlKind::Trackbar;
        return bFocusable && (c.style & WS_TABSTOP) && c.pWindow->IsEnabled();
    }
    void OnUserText(HWND hControl);
    void OnSliderButton(HWND hControl, bool bDown);
    void SetStaticText(ControlNode& c, const std::string& text);
    void ApplyLimit(ControlNode& c);
    void ApplySlider(ControlNode& c, int pos);
    void ApplyIcons(DialogNode& d);
    void RetireTimers(DialogNode& d);
};

namespace {

class CWxTimer final : public wxTimer {
public:
    CWxTimer(WxBackend::State& state, HWND hDialog, UINT_PTR nID) : m_state(state), m_hDialog(hDialog), m_nID(nID) {}

    void Notify() override
    {
        m_bNotifying = true;
        m_state.OnTimer(m_hDialog, m_nID);
        m_bNotifying = false;
    }
    bool IsNotifying() const { return m_bNotifying; }

private:
    WxBackend::State& m_state;
    HWND m_hDialog;
    UINT_PTR m_nID;
    bool m_bNotifying = false;
};

}  // namespace

// ---- Events ----

void WxBackend::State::OnTimer(HWND hDialog, UINT_PTR nID)
{
    // Timers retired by an earlier notification can go now, except one still notifying.
    retiredTimers.erase(std::remove_if(retiredTimers.begin(), retiredTimers.end(),
                                       [](const std::unique_ptr<CWxTimer>& t) { return !t->IsNotifying(); }),
                        retiredTimers.end());
    Send(hDialog, WM_TIMER, nID, 0);
}

void WxBackend::State::OnCharHook(HWND hDialog, wxKeyEvent& event)
{
    DialogNode* d = FindDialog(hDialog);
    if (!d || (event.GetModifiers() & ~wxMOD_SHIFT) != 0) {
        event.Skip();
        return;
    }
    switch (event.GetKeyCode()) {
    case WXK_TAB:
        MoveFocus(*d, !event.ShiftDown());
        return;
    case WXK_ESCAPE:
        KeyCommand(*d, IDCANCEL);
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
        // A focused push button takes Enter itself (it is then the default, as on Windows).
        wxWindow* pFocus = wxWindow::FindFocus();
        if (dynamic_cast<wxButton*>(pFocus) && pFocus->GetParent() == d->pWindow) {
            event.Skip();
            return;
        }
        ControlNode* pDefault = FindControl(d->hDefault);
        if (!pDefault)
            KeyCommand(*d, IDOK);
        else if (pDefault->pWindow->IsEnabled())
            Command(*pDefault, BN_CLICKED);
        return;
    }
    default:
        event.Skip();
        return;
    }
}

// Tab and Shift+Tab go to the next or previous WS_TABSTOP control that is enabled, in template
// order and round the end, as on Windows; GTK's own focus chain would also stop at every edit
// box and slider without the style.
void WxBackend::State::RefocusIfDisabled()
{
    ControlNode* c = FindControl(hFocusDisabled);
    hFocusDisabled = nullptr;
    DialogNode* d = c ? FindDialog(c->hDialog) : nullptr;
    if (!d)
        return;
    wxWindow* pFocus = wxWindow::FindFocus();
    if (pFocus && pFocus != c->pWindow && pFocus->IsEnabled())
        return;
    const auto at = std::find(d->controls.begin(), d->controls.end(), c->hWnd);
    if (at == d->controls.end())
        return;
    const std::size_t n = d->controls.size();
    const std::size_t from = static_cast<std::size_t>(at - d->controls.begin());
    for (std::size_t i = 0; i < n; ++i) {
        ControlNode* next = FindControl(d->controls[(from + i) % n]);
        if (next && IsTabStop(*next)) {
            next->pWindow->SetFocus();
            return;
        }
    }
}

void WxBackend::State::MoveFocus(const DialogNode& d, bool bForward)
{
    std::vector<wxWindow*> stops;
    for (HWND hControl : d.controls)
        if (ControlNode* c = FindControl(hControl); c && IsTabStop(*c))
            stops.push_back(c->pWindow);
    if (stops.empty())
        return;
    const auto current = std::find(stops.begin(), stops.end(), wxWindow::FindFocus());
    std::size_t next = 0;
    if (current != stops.end()) {
        const std::size_t at = static_cast<std::size_t>(current - stops.begin());
        next = bForward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    } else if (!bForward) {
        next = stops.size() - 1;
    }
    stops[next]->SetFocus();
}

void WxBackend::State::OnContextMenu(HWND hDialog, wxContextMenuEvent& event)
{
    DialogNode* d = FindDialog(hDialog);
    // Edit boxes keep their own menu (cut, copy, paste).
    if (!d || !d->bHasSystemMenu || dynamic_cast<wxTextCtrl*>(event.GetEventObject())) {
        event.Skip();
        return;
    }
    wxMenu menu;
    std::vector<UINT_PTR> commands;
    for (const MenuItem& item : d->systemMenu) {
        if (item.flags & MF_SEPARATOR) {
            if (menu.GetMenuItemCount() > 0)
                menu.AppendSeparator();
            continue;
        }
        menu.Append(kFirstMenuItemId + static_cast<int>(commands.size()), ToWx(item.text));
        commands.push_back(item.id);
    }
    wxPoint where = event.GetPosition();
    if (where != wxDefaultPosition)
        where = d->pWindow->ScreenToClient(where);
    // The menu's loop ends before the command goes out, so a command that opens a box (the
    // About box) runs it from the same event handler, like the system menu does on Windows.
    const int chosen = d->pWindow->GetPopupMenuSelectionFromUser(menu, where);
    const int index = chosen - kFirstMenuItemId;
    if (index < 0 || index >= static_cast<int>(commands.size()))
        return;
    Send(hDialog, WM_SYSCOMMAND, commands[static_cast<std::size_t>(index)], 0);
}

void WxBackend::State::OnUserText(HWND hControl)
{
    ControlNode* c = FindControl(hControl);
    if (!c)
        return;
    ApplyLimit(*c);
    Command(*c, EN_CHANGE);
}

// GTK's slider raises wxEVT_SCROLL_THUMBRELEASE only when the last change of a press was a
// drag (a click on the channel counts: GTK moves the thumb there and drags it): a click on the
// thumb that does not move it, and a click that takes the thumb to an end of the range (wx
// reports a page step), release the mouse without one. Windows
// sends NM_RELEASEDCAPTURE for every release of a press on the trackbar, so the release is
// taken from the mouse itself; keys never press a button, so a keyboard change gives none.
// The notification goes out after GTK has handled the release, when the final position
// stands.
void WxBackend::State::OnSliderButton(HWND hControl, bool bDown)
{
    ControlNode* c = FindControl(hControl);
    if (!c)
        return;
    if (bDown) {
        c->bButtonDown = true;
        return;
    }
    if (!c->bButtonDown)
        return;
    c->bButtonDown = false;
    wxTheApp->CallAfter([this, hControl] {
        ControlNode* released = FindControl(hControl);
        if (!released)
            return;
        NMHDR header{hControl, static_cast<UINT_PTR>(released->id), NM_RELEASEDCAPTURE};
        Send(released->hDialog, WM_NOTIFY, static_cast<WPARAM>(released->id), reinterpret_cast<LPARAM>(&header));
    });
}

// The label spans the static's width; SS_CENTERIMAGE centres one line of it vertically, other
// statics start at the top, as on Windows.
void WxBackend::State::SetStaticText(ControlNode& c, const std::string& text)
{
    if (c.style & SS_NOPREFIX)
        c.pLabel->SetLabelText(ToWx(text));
    else
        c.pLabel->SetLabel(ToWx(text));
    const wxSize box = c.pWindow->GetClientSize();
    int height = std::min(c.pLabel->GetBestSize().y, box.y);
    int top = (c.style & SS_CENTERIMAGE) ? (box.y - height) / 2 : 0;
    if ((c.style & SS_CENTERIMAGE) == 0)
        height = box.y;
    c.pLabel->SetSize(0, top, box.x, height);
}

// GTK cuts an entry's text to its maximum length at once, where Windows keeps a longer text
// that the program set and only stops typing beyond the limit. So the limit goes to the toolkit
// only while the text fits; until then the box takes any length (a case the panel never makes:
// its limits exceed what it sets).
void WxBackend::State::ApplyLimit(ControlNode& c)
{
    auto* pEdit = dynamic_cast<wxTextCtrl*>(c.pWindow);
    if (!pEdit || !c.IsSingleLineEdit())
        return;
    const long length = static_cast<long>(pEdit->GetValue().length());
    pEdit->SetMaxLength(c.limitChars > 0 && length <= c.limitChars ? static_cast<unsigned long>(c.limitChars) : 0);
}

// The toolkit's range is at least one wide (GTK refuses an empty one); positions read back are
// held to ours.
void WxBackend::State::ApplySlider(ControlNode& c, int pos)
{
    auto* pSlider = dynamic_cast<wxSlider*>(c.pWindow);
    if (!pSlider)
        return;
    if (c.rangeMax < c.rangeMin)
        c.rangeMax = c.rangeMin;
    pSlider->SetRange(c.rangeMin, std::max(c.rangeMax, c.rangeMin + 1));
    pSlider->SetValue(std::clamp(pos, c.rangeMin, c.rangeMax));
}

void WxBackend::State::ApplyIcons(DialogNode& d)
{
    wxIconBundle bundle;
    auto add = [&](const IconResource* pIcon, int size) {
        const wxBitmap& bitmap = Bitmap(pIcon, size);
        if (!bitmap.IsOk())
            return;
        wxIcon icon;
        icon.CopyFromBitmap(bitmap);
        bundle.AddIcon(icon);
    };
    add(d.pIconBig, kIconSize);
    add(d.pIconSmall, 16);
    d.pWindow->SetIcons(bundle);
}

void WxBackend::State::RetireTimers(DialogNode& d)
{
    for (auto& entry : d.timers) {
        entry.second->Stop();
        if (entry.second->IsNotifying())
            retiredTimers.push_back(std::move(entry.second));
    }
    d.timers.clear();
}

// ---- Start and end ----

namespace {

volatile std::sig_atomic_t g_bStopRequested = 0;

void OnStopSignal(int)
{
    g_bStopRequested = 1;
}

// Looks for a stop request from the loop, where ending dialogs is safe.
class CStopWatch final : public wxTimer {
public:
    explicit CStopWatch(WxBackend::State& state) : m_state(state) {}
    void Notify() override
    {
        if (!g_bStopRequested)
            return;
        g_bStopRequested = 0;
        std::vector<HWND> running;
        for (const auto& entry : m_state.dialogs)
            if (entry.second->bRunning)
                running.push_back(entry.second->hWnd);
        // Cancel goes to the innermost first, as a user would press it.
        for (auto it = running.rbegin(); it != running.rend(); ++it)
            m_state.Send(*it, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

private:
    WxBackend::State& m_state;
};

constexpr int kStopWatchMs = 100;

}  // namespace

void WxBackend::EndDialogsOnStopSignals()
{
    if (m_pState->pStopWatch)
        return;
    m_pState->pStopWatch = std::make_unique<CStopWatch>(*m_pState);
    m_pState->pStopWatch->Start(kStopWatchMs);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#if defined(SIGHUP)
    std::signal(SIGHUP, OnStopSignal);  // the terminal it was started from closed
#endif
}

bool WxDisplayNamed()
{
    const char* pszX = std::getenv("DISPLAY");
    const char* pszWayland = std::getenv("WAYLAND_DISPLAY");
    return (pszX && *pszX) || (pszWayland && *pszWayland);
}

WxBackend::WxBackend() : m_pState(std::make_unique<State>()) {}

std::unique_ptr<WxBackend> WxBackend::Create(const char* pszProgramName)
{
    // GTK cannot be started twice in a process.
    static bool s_bTried = false;
    if (s_bTried)
        return nullptr;
    s_bTried = true;

    static std::string s_name;
    s_name = pszProgramName && *pszProgramName ? pszProgramName : "vantrel";
    static char* s_argv[2] = {s_name.data(), nullptr};
    int argc = 1;
    wxApp::SetInstance(new CWxApp);
    if (!wxEntryStart(argc, s_argv))
        return nullptr;
    wxSetAssertHandler(AssertToStderr);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->SetAppDisplayName("Vantrel");
    wxTheApp->CallOnInit();
    return std::unique_ptr<WxBackend>(new WxBackend);
}

WxBackend::~WxBackend()
{
    std::vector<HWND> open;
    for (const auto& entry : m_pState->dialogs)
        open.push_back(entry.second->hWnd);
    for (HWND hDialog : open)
        DestroyWindow(hDialog);
    if (m_pState->pStopWatch) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
#if defined(SIGHUP)
        std::signal(SIGHUP, SIG_DFL);
#endif
        m_pState->pStopWatch.reset();
    }
    m_pState->retiredTimers.clear();
    m_pState->bitmaps.clear();
    // Slider notifications still queued point into the state.
    wxTheApp->DeletePendingEvents();
    m_pState.reset();
    wxEntryCleanup();
}

// ---- Windows and controls ----

HWND WxBackend::CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink)
{
    State& s = *m_pState;
    DialogNode* pOwner = s.FindDialog(hOwner);

    long style = 0;
    if ((tpl.style & WS_CAPTION) == WS_CAPTION)
        style |= wxCAPTION;
    if (tpl.style & WS_SYSMENU)
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (tpl.style & WS_MINIMIZEBOX)
        style |= wxMINIMIZE_BOX;
    if (!pOwner)
        style |= wxDIALOG_NO_PARENT;  // a window of its own, with its task-bar entry
    // Relative to the owner's client area, or to the screen for a window without owner. GTK
    // centres a dialog that has an owner on it whatever it is given, and a window manager may
    // place the panel itself.
    const wxPoint origin = pOwner ? pOwner->pWindow->ClientToScreen(wxPoint(0, 0)) : wxPoint(0, 0);
    const wxPoint where = origin + wxPoint(DluX(tpl.x), DluY(tpl.y));
    auto* pWindow = new wxDialog;
    if (!pWindow->Create(pOwner ? pOwner->pWindow : nullptr, wxID_ANY, ToWx(tpl.caption), where, wxDefaultSize,
                         style)) {
        delete pWindow;
        return nullptr;
    }
    // The desktop's face at the template's size; the controls take it from the dialog.
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (tpl.pointSize > 0)
        font.SetPointSize(tpl.pointSize);
    pWindow->SetFont(font);
    pWindow->SetClientSize(DluX(tpl.cx), DluY(tpl.cy));

    auto dialog = std::make_unique<DialogNode>();
    DialogNode& d = *dialog;
    d.hWnd = reinterpret_cast<HWND>(NewHandleValue());
    d.hOwner = pOwner ? hOwner : nullptr;
    d.pSink = pSink;
    d.pWindow = pWindow;
    d.style = tpl.style;
    d.bEnabled = (tpl.style & WS_DISABLED) == 0;
    d.bHasSystemMenu = (tpl.style & WS_SYSMENU) != 0;
    if (d.bHasSystemMenu) {
        // The standard items GTK can carry out; "Move" has no toolkit equivalent.
        if (tpl.style & WS_MINIMIZEBOX) {
            d.systemMenu.push_back({MF_STRING, SC_RESTORE, "&Restore"});
            d.systemMenu.push_back({MF_STRING, SC_MINIMIZE, "Mi&nimize"});
            d.systemMenu.push_back({MF_SEPARATOR, 0, ""});
        }
        d.systemMenu.push_back({MF_STRING, SC_CLOSE, "&Close\tAlt+F4"});
    }
    const HWND hDialog = d.hWnd;
    s.dialogs.emplace(Key(hDialog), std::move(dialog));

    for (const ControlTemplate& ct : tpl.controls) {
        auto control = std::make_unique<ControlNode>();
        ControlNode& c = *control;
        c.hWnd = reinterpret_cast<HWND>(NewHandleValue());
        c.hDialog = hDialog;
        c.id = ct.id;
        c.kind = ct.kind;
        c.style = ct.style;
        c.text = ct.text ? ct.text : "";
        const wxWindowID wid = ct.id > 0 ? ct.id : wxID_ANY;
        const wxPoint pos(DluX(ct.x), DluY(ct.y));
        const wxSize size(DluX(ct.cx), DluY(ct.cy));
        const HWND hControl = c.hWnd;

        switch (ct.kind) {
        case ControlKind::Edit: {
            long es = 0;
            if (ct.style & ES_MULTILINE) {
                // Always wrapped at words, ES_AUTOHSCROLL or not: GTK centres a line longer
                // than the box on its middle and cuts both ends, which would hide the start
                // of the position line (the latitude) where Windows cuts only its end.
                es |= wxTE_MULTILINE | wxTE_NO_VSCROLL | wxTE_WORDWRAP;
            }
            if (ct.style & ES_CENTER)
                es |= wxTE_CENTRE;
            else if (ct.style & kEditRight)
                es |= wxTE_RIGHT;
            if (ct.style & ES_READONLY)
                es |= wxTE_READONLY;
            if ((ct.style & WS_BORDER) == 0)
                es |= wxBORDER_NONE;
            auto* pEdit = new wxTextCtrl(pWindow, wid, ToWx(c.text), pos, size, es);
            pEdit->Bind(wxEVT_TEXT, [&s, hControl](wxCommandEvent&) { s.OnUserText(hControl); });
            c.pWindow = pEdit;
            break;
        }
        case ControlKind::PushButton: {
            auto* pButton = new wxButton(pWindow, wid, ToWx(c.text), pos, size);
            pButton->Bind(wxEVT_BUTTON, [&s, hControl](wxCommandEvent&) {
                if (ControlNode* pClicked = s.FindControl(hControl))
                    s.Command(*pClicked, BN_CLICKED);
            });
            if (ct.style & BS_DEFPUSHBUTTON) {
                pButton->SetDefault();
                d.hDefault = hControl;
            }
            c.pWindow = pButton;
            break;
        }
        case ControlKind::Static: {
            // A GTK label draws no border and sits at the top of its box, so a static is a
            // panel (the control: geometry, border, enabled state) holding a label that
            // LayOutStatic places.
            long border = wxBORDER_NONE;
            if (ct.style & SS_SUNKEN)
                border = wxBORDER_SUNKEN;
            else if (ct.style & WS_BORDER)
                border = wxBORDER_SIMPLE;
            auto* pBox = new wxPanel(pWindow, wid, pos, size, border);
            long ss = wxST_NO_AUTORESIZE;
            const DWORD type = ct.style & kStaticTypeMask;
            if (type == SS_CENTER)
                ss |= wxALIGN_CENTRE_HORIZONTAL;
            else if (type == kStaticRight)
                ss |= wxALIGN_RIGHT;
            c.pLabel = new wxStaticText(pBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, ss);
            c.pWindow = pBox;
            s.SetStaticText(c, c.text);
            break;
        }
        case ControlKind::StaticIcon: {
            // As on Windows, the control takes the size of the icon it shows.
            const wxBitmap& bitmap = s.Bitmap(FindIconResource(static_cast<UINT>(ct.iconId)), kIconSize);
            c.pWindow = new wxStaticBitmap(pWindow, wid, bitmap, pos, wxSize(kIconSize, kIconSize));
            break;
        }
        case ControlKind::Trackbar: {
            long sl = (ct.style & kTrackbarVert) ? wxSL_VERTICAL : wxSL_HORIZONTAL;
            if ((ct.style & TBS_NOTICKS) == 0)
                sl |= wxSL_AUTOTICKS;
            auto* pSlider = new wxSlider(pWindow, wid, 0, c.rangeMin, c.rangeMax, pos, size, sl);
            auto onButton = [&s, hControl](bool bDown) {
                return [&s, hControl, bDown](wxMouseEvent& event) {
                    s.OnSliderButton(hControl, bDown);
                    event.Skip();
                };
            };
            pSlider->Bind(wxEVT_LEFT_DOWN, onButton(true));
            pSlider->Bind(wxEVT_LEFT_UP, onButton(false));
            pSlider->Bind(wxEVT_MIDDLE_DOWN, onButton(true));
            pSlider->Bind(wxEVT_MIDDLE_UP, onButton(false));
            c.pWindow = pSlider;
            break;
        }
        }
        if (ct.style & WS_DISABLED)
            c.pWindow->Disable();
        d.controls.push_back(hControl);
        s.controls.emplace(Key(hControl), std::move(control));
    }

    pWindow->Bind(wxEVT_CHAR_HOOK, [&s, hDialog](wxKeyEvent& event) { s.OnCharHook(hDialog, event); });
    pWindow->Bind(wxEVT_CONTEXT_MENU, [&s, hDialog](wxContextMenuEvent& event) { s.OnContextMenu(hDialog, event); });
    // The close box (and Alt+F4) is the system command SC_CLOSE; the window object decides
    // what closing means, so the toolkit never destroys the dialog by itself.
    pWindow->Bind(wxEVT_CLOSE_WINDOW, [&s, hDialog](wxCloseEvent& event) {
        if (event.CanVeto())
            event.Veto();
        s.Send(hDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    pWindow->Bind(wxEVT_PAINT, [&s, hDialog](wxPaintEvent& event) {
        wxPaintDC dc(static_cast<wxWindow*>(event.GetEventObject()));
        DialogNode* pPainted = s.FindDialog(hDialog);
        if (!pPainted)
            return;
        pPainted->pPaintDC = &dc;
        s.Send(hDialog, WM_PAINT, 0, 0);
        if ((pPainted = s.FindDialog(hDialog)))
            pPainted->pPaintDC = nullptr;
    });
    return hDialog;
}

void WxBackend::DestroyWindow(HWND hWnd)
{
    State& s = *m_pState;
    if (ControlNode* c = s.FindControl(hWnd)) {
        wxWindow* pWindow = c->pWindow;
        if (DialogNode* d = s.FindDialog(c->hDialog)) {
            d->controls.erase(std::remove(d->controls.begin(), d->controls.end(), hWnd), d->controls.end());
            if (d->hDefault == hWnd)
                d->hDefault = nullptr;
        }
        s.controls.erase(Key(hWnd));
        pWindow->Destroy();
        return;
    }
    DialogNode* d = s.FindDialog(hWnd);
    if (!d)
        return;
    s.RetireTimers(*d);
    for (HWND hControl : d->controls)
        s.controls.erase(Key(hControl));
    for (auto it = s.paints.begin(); it != s.paints.end();)
        it = it->second->hWnd == hWnd ? s.paints.erase(it) : std::next(it);
    wxDialog* pWindow = d->pWindow;
    s.dialogs.erase(Key(hWnd));
    // Dialogs it owns go with it, as their toolkit windows are its children.
    std::vector<HWND> owned;
    for (const auto& entry : s.dialogs)
        if (entry.second->hOwner == hWnd)
            owned.push_back(entry.second->hWnd);
    for (HWND hOwned : owned)
        DestroyWindow(hOwned);
    if (pWindow->IsModal())
        pWindow->EndModal(0);
    pWindow->Hide();
    pWindow->Destroy();
}

HWND WxBackend::GetControl(HWND hDialog, int nID)
{
    DialogNode* d = m_pState->FindDialog(hDialog);
    ControlNode* c = d ? m_pState->ControlOf(*d, nID) : nullptr;
    return c ? c->hWnd : nullptr;
}

int WxBackend::GetControlId(HWND hControl)
{
    ControlNode* c = m_pState->FindControl(hControl);
    return c ? c->id : 0;
}

void WxBackend::SetText(HWND hWnd, const std::string& text)
{
    State& s = *m_pState;
    if (DialogNode* d = s.FindDialog(hWnd)) {
        const wxString title = ToWx(text);
        if (d->pWindow->GetTitle() != title)
            d->pWindow->SetTitle(title);
        return;
    }
    ControlNode* c = s.FindControl(hWnd);
    if (!c)
        return;
    if (auto* pEdit = dynamic_cast<wxTextCtrl*>(c->pWindow)) {
        // Nothing reaches the toolkit for an unchanged text: the panel pushes the interval
        // box on every tick, and the caret must stay where the user is typing.
        // A line of fields (the position line) breaks only between its fields, whatever the font
        // and the scale; it reads back as it was set.
        const wxString value = ToWx(FieldsKeptWhole(text));
        if (pEdit->GetValue() == value)
            return;
        if (c->IsSingleLineEdit())
            pEdit->SetMaxLength(0);  // see ApplyLimit: a longer text is kept whole
        pEdit->ChangeValue(value);
        s.ApplyLimit(*c);
        if (c->IsSingleLineEdit())
            s.Command(*c, EN_CHANGE);
        return;
    }
    if (c->text == text)
        return;
    c->text = text;
    if (c->pLabel) {
        s.SetStaticText(*c, text);
    } else if (auto* pButton = dynamic_cast<wxButton*>(c->pWindow)) {
        pButton->SetLabel(ToWx(text));
    }
}

std::string WxBackend::GetText(HWND hWnd)
{
    State& s = *m_pState;
    if (DialogNode* d = s.FindDialog(hWnd))
        return FromWx(d->pWindow->GetTitle());
    ControlNode* c = s.FindControl(hWnd);
    if (!c)
        return std::string();
    if (auto* pEdit = dynamic_cast<wxTextCtrl*>(c->pWindow))
        return FieldsAsTyped(FromWx(pEdit->GetValue()));
    return c->text;
}

void WxBackend::Enable(HWND hWnd, bool bEnable)
{
    State& s = *m_pState;
    if (ControlNode* c = s.FindControl(hWnd)) {
        if (!bEnable && wxWindow::FindFocus() == c->pWindow)
            s.hFocusDisabled = hWnd;
        c->pWindow->Enable(bEnable);
        if (s.nDispatching == 0)
            s.RefocusIfDisabled();
        return;
    }
    // A dialog keeps its look: GTK would grey every control of a disabled window, where
    // Windows only stops the input, which the modal window above it already stops here.
    if (DialogNode* d = s.FindDialog(hWnd))
        d->bEnabled = bEnable;
}

bool WxBackend::IsEnabled(HWND hWnd)
{
    State& s = *m_pState;
    if (ControlNode* c = s.FindControl(hWnd))
        return c->pWindow->IsThisEnabled();
    DialogNode* d = s.FindDialog(hWnd);
    return d && d->bEnabled;
}

LRESULT WxBackend::ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam)
{
    State& s = *m_pState;
    ControlNode* c = s.FindControl(hControl);
    if (!c)
        return 0;
    if (c->kind == ControlKind::Edit) {
        if (message == EM_LIMITTEXT) {
            // As on Windows, 0 lifts the limit; the text already there is kept.
            c->limitChars = wParam > 0x7FFFFFFEu ? 0 : static_cast<int>(wParam);
            s.ApplyLimit(*c);
        }
        return 0;
    }
    auto* pSlider = dynamic_cast<wxSlider*>(c->pWindow);
    if (!pSlider)
        return 0;
    const int pos = std::clamp(pSlider->GetValue(), c->rangeMin, c->rangeMax);
    const int value = static_cast<int>(lParam);
    switch (message) {
    case TBM_GETPOS:
        return pos;
    case TBM_GETRANGEMIN:
        return c->rangeMin;
    case TBM_GETRANGEMAX:
        return c->rangeMax;
    case TBM_SETPOS:
        s.ApplySlider(*c, value);
        return 0;
    case TBM_SETRANGEMIN:
        c->rangeMin = value;
        s.ApplySlider(*c, pos);
        return 0;
    case TBM_SETRANGEMAX:
        c->rangeMax = value;
        s.ApplySlider(*c, pos);
        return 0;
    case TBM_SETTICFREQ:
        c->ticFreq = static_cast<int>(wParam);
        if (c->style & TBS_NOTICKS)
            return 0;
        pSlider->SetTickFreq(std::max(c->ticFreq, 1));
        return 0;
    default:
        return 0;
    }
}

// ---- Modal loops and timers ----

int WxBackend::RunModalLoop(HWND hDialog)
{
    State& s = *m_pState;
    DialogNode* d = s.FindDialog(hDialog);
    if (!d)
        return -1;
    if (d->bEnded)  // ended during its initialisation: never shown
        return d->result;
    d->bRunning = true;
    // The first enabled tab stop in template order takes the focus, as a dialog whose
    // initialisation returned TRUE gives it on Windows.
    for (HWND hControl : d->controls) {
        ControlNode* c = s.FindControl(hControl);
        if (c && State::IsTabStop(*c)) {
            c->pWindow->SetFocus();
            break;
        }
    }
    // wxDialog::ShowModal runs a nested event loop in which timers, input and paint all go on;
    // EndModal ends it.
    const int shown = d->pWindow->ShowModal();
    d = s.FindDialog(hDialog);
    if (!d)
        return shown;
    d->bRunning = false;
    return d->result;
}

void WxBackend::EndModal(HWND hDialog, int nResult)
{
    DialogNode* d = m_pState->FindDialog(hDialog);
    if (!d || d->bEnded)
        return;
    d->bEnded = true;
    d->result = nResult;
    if (d->bRunning && d->pWindow->IsModal())
        d->pWindow->EndModal(nResult);
}

bool WxBackend::SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs)
{
    State& s = *m_pState;
    DialogNode* d = s.FindDialog(hWnd);
    if (!d)
        return false;
    std::unique_ptr<CWxTimer>& pTimer = d->timers[nID];
    if (!pTimer)
        pTimer = std::make_unique<CWxTimer>(s, hWnd, nID);
    // Start replaces the period of a running timer and starts the count again, as SetTimer does.
    return pTimer->Start(static_cast<int>(std::clamp<UINT>(periodMs, 1u, 0x7FFFFFFFu)), wxTIMER_CONTINUOUS);
}

bool WxBackend::KillTimer(HWND hWnd, UINT_PTR nID)
{
    State& s = *m_pState;
    DialogNode* d = s.FindDialog(hWnd);
    if (!d)
        return false;
    auto it = d->timers.find(nID);
    if (it == d->timers.end())
        return false;
    it->second->Stop();
    if (it->second->IsNotifying())
        s.retiredTimers.push_back(std::move(it->second));
    d->timers.erase(it);
    return true;
}

// The toolkit's own message box: GTK runs it in a nested loop that goes on firing timers, so the
// panel ticks while "Out of limits !" is open. Every box has the one OK button (MB_OK), which
// Escape and the close box also give.
int WxBackend::MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType)
{
    (void)nType;
    DialogNode* pOwner = m_pState->FindDialog(hOwner);
    wxMessageDialog box(pOwner ? pOwner->pWindow : nullptr, ToWx(text), ToWx(caption), wxOK | wxICON_NONE | wxCENTRE);
    box.ShowModal();
    return IDOK;
}

// ---- System menu, icons, painting ----

bool WxBackend::HasSystemMenu(HWND hWnd)
{
    DialogNode* d = m_pState->FindDialog(hWnd);
    return d && d->bHasSystemMenu;
}

void WxBackend::AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text)
{
    DialogNode* d = m_pState->FindDialog(hWnd);
    if (!d || !d->bHasSystemMenu)
        return;
    if (nFlags & MF_SEPARATOR)
        d->systemMenu.push_back({MF_SEPARATOR, 0, ""});
    else
        d->systemMenu.push_back({MF_STRING, nID, text});
}

void WxBackend::SetIcon(HWND hWnd, HICON hIcon, bool bBig)
{
    DialogNode* d = m_pState->FindDialog(hWnd);
    if (!d)
        return;
    (bBig ? d->pIconBig : d->pIconSmall) = reinterpret_cast<const IconResource*>(hIcon);
    m_pState->ApplyIcons(*d);
}

bool WxBackend::IsIconic(HWND hWnd)
{
    DialogNode* d = m_pState->FindDialog(hWnd);
    return d && d->pWindow->IsIconized();
}

CRect WxBackend::GetClientRect(HWND hWnd)
{
    CRect rect;
    wxWindow* pWindow = WindowOf(hWnd);
    if (pWindow) {
        const wxSize size = pWindow->GetClientSize();
        rect.right = size.x;
        rect.bottom = size.y;
    }
    return rect;
}

// Painting works on the dialog's paint event when one is being handled, otherwise on a client
// DC. On GTK the panel is never painted while minimized (the window manager shows its icon), so
// the icon drawing of a minimized panel is there for the back ends that need it.
HDC WxBackend::BeginPaint(HWND hWnd)
{
    State& s = *m_pState;
    DialogNode* d = s.FindDialog(hWnd);
    if (!d)
        return nullptr;
    auto session = std::make_unique<PaintSession>();
    session->hWnd = hWnd;
    if (d->pPaintDC) {
        session->pDC = d->pPaintDC;
    } else {
        session->pOwnDC = std::make_unique<wxClientDC>(d->pWindow);
        session->pDC = session->pOwnDC.get();
    }
    HDC hDC = reinterpret_cast<HDC>(NewHandleValue());
    s.paints.emplace(Key(hDC), std::move(session));
    return hDC;
}

void WxBackend::EndPaint(HWND hWnd, HDC hDC)
{
    (void)hWnd;
    m_pState->paints.erase(Key(hDC));
}

bool WxBackend::DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    State& s = *m_pState;
    auto it = s.paints.find(Key(hDC));
    if (it == s.paints.end() || !hIcon)
        return false;
    const wxBitmap& bitmap = s.Bitmap(reinterpret_cast<const IconResource*>(hIcon), kIconSize);
    if (!bitmap.IsOk())
        return false;
    it->second->pDC->DrawBitmap(bitmap, x, y, true);
    return true;
}

void WxBackend::EraseIconBackground(HWND hWnd, HDC hDC)
{
    State& s = *m_pState;
    auto it = s.paints.find(Key(hDC));
    wxWindow* pWindow = WindowOf(hWnd);
    if (it == s.paints.end() || !pWindow)
        return;
    it->second->pDC->SetBackground(wxBrush(pWindow->GetBackgroundColour()));
    it->second->pDC->Clear();
}

void WxBackend::DefaultPaint(HWND hWnd)
{
    (void)hWnd;
}

int WxBackend::GetSystemMetrics(int nIndex)
{
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? kIconSize : 0;
}

void WxBackend::SystemCommand(HWND hWnd, UINT nID)
{
    DialogNode* d = m_pState->FindDialog(hWnd);
    if (!d)
        return;
    if ((nID & 0xFFF0u) == SC_MINIMIZE)
        d->pWindow->Iconize(true);
    else if ((nID & 0xFFF0u) == SC_RESTORE)
        d->pWindow->Restore();
}

// ---- For tests and start-up code ----

wxWindow* WxBackend::WindowOf(HWND hWnd) const
{
    if (DialogNode* d = m_pState->FindDialog(hWnd))
        return d->pWindow;
    if (ControlNode* c = m_pState->FindControl(hWnd))
        return c->pWindow;
    return nullptr;
}

HWND WxBackend::DialogOf(const wxWindow* pWindow) const
{
    for (const auto& entry : m_pState->dialogs)
        if (entry.second->pWindow == pWindow)
            return entry.second->hWnd;
    return nullptr;
}
