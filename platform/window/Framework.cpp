// Our dialog framework's core: message-map dispatch and default processing, the modal run of a
// dialog, data exchange, controls, menus, the application object. Windows come from the active
// back end (WindowBackend.h); nothing here knows which one it is.
#include "platform/window/Framework.h"

#include "platform/system/Format.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/headless/HeadlessBackend.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>

namespace {

// What the framework knows about a native window: the object its messages go to (a dialog), or
// the object bound to it (a DDX_Control member, or a temporary one GetDlgItem made).
struct HandleEntry {
    CWnd* pWnd = nullptr;
    HWND hDialog = nullptr;  // controls: the dialog they belong to
    bool bDialog = false;
    std::unique_ptr<CWnd> pTemporary;  // owned; lives until its dialog is destroyed
};

struct FrameworkState {
    std::map<std::uintptr_t, HandleEntry> handles;
    std::map<std::uintptr_t, std::unique_ptr<CMenu>> menus;
    CWinApp* pApp = nullptr;
    WindowBackend* pBackend = nullptr;
};

// Function-local so that the static application object, constructed during static
// initialisation, can register itself before anything else runs.
FrameworkState& Framework()
{
    static FrameworkState s_state;
    return s_state;
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

WindowBackend& Ui() { return ActiveWindowBackend(); }

bool EntryMatches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (entry.nMessage != message)
        return false;
    if (message == WM_COMMAND)
        return entry.nCode == HIWORD(wParam) && entry.nID == LOWORD(wParam);
    if (message == WM_NOTIFY) {
        const NMHDR* pHeader = reinterpret_cast<const NMHDR*>(lParam);
        return pHeader && entry.nCode == pHeader->code && entry.nID == pHeader->idFrom;
    }
    return true;
}

// Calls the handler with the arguments its shape takes. The member pointers were cast from the
// class that declared the map, and target is an object of that class, so the call is sound.
LRESULT CallHandler(CCmdTarget* target, const AFX_PMSG& pfn, WPARAM wParam, LPARAM lParam)
{
    return std::visit(
        [&](auto handler) -> LRESULT {
            using Handler = decltype(handler);
            assert(handler && "message map entry without a handler");
            if (!handler)
                return 0;
            if constexpr (std::is_same_v<Handler, AFX_PMSG_VOID>) {
                (target->*handler)();
                return 0;
            } else if constexpr (std::is_same_v<Handler, AFX_PMSG_TIMER>) {
                (target->*handler)(static_cast<UINT_PTR>(wParam));
                return 0;
            } else if constexpr (std::is_same_v<Handler, AFX_PMSG_SYSCOMMAND>) {
                (target->*handler)(static_cast<UINT>(wParam), lParam);
                return 0;
            } else if constexpr (std::is_same_v<Handler, AFX_PMSG_NOTIFY>) {
                LRESULT result = 0;
                (target->*handler)(reinterpret_cast<NMHDR*>(lParam), &result);
                return result;
            } else if constexpr (std::is_same_v<Handler, AFX_PMSG_ENDSESSION>) {
                (target->*handler)(wParam != 0 ? TRUE : FALSE);
                return 0;
            } else {
                static_assert(std::is_same_v<Handler, AFX_PMSG_QUERYICON>);
                return reinterpret_cast<LRESULT>((target->*handler)());
            }
        },
        pfn);
}

// Walks target's map and its base maps; the first matching entry handles the message.
bool DispatchToMap(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    for (const AFX_MSGMAP* pMap = target->GetMessageMap(); pMap; pMap = pMap->pBaseMap) {
        for (int i = 0; i < pMap->nCount; ++i) {
            const AFX_MSGMAP_ENTRY& entry = pMap->lpEntries[i];
            if (EntryMatches(entry, message, wParam, lParam)) {
                LRESULT result = CallHandler(target, entry.pfn, wParam, lParam);
                if (pResult)
                    *pResult = result;
                return true;
            }
        }
    }
    return false;
}

void RegisterHandle(HWND hWnd, CWnd* pWnd, HWND hDialog, bool bDialog)
{
    HandleEntry& entry = Framework().handles[Key(hWnd)];
    entry.pWnd = pWnd;
    entry.hDialog = hDialog;
    entry.bDialog = bDialog;
}

// A dialog's window is gone: its bound members let go of their controls, the temporary objects
// of its controls are deleted, and its system-menu object goes.
void ForgetDialog(HWND hDialog)
{
    FrameworkState& fw = Framework();
    for (auto it = fw.handles.begin(); it != fw.handles.end();) {
        HandleEntry& entry = it->second;
        if (entry.hDialog == hDialog || Key(hDialog) == it->first) {
            if (entry.pWnd)
                entry.pWnd->m_hWnd = nullptr;
            if (entry.pTemporary)
                entry.pTemporary->m_hWnd = nullptr;
            it = fw.handles.erase(it);
        } else {
            ++it;
        }
    }
    fw.menus.erase(Key(hDialog));
}

HandleEntry* FindHandle(HWND hWnd)
{
    auto it = Framework().handles.find(Key(hWnd));
    return it == Framework().handles.end() ? nullptr : &it->second;
}

}  // namespace

// ---- Back end selection ----

WindowBackend& ActiveWindowBackend()
{
    WindowBackend* pBackend = Framework().pBackend;
    return pBackend ? *pBackend : DefaultHeadlessBackend();
}

WindowBackend* SetWindowBackend(WindowBackend* pBackend)
{
    WindowBackend* previous = Framework().pBackend;
    Framework().pBackend = pBackend;
    return previous;
}

// ---- CString ----

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_text = FormatCStringV(format, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id)
{
    std::string text;
    if (!FindStringResource(id, text)) {
        m_text.clear();
        return FALSE;
    }
    m_text = std::move(text);
    return TRUE;
}

// ---- Message maps ----

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    static const AFX_MSGMAP s_map{nullptr, nullptr, 0};
    return &s_map;
}

// ---- Menus ----

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (!hMenu)
        return nullptr;
    std::unique_ptr<CMenu>& pMenu = Framework().menus[Key(hMenu)];
    if (!pMenu) {
        pMenu = std::make_unique<CMenu>();
        pMenu->m_hMenu = hMenu;
    }
    return pMenu.get();
}

// Our menus are system menus, whose handle is that of their window.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    if (!m_hMenu)
        return FALSE;
    if (!(nFlags & MF_SEPARATOR) && !lpszNewItem)
        return FALSE;
    Ui().AppendSystemMenu(reinterpret_cast<HWND>(m_hMenu), nFlags, nIDNewItem, lpszNewItem ? lpszNewItem : "");
    return TRUE;
}

// ---- CWnd ----

CWnd::~CWnd()
{
    if (!m_hWnd)
        return;
    HandleEntry* entry = FindHandle(m_hWnd);
    if (entry && entry->pWnd == this)
        entry->pWnd = nullptr;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    BOOL bWasDisabled = Ui().IsEnabled(m_hWnd) ? FALSE : TRUE;
    Ui().Enable(m_hWnd, bEnable != FALSE);
    return bWasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return Ui().IsEnabled(m_hWnd) ? TRUE : FALSE; }

void CWnd::SetWindowText(const char* text) { Ui().SetText(m_hWnd, text ? text : ""); }

void CWnd::GetWindowText(CString& text) const { text = Ui().GetText(m_hWnd); }

CWnd* CWnd::GetDlgItem(int nID) const
{
    HWND hControl = m_hWnd ? Ui().GetControl(m_hWnd, nID) : nullptr;
    if (!hControl)
        return nullptr;
    HandleEntry& entry = Framework().handles[Key(hControl)];
    if (entry.pWnd)
        return entry.pWnd;
    if (!entry.pTemporary) {
        entry.pTemporary = std::make_unique<CWnd>();
        entry.pTemporary->m_hWnd = hControl;
        entry.hDialog = m_hWnd;
    }
    return entry.pTemporary.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd)
        return 0;
    HandleEntry* entry = FindHandle(m_hWnd);
    if (entry && entry->bDialog && entry->pWnd)
        return entry->pWnd->WindowProc(message, wParam, lParam);
    if (message == WM_SETTEXT) {
        Ui().SetText(m_hWnd, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    }
    return Ui().ControlMessage(m_hWnd, message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    assert(!bRevert && "GetSystemMenu: reverting the system menu is not supported");
    if (bRevert || !m_hWnd || !Ui().HasSystemMenu(m_hWnd))
        return nullptr;
    return CMenu::FromHandle(reinterpret_cast<HMENU>(m_hWnd));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const { return Ui().IsIconic(m_hWnd) ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* pRect) const
{
    if (pRect)
        *pRect = Ui().GetClientRect(m_hWnd);
}

int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT nType)
{
    std::string caption;
    if (lpszCaption)
        caption = lpszCaption;
    else if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pszAppName)
        caption = pApp->m_pszAppName;
    return Ui().MessageBox(m_hWnd, lpszText ? lpszText : "", caption, nType);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer)
{
    assert(!lpfnTimer && "SetTimer: timer callbacks are not supported; WM_TIMER is sent");
    (void)lpfnTimer;
    return m_hWnd && Ui().SetTimer(m_hWnd, nIDEvent, nElapse) ? nIDEvent : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return m_hWnd && Ui().KillTimer(m_hWnd, nIDEvent) ? TRUE : FALSE; }

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    if (!m_hWnd)
        return FALSE;
    // The notifications the exchange raises (setting an edit box's text sends EN_CHANGE) are
    // dropped while it runs; nested exchanges keep the lock until the outermost ends.
    bool bWasExchanging = m_bExchanging;
    m_bExchanging = true;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    m_bExchanging = bWasExchanging;
    return dx.m_bFailed ? FALSE : TRUE;
}

void CWnd::DoDataExchange(CDataExchange* pDX) { (void)pDX; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers can run nested loops that dispatch other messages to this window, so the
    // message that Default() refers to is kept per call.
    CurrentMessage saved = m_currentMsg;
    m_currentMsg = {message, wParam, lParam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    m_currentMsg = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    bool bFromControl = message == WM_NOTIFY || (message == WM_COMMAND && lParam != 0);
    if (m_bExchanging && bFromControl) {
        if (pResult)
            *pResult = 0;
        return TRUE;  // dropped: a data exchange raised it
    }
    if (DispatchToMap(this, message, wParam, lParam, pResult))
        return TRUE;
    // Commands no window handles go to the application (its Help command, for instance).
    if (message == WM_COMMAND) {
        CWinApp* pApp = AfxGetApp();
        if (pApp && DispatchToMap(pApp, message, wParam, lParam, pResult))
            return TRUE;
    }
    return FALSE;
}

LRESULT CWnd::Default()
{
    return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0u) == SC_CLOSE)
            return WindowProc(WM_CLOSE, 0, 0);
        Ui().SystemCommand(m_hWnd, static_cast<UINT>(wParam));
        return 0;
    case WM_PAINT:
        Ui().DefaultPaint(m_hWnd);
        return 0;
    case WM_ICONERASEBKGND:
        Ui().EraseIconBackground(m_hWnd, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_SETICON:
        Ui().SetIcon(m_hWnd, reinterpret_cast<HICON>(lParam), wParam == ICON_BIG);
        return 0;
    case WM_SETTEXT:
        Ui().SetText(m_hWnd, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    case WM_QUERYDRAGICON:  // no icon of its own: the system's default drag cursor
    case WM_TIMER:
    case WM_CLOSE:
    default:
        return 0;
    }
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam)
{
    (void)nID;
    (void)lParam;
    Default();
}

void CWnd::OnPaint() { Default(); }

void CWnd::OnTimer(UINT_PTR nIDEvent)
{
    (void)nIDEvent;
    Default();
}

void CWnd::OnEndSession(BOOL bEnding)
{
    (void)bEnding;
    Default();
}

// ---- Controls ----

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw)
{
    Ui().ControlMessage(m_hWnd, TBM_SETRANGEMIN, FALSE, nMin);
    Ui().ControlMessage(m_hWnd, TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
}

void CSliderCtrl::SetTicFreq(int nFreq) { Ui().ControlMessage(m_hWnd, TBM_SETTICFREQ, static_cast<WPARAM>(nFreq), 0); }

void CSliderCtrl::SetPos(int nPos) { Ui().ControlMessage(m_hWnd, TBM_SETPOS, TRUE, nPos); }

int CSliderCtrl::GetPos() const { return static_cast<int>(Ui().ControlMessage(m_hWnd, TBM_GETPOS, 0, 0)); }

int CSliderCtrl::GetRangeMin() const { return static_cast<int>(Ui().ControlMessage(m_hWnd, TBM_GETRANGEMIN, 0, 0)); }

int CSliderCtrl::GetRangeMax() const { return static_cast<int>(Ui().ControlMessage(m_hWnd, TBM_GETRANGEMAX, 0, 0)); }

// ---- Painting ----

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd), m_hDC(Ui().BeginPaint(pWnd ? pWnd->m_hWnd : nullptr)) {}

CPaintDC::~CPaintDC()
{
    if (m_hDC)
        Ui().EndPaint(m_pWnd->m_hWnd, m_hDC);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) { return m_hDC && Ui().DrawIcon(m_hDC, x, y, hIcon) ? TRUE : FALSE; }

int GetSystemMetrics(int nIndex) { return Ui().GetSystemMetrics(nIndex); }

// ---- Data exchange ----

namespace {

HWND ExchangeControl(CDataExchange* pDX, int nIDC)
{
    HWND hControl = Ui().GetControl(pDX->m_pDlgWnd->m_hWnd, nIDC);
    assert(hControl && "data exchange: the dialog has no control with that id");
    if (!hControl)
        pDX->Fail();
    return hControl;
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (pDX->m_bFailed || rControl.m_hWnd)
        return;  // bound on the first exchange, for the life of the window
    HWND hControl = ExchangeControl(pDX, nIDC);
    if (!hControl)
        return;
    rControl.m_hWnd = hControl;
    RegisterHandle(hControl, &rControl, pDX->m_pDlgWnd->m_hWnd, false);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    if (pDX->m_bFailed)
        return;
    pDX->m_idLastControl = nIDC;
    HWND hControl = ExchangeControl(pDX, nIDC);
    if (!hControl)
        return;
    if (pDX->m_bSaveAndValidate)
        value = Ui().GetText(hControl);
    else
        Ui().SetText(hControl, value.str());
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (pDX->m_bFailed)
        return;
    if (!pDX->m_bSaveAndValidate) {
        // Only edit boxes know the limit; other controls ignore it. It limits typing only: a
        // text the program sets may still be longer.
        if (HWND hControl = Ui().GetControl(pDX->m_pDlgWnd->m_hWnd, pDX->m_idLastControl))
            Ui().ControlMessage(hControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    if (value.GetLength() > nChars) {
        CString message;
        message.Format("Enter at most %d characters.", nChars);
        pDX->m_pDlgWnd->MessageBox(message);
        pDX->Fail();
    }
}

// ---- CDialog ----

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(const DialogTemplate& tpl, CWnd* pParentWnd)
    : m_nIDTemplate(tpl.id), m_pTemplate(&tpl), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    const DialogTemplate* pTemplate = m_pTemplate ? m_pTemplate : FindDialogTemplate(m_nIDTemplate);
    if (!pTemplate || m_hWnd)
        return -1;
    WindowBackend& ui = Ui();

    // The owner: the parent given, else the application's main window when that is another
    // window that exists (so the About box is owned by the panel).
    HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    CWinApp* pApp = AfxGetApp();
    if (!hOwner && pApp && pApp->m_pMainWnd && pApp->m_pMainWnd != this)
        hOwner = pApp->m_pMainWnd->m_hWnd;

    HWND hDialog = ui.CreateDialogWindow(*pTemplate, hOwner, this);
    if (!hDialog)
        return -1;
    m_hWnd = hDialog;
    RegisterHandle(hDialog, this, nullptr, true);

    WindowProc(WM_INITDIALOG, 0, 0);
    int result = ui.RunModalLoop(hDialog);

    ui.DestroyWindow(hDialog);
    ForgetDialog(hDialog);
    m_hWnd = nullptr;
    if (pApp && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = nullptr;
    return result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    if (m_hWnd)
        Ui().EndModal(m_hWnd, nResult);
}

const AFX_MSGMAP* CDialog::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY s_entries[] = {
        OnCommandEntry<CDialog>(BN_CLICKED, IDOK, &CDialog::OnOKCommand),
        OnCommandEntry<CDialog>(BN_CLICKED, IDCANCEL, &CDialog::OnCancelCommand),
    };
    static const AFX_MSGMAP s_map{CCmdTarget::GetMessageMap(), s_entries, 2};
    return &s_map;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:  // the close box, Alt+F4: as Cancel
        WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_ENDSESSION:  // log-off or shut-down: as the close box, if the process lives on
        if (wParam != 0)
            WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;  // the framework has told the user; the dialog stays open
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// ---- The application ----

CWinApp::CWinApp(const char* lpszAppName) : m_pPreviousApp(Framework().pApp)
{
    Framework().pApp = this;
    if (lpszAppName) {
        m_strAppName = lpszAppName;
    } else {
        CString title;
        title.LoadString(AFX_IDS_APP_TITLE);
        m_strAppName = title.str();
    }
    m_pszAppName = m_strAppName.c_str();
}

CWinApp::~CWinApp()
{
    if (Framework().pApp == this)
        Framework().pApp = m_pPreviousApp;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

// Every window of ours is modal and runs inside InitInstance, so there is no loop left to run.
int CWinApp::Run() { return ExitInstance(); }

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIcon(AfxFindResourceHandle(nIDResource, RT_GROUP_ICON), nIDResource);
}

CWinApp* AfxGetApp() { return Framework().pApp; }

HINSTANCE AfxFindResourceHandle(UINT nID, UINT nType)
{
    (void)nID;
    (void)nType;
    static char s_module;
    return reinterpret_cast<HINSTANCE>(&s_module);
}

HICON LoadIcon(HINSTANCE hInstance, UINT nID)
{
    (void)hInstance;
    return reinterpret_cast<HICON>(const_cast<IconResource*>(FindIconResource(nID)));
}

int AfxWinMain()
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}
