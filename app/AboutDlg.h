// The About box: icon, version line, credit line and OK. It has no handlers of its own; OK,
// Enter, Escape and the close box end it through the framework.
#pragma once

#include "platform/window/Framework.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override = default;

    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
};
