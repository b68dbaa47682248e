// The simulator's own client library on systems other than Windows: there is none to load.
#include "platform/simconnect/SimConnectDllLoader.h"

bool LoadSimConnectLibrary(const std::string& /*dllPath*/, const char* const* /*names*/, std::size_t /*count*/,
                           std::size_t /*required*/,
                           SimConnectProc* /*procs*/, std::string& error, SimLibraryReport& report)
{
    report = SimLibraryReport{};
    error = "the simulator's own client library is only available on Windows; "
            "choose --sim demo, replay:FILE or flightgear here";
    return false;
}
