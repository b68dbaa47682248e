// The application object: runs the control panel as a modal dialog and ends when it closes.
#pragma once

#include "platform/window/Framework.h"

class CPanelApp : public CWinApp {
public:
    CPanelApp();

    const AFX_MSGMAP* GetMessageMap() const override;
    // Runs the panel; always FALSE, so the application ends instead of entering a message loop.
    BOOL InitInstance() override;
};

// The one application object.
extern CPanelApp theApp;
