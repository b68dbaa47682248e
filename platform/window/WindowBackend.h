// The small interface every window back end implements: native windows built from templates,
// their controls' state, the modal loop, timers, the message box, the system menu, icons and
// painting. The framework (Framework.cpp) is written against this alone.
#pragma once

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"

#include <string>

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual const char* Name() const = 0;

    // Creates a dialog window and its controls from the template, hidden until the modal loop
    // runs. Every message for the dialog goes to pSink->WindowProc, on this thread; control
    // notifications arrive as WM_COMMAND and WM_NOTIFY. Returns null when it cannot.
    virtual HWND CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink) = 0;
    virtual void DestroyWindow(HWND hWnd) = 0;
    // The control of the dialog with that id; null when there is none.
    virtual HWND GetControl(HWND hDialog, int nID) = 0;
    virtual int GetControlId(HWND hControl) = 0;

    // Control state. Setting the text of an edit box raises EN_CHANGE, as on Windows.
    virtual void SetText(HWND hWnd, const std::string& text) = 0;
    virtual std::string GetText(HWND hWnd) = 0;
    virtual void Enable(HWND hWnd, bool bEnable) = 0;
    virtual bool IsEnabled(HWND hWnd) = 0;
    // EM_LIMITTEXT, TBM_GETPOS, TBM_SETPOS, TBM_SETRANGEMIN, TBM_SETRANGEMAX, TBM_GETRANGEMIN,
    // TBM_GETRANGEMAX, TBM_SETTICFREQ; 0 for what the control does not know.
    virtual LRESULT ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Shows the dialog (its owner disabled) and dispatches messages, timers included, until
    // EndModal; returns EndModal's result.
    virtual int RunModalLoop(HWND hDialog) = 0;
    virtual void EndModal(HWND hDialog, int nResult) = 0;

    // Timer nID of a window: WM_TIMER every periodMs, from whatever loop runs; setting an id
    // again replaces its period. Timers end with their window.
    virtual bool SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs) = 0;
    virtual bool KillTimer(HWND hWnd, UINT_PTR nID) = 0;

    // A modal message box with an OK button; its nested loop goes on dispatching timers.
    virtual int MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType) = 0;

    // The system menu: false when the window has none; items append at the end.
    virtual bool HasSystemMenu(HWND hWnd) = 0;
    virtual void AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text) = 0;

    // Icons and painting. HICON is a const IconResource* (see res/).
    virtual void SetIcon(HWND hWnd, HICON hIcon, bool bBig) = 0;
    virtual bool IsIconic(HWND hWnd) = 0;
    virtual CRect GetClientRect(HWND hWnd) = 0;
    virtual HDC BeginPaint(HWND hWnd) = 0;
    virtual void EndPaint(HWND hWnd, HDC hDC) = 0;
    virtual bool DrawIcon(HDC hDC, int x, int y, HICON hIcon) = 0;
    // Default processing of WM_ICONERASEBKGND and of a WM_PAINT no handler took.
    virtual void EraseIconBackground(HWND hWnd, HDC hDC) = 0;
    virtual void DefaultPaint(HWND hWnd) = 0;
    virtual int GetSystemMetrics(int nIndex) = 0;
    // Default processing of a system command other than SC_CLOSE (move, minimize, restore);
    // nothing where the back end has no such thing.
    virtual void SystemCommand(HWND hWnd, UINT nID)
    {
        (void)hWnd;
        (void)nID;
    }
};

// The back end in use; the headless one until SetWindowBackend names another. The caller owns
// what it installs.
WindowBackend& ActiveWindowBackend();
WindowBackend* SetWindowBackend(WindowBackend* pBackend);

// Installs a back end for a scope (a test, the console panel) and restores the previous one.
class ScopedWindowBackend {
public:
    explicit ScopedWindowBackend(WindowBackend& backend) : m_pPrevious(SetWindowBackend(&backend)) {}
    ~ScopedWindowBackend() { SetWindowBackend(m_pPrevious); }
    ScopedWindowBackend(const ScopedWindowBackend&) = delete;
    ScopedWindowBackend& operator=(const ScopedWindowBackend&) = delete;

private:
    WindowBackend* m_pPrevious;
};
