// The desktop back end of our dialog framework on wxWidgets 3.2 (GTK on Linux): native dialogs
// built from the templates, their controls, timers, message boxes and the system-menu items.
#pragma once

#include "platform/window/WindowBackend.h"

#include <memory>
#include <string>

class wxWindow;

class WxBackend final : public WindowBackend {
public:
    // Fixed dialog base units (pixels per 4 horizontal and 8 vertical dialog units): those of
    // an 8-point MS Sans Serif dialog at 96 dpi, as in the headless back end.
    static constexpr int kBaseUnitX = 6;
    static constexpr int kBaseUnitY = 13;
    static constexpr int kIconSize = 32;  // SM_CXICON, SM_CYICON

    // Starts wxWidgets with the program's name as its only argument and returns the back end;
    // null when the display cannot be opened (the caller tells the user) or when this was tried
    // before in the process (GTK starts once). Destroying the back end destroys its
    // windows and shuts wxWidgets down.
    static std::unique_ptr<WxBackend> Create(const char* pszProgramName);
    ~WxBackend() override;
    WxBackend(const WxBackend&) = delete;
    WxBackend& operator=(const WxBackend&) = delete;

    // ---- WindowBackend ----
    const char* Name() const override { return "wx"; }
    HWND CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink) override;
    void DestroyWindow(HWND hWnd) override;
    HWND GetControl(HWND hDialog, int nID) override;
    int GetControlId(HWND hControl) override;
    // A text equal to the one shown changes nothing and raises nothing. Otherwise a single-line
    // edit box raises EN_CHANGE; a multi-line one, as on Windows, does not.
    void SetText(HWND hWnd, const std::string& text) override;
    std::string GetText(HWND hWnd) override;
    void Enable(HWND hWnd, bool bEnable) override;
    bool IsEnabled(HWND hWnd) override;
    LRESULT ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam) override;
    int RunModalLoop(HWND hDialog) override;
    void EndModal(HWND hDialog, int nResult) override;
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
    // The toolkit paints dialogs and controls itself, and the window manager paints a
    // minimized window: nothing to do.
    void DefaultPaint(HWND hWnd) override;
    int GetSystemMetrics(int nIndex) override;
    // SC_MINIMIZE iconizes, SC_RESTORE restores; others (SC_MOVE) have no toolkit equivalent.
    void SystemCommand(HWND hWnd, UINT nID) override;

    // ---- For start-up code and tests ----
    // From now on SIGINT, SIGTERM and SIGHUP end every running dialog as Cancel does, so the
    // program unwinds and its destructors run (the panel removes its live-track file). A native
    // message box that is open must close first.
    void EndDialogsOnStopSignals();
    // The toolkit window behind a dialog or control handle; null for an unknown handle.
    wxWindow* WindowOf(HWND hWnd) const;
    // The handle of the dialog whose toolkit window this is; null when it is none of ours.
    HWND DialogOf(const wxWindow* pWindow) const;

    struct State;

private:
    WxBackend();
    std::unique_ptr<State> m_pState;
};

// Whether a desktop session is named in the environment (DISPLAY or WAYLAND_DISPLAY); cheap,
// and the display may still fail to open.
bool WxDisplayNamed();
