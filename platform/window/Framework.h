// Our dialog framework: the classic application, window and dialog classes the panel is written
// against (CWinApp, CWnd, CDialog, controls, data exchange, message maps, CString, CMenu), with
// their usual names and rules. Windows themselves come from a back end (WindowBackend.h): the
// headless one for the console and the tests, the wxWidgets one for the desktop.
#pragma once

#include "platform/system/Types.h"

#include <cstdarg>
#include <string>
#include <variant>

// ---- Messages, notifications and constants (Win32 values) ----

enum : UINT {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_SETTEXT = 0x000C,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUERYENDSESSION = 0x0011,
    WM_ENDSESSION = 0x0016,
    WM_ICONERASEBKGND = 0x0027,
    WM_QUERYDRAGICON = 0x0037,
    WM_NOTIFY = 0x004E,
    WM_CONTEXTMENU = 0x007B,
    WM_SETICON = 0x0080,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,

    EM_LIMITTEXT = 0x00C5,
    TBM_GETPOS = WM_USER,
    TBM_GETRANGEMIN = WM_USER + 1,
    TBM_GETRANGEMAX = WM_USER + 2,
    TBM_SETPOS = WM_USER + 5,
    TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8,
    TBM_SETTICFREQ = WM_USER + 20,
};

// Notification codes: BN_ and EN_ travel in the high word of WM_COMMAND's wParam, NM_ in NMHDR.
enum : UINT {
    BN_CLICKED = 0,
    EN_CHANGE = 0x0300,
    NM_RELEASEDCAPTURE = 0u - 16u,
};

enum : UINT {
    IDOK = 1,
    IDCANCEL = 2,
    MB_OK = 0,
    ICON_SMALL = 0,
    ICON_BIG = 1,
    SM_CXICON = 11,
    SM_CYICON = 12,
    MF_STRING = 0x0000,
    MF_SEPARATOR = 0x0800,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    ID_HELP = 0xE146,
    AFX_IDS_APP_TITLE = 0xE000,
    RT_GROUP_ICON = 14,
};

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16)); }
constexpr UINT LOWORD(WPARAM w) { return static_cast<UINT>(w & 0xFFFFu); }
constexpr UINT HIWORD(WPARAM w) { return static_cast<UINT>((w >> 16) & 0xFFFFu); }

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct CRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
};

// ---- CString ----

// A growable 8-bit text. Format follows printf with the "C" conventions in every locale (a point
// as the decimal separator), so what the panel shows never depends on the user's locale.
class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const std::string& text) : m_text(text) {}

    void Format(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Loads a string resource; FALSE (and the text left empty) when there is none.
    BOOL LoadString(UINT id);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator=(const char* text)
    {
        m_text = text ? text : "";
        return *this;
    }
    bool operator==(const char* text) const { return m_text == (text ? text : ""); }
    bool operator==(const CString& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
};

// ---- Message maps ----

class CCmdTarget;
class CWnd;
class CDataExchange;

// The handler shapes the message maps use, on CCmdTarget so one table holds them all.
using AFX_PMSG_VOID = void (CCmdTarget::*)();                  // commands and clicks, WM_PAINT
using AFX_PMSG_TIMER = void (CCmdTarget::*)(UINT_PTR);          // WM_TIMER
using AFX_PMSG_SYSCOMMAND = void (CCmdTarget::*)(UINT, LPARAM);  // WM_SYSCOMMAND
using AFX_PMSG_NOTIFY = void (CCmdTarget::*)(NMHDR*, LRESULT*);  // WM_NOTIFY
using AFX_PMSG_QUERYICON = HCURSOR (CCmdTarget::*)();           // WM_QUERYDRAGICON
using AFX_PMSG_ENDSESSION = void (CCmdTarget::*)(BOOL);         // WM_ENDSESSION
using AFX_PMSG = std::variant<AFX_PMSG_VOID, AFX_PMSG_TIMER, AFX_PMSG_SYSCOMMAND, AFX_PMSG_NOTIFY,
                              AFX_PMSG_QUERYICON, AFX_PMSG_ENDSESSION>;

// One entry: WM_COMMAND entries match notification code and control id, WM_NOTIFY entries match
// NMHDR's code and idFrom, other messages match the message alone.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* pBaseMap;  // searched when no entry here matches
    const AFX_MSGMAP_ENTRY* lpEntries;
    int nCount;
};

// Entry builders; T is the class whose handler it is.
template <class T>
AFX_MSGMAP_ENTRY OnCommandEntry(UINT code, UINT id, void (T::*pfn)())
{
    return {WM_COMMAND, code, id, static_cast<AFX_PMSG_VOID>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnNotifyEntry(UINT code, UINT id, void (T::*pfn)(NMHDR*, LRESULT*))
{
    return {WM_NOTIFY, code, id, static_cast<AFX_PMSG_NOTIFY>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnTimerEntry(void (T::*pfn)(UINT_PTR))
{
    return {WM_TIMER, 0, 0, static_cast<AFX_PMSG_TIMER>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnSysCommandEntry(void (T::*pfn)(UINT, LPARAM))
{
    return {WM_SYSCOMMAND, 0, 0, static_cast<AFX_PMSG_SYSCOMMAND>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnPaintEntry(void (T::*pfn)())
{
    return {WM_PAINT, 0, 0, static_cast<AFX_PMSG_VOID>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnQueryDragIconEntry(HCURSOR (T::*pfn)())
{
    return {WM_QUERYDRAGICON, 0, 0, static_cast<AFX_PMSG_QUERYICON>(pfn)};
}
template <class T>
AFX_MSGMAP_ENTRY OnEndSessionEntry(void (T::*pfn)(BOOL))
{
    return {WM_ENDSESSION, 0, 0, static_cast<AFX_PMSG_ENDSESSION>(pfn)};
}

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // The class's own map; the base's is an empty one.
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- Menus ----

class CMenu {
public:
    HMENU m_hMenu = nullptr;
    // The menu object of a handle, owned by the framework; null for a null handle.
    static CMenu* FromHandle(HMENU hMenu);
    // Adds an item at the end: MF_SEPARATOR, or MF_STRING with a command id and text.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
};

// ---- Windows ----

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Enables or disables input; returns TRUE when the window was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    // The control with that id in this dialog, bound to a framework-owned CWnd; null if none.
    CWnd* GetDlgItem(int nID) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window's system menu; null when it has none. bRevert is not supported and must be FALSE.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    void GetClientRect(CRect* pRect) const;

    // A modal message box owned by this window; the caption defaults to the application's name.
    int MessageBox(const char* lpszText, const char* lpszCaption = nullptr, UINT nType = MB_OK);
    // Starts or replaces timer nIDEvent with the period in milliseconds; WM_TIMER follows.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // FALSE pushes members to controls, TRUE reads and validates them; FALSE is returned when the
    // reading fails (the framework has then told the user why).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // The message plumbing: the back end hands every message of this window to WindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Looks the message up in the maps; FALSE when no handler took it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Default processing of the message now being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Handlers whose base behaviour is the default processing.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    // The session ends (bEnding, log-off or shut-down) or goes on: the system may end the process
    // as soon as this returns. A dialog's default processing ends it as Cancel does.
    void OnEndSession(BOOL bEnding);

    // True while UpdateData runs: control notifications are then ignored.
    bool IsExchangingData() const { return m_bExchanging; }

protected:
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_currentMsg;
    bool m_bExchanging = false;
};

class CButton : public CWnd {};
class CStatic : public CWnd {};
class CEdit : public CWnd {};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void SetTicFreq(int nFreq);
    void SetPos(int nPos);
    int GetPos() const;
    int GetRangeMin() const;
    int GetRangeMax() const;
};

// A painting session on a window (BeginPaint/EndPaint).
class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

private:
    CWnd* m_pWnd;
    HDC m_hDC;
};

int GetSystemMetrics(int nIndex);

// ---- Data exchange ----

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;
    bool m_bFailed = false;
    // Marks a failed reading: the DDX_ and DDV_ calls after it do nothing, and UpdateData
    // returns FALSE. Nothing is thrown.
    void Fail() { m_bFailed = true; }
};

// Binds a control member to the dialog's control nIDC (both directions; once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Moves a text between control nIDC and value.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Pushing: limits what can be typed into the last edit box exchanged. Reading: a longer text
// shows the framework's message and fails the exchange.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---- Dialogs ----

struct DialogTemplate;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // A dialog from a template the caller holds (and keeps alive), not from the resources.
    explicit CDialog(const DialogTemplate& tpl, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs it until EndDialog, destroys it; returns the
    // EndDialog result, or -1 when the window could not be created.
    virtual INT_PTR DoModal();
    // Binds and pushes (UpdateData(FALSE)); TRUE gives the focus to the first control.
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);

    const AFX_MSGMAP* GetMessageMap() const override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    // Reads the controls back and ends the dialog with IDOK when that succeeds.
    virtual void OnOK();
    // Ends the dialog with IDCANCEL at once.
    virtual void OnCancel();

private:
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

    UINT m_nIDTemplate;
    const DialogTemplate* m_pTemplate = nullptr;
    CWnd* m_pParentWnd;
};

// ---- The application ----

class CWinApp : public CCmdTarget {
public:
    // The one application object; the name defaults to string AFX_IDS_APP_TITLE.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    // The start-up routine; FALSE ends the application instead of running a message loop.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs a message loop until the main window is gone (used when InitInstance returns TRUE).
    virtual int Run();

    void Enable3dControls() {}
    // The standard Help command; the framework has no help file to open, so it does nothing.
    void OnHelp() {}
    HICON LoadIcon(UINT nIDResource) const;

    const char* m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    std::string m_strAppName;
    CWinApp* m_pPreviousApp;  // registered again when this one goes (a test's own application)
};

CWinApp* AfxGetApp();
// The module that holds a resource (there is one module: the program).
HINSTANCE AfxFindResourceHandle(UINT nID, UINT nType);
HICON LoadIcon(HINSTANCE hInstance, UINT nID);

// Runs the application object: InitInstance, then Run when it returned TRUE; returns the exit code.
int AfxWinMain();
