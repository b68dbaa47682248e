/*
 * Runs the panel's whole life inside InitInstance and routes the help command to CWinApp.
 */
#include "app/PanelApp.h"

#include "panel/PanelDlg.h"

CPanelApp theApp;

CPanelApp::CPanelApp() : CWinApp(nullptr)
{
}

const AFX_MSGMAP* CPanelApp::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY s_entries[] = {
        OnCommandEntry(0, ID_HELP, &CWinApp::OnHelp),
    };
    // The 1 counts s_entries; change both together.
    static const AFX_MSGMAP s_map{CWinApp::GetMessageMap(), s_entries, 1};
    return &s_map;
}

BOOL CPanelApp::InitInstance()
{
    Enable3dControls();

    CPanelDlg dlg;
    // Set first, because DoModal returns only after the panel closes.
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The panel is destroyed on leaving; FALSE ends the application.
    return FALSE;
}
