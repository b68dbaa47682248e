// A stand-in for the desktop module, for the tests of the program's fallback: the module's two
// entry points and nothing behind them. Built twice (tests/e2e/CMakeLists.txt): as another
// build's module (a version number not the program's), and as one that needs a library the
// system does not have, as the real module needs GTK's.
#include "platform/window/WindowModule.h"

#include <cstdio>

#if defined(VANTREL_STANDIN_NEEDS_ABSENT)
int vantrel_absent_standin_value();
#else
static int vantrel_absent_standin_value() { return 0; }
#endif

int vantrel_window_module_version()
{
    return kWindowModuleVersion + VANTREL_STANDIN_VERSION_OFFSET + vantrel_absent_standin_value();
}

WindowBackend* vantrel_window_module_open(const char* /*pszProgramName*/)
{
    std::fprintf(stderr, "vantrel: the stand-in module was opened\n");
    return nullptr;
}
