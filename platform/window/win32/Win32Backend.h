// The native back end of our dialog framework on Windows: real dialogs from the templates
// (CreateDialogIndirectParamW), the real controls of user32 and comctl32, the dialog manager's
// modal loop, Windows' timers, message boxes, system menu and icons.
#pragma once

#include "platform/window/WindowBackend.h"

#include <functional>
#include <memory>
#include <string>

class Win32Backend final : public WindowBackend {
public:
    // Registers the common controls (the trackbar); null when comctl32 refuses, with a line on
    // standard error (std::cerr, as a dialog Windows refuses to create). Destroying the back end
    // destroys the dialogs still open.
    static std::unique_ptr<Win32Backend> Create();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // ---- WindowBackend ----
    const char* Name() const override { return "win32"; }
    HWND CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink) override;
    void DestroyWindow(HWND hWnd) override;
    HWND GetControl(HWND hDialog, int nID) override;
    int GetControlId(HWND hControl) override;
    // A text equal to the one shown changes nothing and raises nothing (the caret of an edit box
    // the user is typing in stays where it is); otherwise SetWindowTextW, whose EN_CHANGE the
    // edit control raises itself.
    void SetText(HWND hWnd, const std::string& text) override;
    std::string GetText(HWND hWnd) override;
    void Enable(HWND hWnd, bool bEnable) override;
    bool IsEnabled(HWND hWnd) override;
    // Sent to the control as it is: the framework's message numbers are Win32's.
    LRESULT ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam) override;
    int RunModalLoop(HWND hDialog) override;
    void EndModal(HWND hDialog, int nResult) override;
    bool SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR nID) override;
    int MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType) override;
    bool HasSystemMenu(HWND hWnd) override;
    void AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text) override;
    // hIcon names a resource (see res/); the window gets the program's own icon of that id.
    void SetIcon(HWND hWnd, HICON hIcon, bool bBig) override;
    bool IsIconic(HWND hWnd) override;
    CRect GetClientRect(HWND hWnd) override;
    HDC BeginPaint(HWND hWnd) override;
    void EndPaint(HWND hWnd, HDC hDC) override;
    bool DrawIcon(HDC hDC, int x, int y, HICON hIcon) override;
    void EraseIconBackground(HWND hWnd, HDC hDC) override;
    void DefaultPaint(HWND hWnd) override;
    int GetSystemMetrics(int nIndex) override;
    // DefWindowProc's system command (move, size, minimize, restore, the system menu itself),
    // with the mouse position the command came with.
    void SystemCommand(HWND hWnd, UINT nID) override;

    // ---- For start-up code ----
    // From now on Ctrl+C, Ctrl+Break and closing the console the program was started from end
    // every running dialog as Cancel does, innermost first, so the program unwinds and its
    // destructors run (the panel removes its live-track file); a message box that is open must
    // close first. The caller calls RemoveConsoleStop (platform/system/ConsoleStop.h) once the
    // program has done its ending. False when there is no console to listen to.
    bool EndDialogsOnConsoleStop();
    // Asks text() once, when the first window without an owner (the main window) is on screen,
    // and shows a non-empty answer in a message box over it.
    void SetStartNotice(std::function<std::string()> text);

    struct State;

private:
    Win32Backend();
    std::unique_ptr<State> m_pState;
};

// Whether the running program was linked for the GUI subsystem (no console of its own).
bool Win32IsGuiProgram();
// Whether standard output goes anywhere (a console, a file or a pipe).
bool Win32HasStandardOutput();
// A message box without owner: for what a program without console would print.
void Win32ShowMessage(const std::string& text, const std::string& caption, bool bWarning);
// A long text without owner, such as the help: a modal window with the text in a fixed-width
// font, a vertical scroll bar and an OK button. Returns when the user closes it.
void Win32ShowTextWindow(const std::string& text, const std::string& caption);
