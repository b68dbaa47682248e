// The Win32 calls the window back end makes, in plain types so that no Windows header reaches
// the framework: handles are void*, texts UTF-8, message numbers and values those of Win32.
// Win32Calls.cpp is the one source here that includes <windows.h>. Private to
// platform/window/win32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

using Handle = void*;  // an HWND, HMENU, HDC or HICON as Windows gives it

// Where a dialog's messages for the framework go. The dialog procedure hands over WM_COMMAND,
// WM_NOTIFY, WM_TIMER, WM_SYSCOMMAND, WM_PAINT, WM_ICONERASEBKGND, WM_QUERYDRAGICON and
// WM_ENDSESSION (the session ends: Windows may end the process as soon as that returns); it
// answers WM_QUERYENDSESSION with yes, and for WM_DPICHANGED it takes the suggested rectangle
// and calls OnDpiChanged before the dialog manager's own processing (which rescales the controls
// in per-monitor v2 awareness). Every other message gets the dialog manager's default processing.
class DialogSink {
public:
    virtual ~DialogSink() = default;
    // The framework's result: for WM_NOTIFY the notification's result, for WM_QUERYDRAGICON the
    // icon to drag (0: the default), otherwise ignored.
    virtual std::intptr_t OnDialogMessage(Handle hDialog, unsigned message, std::uintptr_t wParam,
                                          std::intptr_t lParam) = 0;
    // A text to show once in a message box over the dialog, right after it first appears; empty
    // for none.
    virtual std::string TakeNoticeText(Handle hDialog) = 0;
    // The dialog has moved to a monitor of another scale (dpi dots per inch), and has been given
    // the size Windows suggested.
    virtual void OnDpiChanged(Handle hDialog, unsigned dpi) = 0;
};

// Registers the common controls (trackbars included) once; false when comctl32 refuses.
bool InitControls();

// Creates a dialog from an extended template in memory, owned by hOwner (or none), its
// resources (icons of SS_ICON statics) from the program's module; messages as DialogSink says.
// Null when the dialog manager refuses the template, with the system's reason in error.
Handle CreateDialogFromTemplate(const std::vector<std::uint8_t>& bytes, Handle hOwner, DialogSink* pSink,
                                std::string& error);
void DestroyWindow(Handle hWnd);
Handle GetDlgItem(Handle hDialog, int nID);
int GetDlgCtrlID(Handle hControl);
std::string ReadText(Handle hWnd);
void WriteText(Handle hWnd, const std::string& text);
void EnableWindow(Handle hWnd, bool bEnable);
bool IsWindowEnabled(Handle hWnd);
bool IsWindow(Handle hWnd);
Handle GetParent(Handle hWnd);
// The window of this thread with the keyboard focus; null for none.
Handle GetFocus();
// Gives the focus back to a dialog whose focused control hControl was disabled (the system
// leaves the focus nowhere then): to hControl if it is enabled again, else to the next control
// in tab order that takes it, as WM_NEXTDLGCTL moves it. Nothing when the focus is somewhere
// again already.
void RefocusAfterDisable(Handle hDialog, Handle hControl);
std::intptr_t Send(Handle hWnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// Default processing of a message (DefWindowProcW).
std::intptr_t DefaultProcessing(Handle hWnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Shows the dialog (its owner disabled, the first tab stop focused) and runs the thread's
// messages through the dialog manager until *pbEnded is true; then enables the owner again and
// hides the dialog. A WM_QUIT ends the loop too and is posted again for the loop outside.
void RunModal(Handle hDialog, Handle hOwner, const bool* pbEnded);
// Wakes a modal loop that is waiting for messages, so it sees its end.
void WakeModal(Handle hDialog);

bool SetTimer(Handle hWnd, std::uintptr_t nID, unsigned periodMs);
// A timer of the thread, not of a window: pfnTick every periodMs from whatever loop runs (the
// dialog manager's, a message box's). One per process; false when Windows refuses.
bool SetThreadTimer(unsigned periodMs, void (*pfnTick)());
bool KillTimer(Handle hWnd, std::uintptr_t nID);
// A modal dialog from the template showing text (line ends made CR LF) in its edit control
// nTextId, in a fixed-width font, until OK, Escape or its close box. False when Windows refused
// the template.
bool ShowTextDialog(const std::vector<std::uint8_t>& bytes, int nTextId, const std::string& text);
// A modal message box (Windows' own loop, which goes on dispatching timers); returns the button.
int ShowMessageBox(Handle hOwner, const std::string& text, const std::string& caption, unsigned nType);

bool HasSystemMenu(Handle hWnd);
void AppendSystemMenu(Handle hWnd, unsigned nFlags, std::uintptr_t nID, const std::string& text);

// Icon nID of the program's resources at the size of a big (SM_CXICON) or small (SM_CXSMICON)
// icon for the window's DPI (or for dpi when it is not 0); shared, never to be destroyed. Null
// when there is no such icon.
Handle LoadProgramIcon(unsigned nID, bool bBig, Handle hWnd, unsigned dpi = 0);
bool IsIconic(Handle hWnd);
// left, top, right, bottom
void GetClientRect(Handle hWnd, long rect[4]);
Handle BeginPaint(Handle hWnd);
void EndPaint(Handle hWnd, Handle hDC);
bool DrawIcon(Handle hDC, int x, int y, Handle hIcon);
int GetSystemMetrics(int nIndex);

// Whether this program was linked for the GUI subsystem (vantrel.exe) rather than the console.
bool IsGuiProgram();
// Whether standard output reaches something (a console, a file, a pipe).
bool HasStandardOutput();

}  // namespace win32
