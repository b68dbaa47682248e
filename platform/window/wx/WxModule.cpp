// The wxWidgets back end's entry points as a loadable module: the program finds these two by
// name (see WindowModule.h) and knows nothing else of wxWidgets or GTK.
#include "platform/window/WindowModule.h"

#include "platform/window/wx/WxBackend.h"

int vantrel_window_module_version()
{
    return kWindowModuleVersion;
}

WindowBackend* vantrel_window_module_open(const char* pszProgramName)
{
    std::unique_ptr<WxBackend> pBackend = WxBackend::Create(pszProgramName);
    if (!pBackend)
        return nullptr;
    pBackend->EndDialogsOnStopSignals();
    return pBackend.release();
}
