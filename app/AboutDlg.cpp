#include "app/AboutDlg.h"

#include "res/Resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT)
{
}

const AFX_MSGMAP* CAboutDlg::GetMessageMap() const
{
    // No entries: every message goes to the framework.
    static const AFX_MSGMAP s_map{CDialog::GetMessageMap(), nullptr, 0};
    return &s_map;
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}
