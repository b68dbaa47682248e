// The Win32 back end: each dialog is a record in one state struct, named by its real window
// handle, whose messages the dialog procedure (Win32Calls.cpp) hands to the framework. Controls
// are the dialog manager's own, so their handles are real too and need no record.
//
// What the templates ask for, Windows gives: styles go into the extended template unchanged.
// Two deliberate differences: the dialog is created hidden (it shows when its modal loop
// starts), and its bitmap face MS Sans Serif becomes the shell dialog font (see
// DialogTemplateEx.h).
#include "platform/window/win32/Win32Backend.h"

#include "platform/window/win32/DialogTemplateEx.h"
#include "platform/window/win32/Win32Calls.h"
#include "platform/window/LineFields.h"

#include "platform/system/ConsoleStop.h"

#include <atomic>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr UINT kMbIconWarning = 0x30;
constexpr UINT kMbIconInformation = 0x40;

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
win32::Handle Native(HWND hWnd) { return static_cast<void*>(hWnd); }
HWND Framework(win32::Handle h) { return static_cast<HWND>(h); }

const IconResource* IconOf(HICON hIcon) { return reinterpret_cast<const IconResource*>(hIcon); }

// The console's stop (see EndDialogsOnConsoleStop): set by the system's handler thread, seen by
// the program's thread.
std::atomic<bool> g_bStopRequested{false};
Win32Backend::State* g_pStopState = nullptr;

}  // namespace

struct Win32DialogNode;

struct Win32Backend::State {
    std::map<std::uintptr_t, std::unique_ptr<Win32DialogNode>> dialogs;
    std::vector<HWND> running;  // dialogs whose modal loop runs, innermost last
    std::function<std::string()> startNotice;
    bool bNoticeShown = false;
    // Messages of ours being handled, nested; the focus is put right when the outermost ends.
    int nDispatching = 0;
    // The control that had the focus when it was disabled, and its dialog; null for none.
    HWND hFocusDisabled = nullptr;
    HWND hFocusDialog = nullptr;

    Win32DialogNode* FindDialog(HWND hWnd) const;
    // Gives the focus back after a handler disabled the focused control: the dialog manager
    // would leave it nowhere, and Tab, Enter and Escape would do nothing until a click.
    void RefocusIfDisabled();
};

// One dialog: what the framework sent it and how its modal run stands.
struct Win32DialogNode final : win32::DialogSink {
    Win32Backend::State* pState = nullptr;
    HWND hWnd = nullptr;
    HWND hOwner = nullptr;
    CWnd* pSink = nullptr;
    bool bReady = false;  // the dialog manager has finished creating it
    bool bEnded = false;
    int result = 0;
    // The system command being handled, for its default processing.
    WPARAM sysCommand = 0;
    LPARAM sysCommandPoint = 0;
    // The icons the framework set (their resource ids, 0 for none), reloaded when the DPI changes.
    unsigned bigIconId = 0;
    unsigned smallIconId = 0;

    std::intptr_t OnDialogMessage(win32::Handle hDialog, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam) override
    {
        if (!bReady || pSink == nullptr)
            return 0;
        // The handler may destroy this record; the state outlives it.
        Win32Backend::State* const pShared = pState;
        ++pShared->nDispatching;
        const std::intptr_t result = Dispatch(hDialog, message, wParam, lParam);
        if (--pShared->nDispatching == 0)
            pShared->RefocusIfDisabled();
        return result;
    }

    std::intptr_t Dispatch(win32::Handle hDialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        if (message == WM_SYSCOMMAND) {
            const WPARAM savedCommand = sysCommand;
            const LPARAM savedPoint = sysCommandPoint;
            sysCommand = wParam;
            sysCommandPoint = lParam;
            const LRESULT result = pSink->WindowProc(message, wParam, lParam);
            // The handler may have ended and destroyed the dialog (this record with it) only
            // after its own modal loop returned, so the record is still ours here.
            sysCommand = savedCommand;
            sysCommandPoint = savedPoint;
            return result;
        }
        if (message == WM_QUERYDRAGICON) {
            // The framework answers with one of our icon resources; Windows wants the icon.
            const auto* pIcon = IconOf(reinterpret_cast<HICON>(pSink->WindowProc(message, wParam, lParam)));
            return pIcon ? reinterpret_cast<std::intptr_t>(win32::LoadProgramIcon(pIcon->id, true, hDialog)) : 0;
        }
        return pSink->WindowProc(message, wParam, lParam);
    }

    std::string TakeNoticeText(win32::Handle hDialog) override
    {
        (void)hDialog;
        if (hOwner != nullptr || pState->bNoticeShown || !pState->startNotice)
            return std::string();
        pState->bNoticeShown = true;
        return pState->startNotice();
    }

    void OnDpiChanged(win32::Handle hDialog, unsigned dpi) override
    {
        for (const bool bBig : {true, false}) {
            const unsigned id = bBig ? bigIconId : smallIconId;
            if (id == 0)
                continue;
            win32::Send(hDialog, WM_SETICON, bBig ? ICON_BIG : ICON_SMALL,
                        reinterpret_cast<LPARAM>(win32::LoadProgramIcon(id, bBig, hDialog, dpi)));
        }
    }
};

Win32DialogNode* Win32Backend::State::FindDialog(HWND hWnd) const
{
    auto it = dialogs.find(Key(hWnd));
    return it == dialogs.end() ? nullptr : it->second.get();
}

void Win32Backend::State::RefocusIfDisabled()
{
    if (hFocusDisabled == nullptr)
        return;
    const HWND hControl = hFocusDisabled;
    const HWND hDialog = hFocusDialog;
    hFocusDisabled = hFocusDialog = nullptr;
    if (FindDialog(hDialog) != nullptr)
        win32::RefocusAfterDisable(Native(hDialog), Native(hControl));
}

// ---- Start and end ----

Win32Backend::Win32Backend() : m_pState(std::make_unique<State>()) {}

std::unique_ptr<Win32Backend> Win32Backend::Create()
{
    if (!win32::InitControls()) {
        std::cerr << "vantrel: the common controls (comctl32) cannot be registered\n";
        return nullptr;
    }
    return std::unique_ptr<Win32Backend>(new Win32Backend);
}

Win32Backend::~Win32Backend()
{
    if (g_pStopState == m_pState.get())
        g_pStopState = nullptr;
    std::vector<HWND> open;
    for (const auto& entry : m_pState->dialogs)
        open.push_back(entry.second->hWnd);
    for (HWND hDialog : open)
        DestroyWindow(hDialog);
}

void Win32Backend::SetStartNotice(std::function<std::string()> text)
{
    m_pState->startNotice = std::move(text);
    m_pState->bNoticeShown = false;
}

// ---- Windows and controls ----

HWND Win32Backend::CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink)
{
    auto node = std::make_unique<Win32DialogNode>();
    node->pState = m_pState.get();
    node->hOwner = hOwner;
    node->pSink = pSink;
    const std::vector<std::uint8_t> bytes = BuildDialogTemplateEx(tpl);
    std::string error;
    const HWND hDialog = Framework(win32::CreateDialogFromTemplate(bytes, Native(hOwner), node.get(), error));
    if (hDialog == nullptr) {
        // To the stream a program without console shows when it ends.
        std::cerr << "vantrel: Windows did not create the dialog \"" << (tpl.caption ? tpl.caption : "") << "\" ("
                  << error << ")\n";
        return nullptr;
    }
    node->hWnd = hDialog;
    node->bReady = true;
    m_pState->dialogs.emplace(Key(hDialog), std::move(node));
    return hDialog;
}

void Win32Backend::DestroyWindow(HWND hWnd)
{
    win32::DestroyWindow(Native(hWnd));
    m_pState->dialogs.erase(Key(hWnd));
}

HWND Win32Backend::GetControl(HWND hDialog, int nID) { return Framework(win32::GetDlgItem(Native(hDialog), nID)); }

int Win32Backend::GetControlId(HWND hControl) { return win32::GetDlgCtrlID(Native(hControl)); }

// A line of fields (the position line) breaks only between its fields, in any font and at any
// scale; it reads back as it was set.
void Win32Backend::SetText(HWND hWnd, const std::string& text)
{
    const std::string shown = FieldsKeptWhole(text);
    if (win32::ReadText(Native(hWnd)) == shown)
        return;
    win32::WriteText(Native(hWnd), shown);
}

std::string Win32Backend::GetText(HWND hWnd) { return FieldsAsTyped(win32::ReadText(Native(hWnd))); }

void Win32Backend::Enable(HWND hWnd, bool bEnable)
{
    if (!bEnable && win32::GetFocus() == Native(hWnd)) {
        m_pState->hFocusDisabled = hWnd;
        m_pState->hFocusDialog = Framework(win32::GetParent(Native(hWnd)));
    }
    win32::EnableWindow(Native(hWnd), bEnable);
    // Outside a handler (the controls the framework sets up), at once; else once the handler has
    // set every control, so that the focus goes to one that stays enabled.
    if (m_pState->nDispatching == 0)
        m_pState->RefocusIfDisabled();
}

bool Win32Backend::IsEnabled(HWND hWnd) { return win32::IsWindowEnabled(Native(hWnd)); }

LRESULT Win32Backend::ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam)
{
    return win32::Send(Native(hControl), message, wParam, lParam);
}

// ---- Modal loops and timers ----

int Win32Backend::RunModalLoop(HWND hDialog)
{
    Win32DialogNode* d = m_pState->FindDialog(hDialog);
    if (d == nullptr)
        return -1;
    if (!d->bEnded) {  // ended during its initialisation: never shown
        m_pState->running.push_back(hDialog);
        win32::RunModal(Native(hDialog), Native(d->hOwner), &d->bEnded);
        std::erase(m_pState->running, hDialog);
    }
    return d->result;
}

void Win32Backend::EndModal(HWND hDialog, int nResult)
{
    Win32DialogNode* d = m_pState->FindDialog(hDialog);
    if (d == nullptr || d->bEnded)
        return;
    d->bEnded = true;
    d->result = nResult;
    win32::WakeModal(Native(hDialog));
}

bool Win32Backend::SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs) { return win32::SetTimer(Native(hWnd), nID, periodMs); }

bool Win32Backend::KillTimer(HWND hWnd, UINT_PTR nID) { return win32::KillTimer(Native(hWnd), nID); }

int Win32Backend::MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType)
{
    return win32::ShowMessageBox(Native(hOwner), text, caption, nType);
}

// ---- System menu, icons, painting ----

bool Win32Backend::HasSystemMenu(HWND hWnd) { return win32::HasSystemMenu(Native(hWnd)); }

void Win32Backend::AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text)
{
    win32::AppendSystemMenu(Native(hWnd), nFlags, nID, text);
}

void Win32Backend::SetIcon(HWND hWnd, HICON hIcon, bool bBig)
{
    const IconResource* pIcon = IconOf(hIcon);
    if (Win32DialogNode* d = m_pState->FindDialog(hWnd))
        (bBig ? d->bigIconId : d->smallIconId) = pIcon ? pIcon->id : 0;
    win32::Handle hNative = pIcon ? win32::LoadProgramIcon(pIcon->id, bBig, Native(hWnd)) : nullptr;
    // To the dialog manager, not the framework: WM_SETICON's default processing sets the icon.
    win32::Send(Native(hWnd), WM_SETICON, bBig ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hNative));
}

bool Win32Backend::IsIconic(HWND hWnd) { return win32::IsIconic(Native(hWnd)); }

CRect Win32Backend::GetClientRect(HWND hWnd)
{
    long rect[4] = {};
    win32::GetClientRect(Native(hWnd), rect);
    CRect out;
    out.left = static_cast<LONG>(rect[0]);
    out.top = static_cast<LONG>(rect[1]);
    out.right = static_cast<LONG>(rect[2]);
    out.bottom = static_cast<LONG>(rect[3]);
    return out;
}

HDC Win32Backend::BeginPaint(HWND hWnd) { return static_cast<HDC>(win32::BeginPaint(Native(hWnd))); }

void Win32Backend::EndPaint(HWND hWnd, HDC hDC) { win32::EndPaint(Native(hWnd), static_cast<void*>(hDC)); }

bool Win32Backend::DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    const IconResource* pIcon = IconOf(hIcon);
    win32::Handle hNative = pIcon ? win32::LoadProgramIcon(pIcon->id, true, nullptr) : nullptr;
    return hNative != nullptr && win32::DrawIcon(static_cast<void*>(hDC), x, y, hNative);
}

void Win32Backend::EraseIconBackground(HWND hWnd, HDC hDC)
{
    win32::DefaultProcessing(Native(hWnd), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
}

void Win32Backend::DefaultPaint(HWND hWnd) { win32::DefaultProcessing(Native(hWnd), WM_PAINT, 0, 0); }

int Win32Backend::GetSystemMetrics(int nIndex) { return win32::GetSystemMetrics(nIndex); }

void Win32Backend::SystemCommand(HWND hWnd, UINT nID)
{
    Win32DialogNode* d = m_pState->FindDialog(hWnd);
    const LPARAM point = d != nullptr && d->sysCommand == nID ? d->sysCommandPoint : 0;
    win32::DefaultProcessing(Native(hWnd), WM_SYSCOMMAND, nID, point);
}

// ---- For start-up code ----

namespace {

void OnConsoleStop(int)
{
    g_bStopRequested = true;
}

// On the program's thread, from the thread timer: where ending dialogs is safe.
void OnStopWatch()
{
    if (!g_bStopRequested.exchange(false) || g_pStopState == nullptr)
        return;
    const std::vector<HWND> running = g_pStopState->running;
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        Win32DialogNode* d = g_pStopState->FindDialog(*it);
        if (d != nullptr && d->pSink != nullptr)
            d->pSink->WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

constexpr unsigned kStopWatchMs = 100;

}  // namespace

bool Win32Backend::EndDialogsOnConsoleStop()
{
    g_pStopState = m_pState.get();
    return win32::SetThreadTimer(kStopWatchMs, OnStopWatch) && InstallConsoleStop(OnConsoleStop);
}

bool Win32IsGuiProgram() { return win32::IsGuiProgram(); }

bool Win32HasStandardOutput() { return win32::HasStandardOutput(); }

void Win32ShowMessage(const std::string& text, const std::string& caption, bool bWarning)
{
    win32::ShowMessageBox(nullptr, text, caption, MB_OK | (bWarning ? kMbIconWarning : kMbIconInformation));
}

namespace {

constexpr DWORD kWsVScroll = 0x00200000u;
constexpr DWORD kWsThickFrame = 0x00040000u;
constexpr DWORD kWsMaximizeBox = 0x00010000u;
constexpr DWORD kEsAutoVScroll = 0x40u;
constexpr int kTextControlId = 100;

// Wide enough for the help's lines in an 8-point fixed-width font at 100%, tall enough for half
// of them. The text wraps at the box's edge (no sideways scrolling); the window can be resized,
// and the text and OK follow its size (win32::ShowTextDialog).
const ControlTemplate kTextWindowControls[] = {
    {kTextControlId, "-", ControlKind::Edit,
     ES_MULTILINE | ES_READONLY | kEsAutoVScroll | kWsVScroll | WS_BORDER | WS_TABSTOP, "",
     0, 7, 7, 566, 228},
    {IDOK, "IDOK", ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 0, 523, 241, 50, 14},
};

}  // namespace

void Win32ShowTextWindow(const std::string& text, const std::string& caption)
{
    const DialogTemplate tpl{0, caption.c_str(), "MS Sans Serif", 8, 0, 0, 580, 262,
                             WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | kWsThickFrame | kWsMaximizeBox | DS_SETFONT,
                             WS_EX_APPWINDOW,
                             kTextWindowControls};
    if (!win32::ShowTextDialog(BuildDialogTemplateEx(tpl), kTextControlId, text))
        win32::ShowMessageBox(nullptr, text, caption, MB_OK | kMbIconInformation);  // the plain box, at least
}
