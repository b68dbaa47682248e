// The headless window back end: dialogs, controls, timers, message boxes and the system menu held
// in memory, driven by a program (a test script, the console panel) instead of a screen.
#pragma once

#include "platform/window/WindowBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class HeadlessBackend;

// What stands in for the user. The innermost running modal loop calls Step whenever no timer is
// due, so timers and user actions interleave on the one UI thread as on a desktop.
//
// A step performs at most one user action through the back end's action calls (Click, Type, ...),
// or waits: on a real clock for at most msToNextTimerMs (-1 when no timer runs) so that the next
// timer fires on time, on a virtual clock by advancing it (or not at all: virtual time moves only
// when someone says so). A step that opens a modal box (a click whose handler shows a message)
// returns only when that box ends; the box's own loop calls Step meanwhile, so a driver must
// accept being called again from inside one of its steps.
class HeadlessDriver {
public:
    virtual ~HeadlessDriver() = default;
    // Returns false when the driver has finished; it is then removed and the loops go on as with
    // no driver.
    virtual bool Step(HeadlessBackend& ui, std::int64_t msToNextTimerMs) = 0;
};

// A control as a test or driver sees it.
struct HeadlessControl {
    HWND hWnd = nullptr;
    int id = -1;
    std::string name;  // the template's IDC_ name, or "-"
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    int limitChars = 0;  // EM_LIMITTEXT; 0 = no limit
    int rangeMin = 0, rangeMax = 100, pos = 0, ticFreq = 1;  // trackbars
};

struct HeadlessMenuItem {
    UINT flags;  // MF_STRING or MF_SEPARATOR
    UINT_PTR id;
    std::string text;
};

struct HeadlessIconDraw {
    HWND hWnd;
    int x, y;
    HICON hIcon;
};

class HeadlessBackend final : public WindowBackend {
public:
    // Fixed dialog base units (pixels per 4 horizontal and 8 vertical dialog units): those of an
    // 8-point MS Sans Serif dialog at 96 dpi on Windows, so client sizes match the desktop.
    static constexpr int kBaseUnitX = 6;
    static constexpr int kBaseUnitY = 13;
    static constexpr int kIconSize = 32;  // SM_CXICON, SM_CYICON

    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // ---- WindowBackend ----
    const char* Name() const override { return "headless"; }
    HWND CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink) override;
    void DestroyWindow(HWND hWnd) override;
    HWND GetControl(HWND hDialog, int nID) override;
    int GetControlId(HWND hControl) override;
    // Raises EN_CHANGE for a single-line edit box; a multi-line one, as on Windows, does not
    // notify a text set by the program.
    void SetText(HWND hWnd, const std::string& text) override;
    std::string GetText(HWND hWnd) override;
    void Enable(HWND hWnd, bool bEnable) override;
    bool IsEnabled(HWND hWnd) override;
    LRESULT ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam) override;
    int RunModalLoop(HWND hDialog) override;
    void EndModal(HWND hDialog, int nResult) override;
    // A period of 0 counts as 1 ms.
    bool SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR nID) override;
    int MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType) override;
    bool HasSystemMenu(HWND hWnd) override;
    void AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text) override;
    void SetIcon(HWND hWnd, HICON hIcon, bool bBig) override;
    bool IsIconic(HWND hWnd) override;
    CRect GetClientRect(HWND hWnd) override;
    HDC BeginPaint(HWND hWnd) override;
    void EndPaint(HWND hWnd, HDC hDC) override;
    bool DrawIcon(HDC hDC, int x, int y, HICON hIcon) override;
    void EraseIconBackground(HWND hWnd, HDC hDC) override;
    void DefaultPaint(HWND hWnd) override;
    int GetSystemMetrics(int nIndex) override;
    // SC_MINIMIZE makes the window iconic, SC_RESTORE restores it; others change nothing here.
    void SystemCommand(HWND hWnd, UINT nID) override;

    // ---- Driving ----
    // Installs the driver the modal loops call (null: none); returns the previous one. With no
    // driver a loop runs its timers (waiting for them on a real clock, advancing a virtual one)
    // until the dialog ends; a loop with neither driver nor timer could never end and ends at
    // once with -1 instead.
    HeadlessDriver* SetDriver(HeadlessDriver* pDriver);

    // ---- User actions ----
    // Each acts on the top window (the innermost open dialog or message box) and returns false,
    // doing nothing, when it cannot be done there: no such control, a control of another kind, a
    // disabled control, or nothing open. A window under a modal box takes no input.

    // Clicks push button nID: WM_COMMAND with BN_CLICKED.
    bool Click(int nID);
    // Replaces the text of edit box nID as typing would: only the first limit characters are
    // taken (never half of a UTF-8 sequence); then EN_CHANGE. A read-only box refuses.
    bool Type(int nID, const std::string& text);
    // Drags trackbar nID's thumb to pos (held to its range) and releases it: NM_RELEASEDCAPTURE.
    bool DragSlider(int nID, int pos);
    // Moves trackbar nID to pos (held to its range) with the keyboard: no notification.
    bool KeySlider(int nID, int pos);
    // A message box: closes it with IDOK. A dialog: clicks its OK button.
    bool PressOk();
    // A message box (OK only): closes it with IDOK, as Escape does. A dialog: clicks its Cancel
    // button, or without one sends IDCANCEL as the Escape key does.
    bool PressCancel();
    // The close box: a message box closes with IDOK; a dialog gets WM_SYSCOMMAND SC_CLOSE.
    bool CloseTop();
    // Chooses an item of the top dialog's system menu: WM_SYSCOMMAND with its id.
    bool ChooseSystemMenu(UINT_PTR nID);
    // Delivers any message to a dialog, as if the system sent it; false when the window is not
    // a live dialog. For tests of messages no user action makes (other system command ids).
    bool Deliver(HWND hDialog, UINT message, WPARAM wParam = 0, LPARAM lParam = 0, LRESULT* pResult = nullptr);
    // Lets time pass. Virtual clock: advances to each timer due within ms in order, firing it,
    // then to the end. Real clock: runs the timers for that long. Returns early when the top
    // window ends meanwhile. A box that a timer opens runs its own loop (and calls the driver)
    // before Wait goes on.
    void Wait(std::int64_t ms);

    // Window state a user or the window manager sets; false for an unknown window.
    bool SetIconic(HWND hWnd, bool bIconic);
    bool SetClientSize(HWND hWnd, int cx, int cy);
    // Asks a dialog to repaint: WM_PAINT.
    bool Paint(HWND hDialog);

    // ---- Inspection ----
    HWND TopWindow() const;        // innermost open dialog or message box; null when none
    HWND TopDialog() const;        // innermost open dialog (message boxes skipped)
    HWND OutermostDialog() const;  // the first dialog of the open ones
    bool IsMessageBox(HWND hWnd) const;
    bool IsLive(HWND hWnd) const;
    HWND Owner(HWND hWnd) const;
    std::string Caption(HWND hWnd) const;
    // The text and caption of the innermost open message box; empty when none is open.
    std::string MessageBoxText() const;
    std::string MessageBoxCaption() const;
    // The controls of a dialog in template order.
    std::vector<HeadlessControl> Controls(HWND hDialog) const;
    // Control nID of a dialog; false when there is none.
    bool Control(HWND hDialog, int nID, HeadlessControl& out) const;
    std::vector<HeadlessMenuItem> SystemMenu(HWND hWnd) const;
    HICON Icon(HWND hWnd, bool bBig) const;
    // The period of timer nID of a window, and when it is next due; false when it does not run.
    bool TimerInfo(HWND hWnd, UINT_PTR nID, UINT& periodMs, std::int64_t& dueMs) const;
    const std::vector<HeadlessIconDraw>& IconDraws() const;
    const std::vector<HWND>& IconBackgroundErases() const;
    int DefaultPaintCount(HWND hWnd) const;

    // ---- Observers ----
    // A dialog's modal loop begins (after its initialisation).
    void OnDialogOpened(std::function<void(HWND hDialog, const std::string& caption)> fn);
    // A message box opens.
    void OnMessageBox(std::function<void(const std::string& text)> fn);
    // A timer message or a user action's message has been handled (not the messages a handler
    // itself sends meanwhile).
    void OnDispatched(std::function<void()> fn);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

// The process-wide headless back end that ActiveWindowBackend returns when none is installed.
HeadlessBackend& DefaultHeadlessBackend();
