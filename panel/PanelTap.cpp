// The process-wide slot of the panel's observer.
#include "panel/PanelTap.h"

namespace {

IPanelTap* g_pPanelTap = nullptr;

}  // namespace

void SetPanelTap(IPanelTap* pTap)
{
    g_pPanelTap = pTap;
}

IPanelTap* PanelTap()
{
    return g_pPanelTap;
}
