// The simulator's own client library's calls, looked up by their public names and kept, one
// table per library path. The by-type request is not in every library: without it, no traffic.
#include "platform/simconnect/SimConnectDll.h"

#include "platform/simconnect/SimConnectDllLoader.h"

#include <map>
#include <memory>

namespace {

constexpr const char* kCallNames[] = {
    "SimConnect_Open",
    "SimConnect_Close",
    "SimConnect_AddToDataDefinition",
    "SimConnect_SubscribeToSystemEvent",
    "SimConnect_RequestDataOnSimObject",
    "SimConnect_CallDispatch",
    // Not required: the ones above are.
    "SimConnect_RequestDataOnSimObjectType",
};
constexpr std::size_t kCallCount = sizeof kCallNames / sizeof kCallNames[0];
constexpr std::size_t kRequiredCallCount = 6;

// Casts an export to the call's type. Exports are typeless in a library's table; the types are
// the public interface's.
template <class Pfn>
void Take(SimConnectProc proc, Pfn& pfn)
{
    pfn = reinterpret_cast<Pfn>(proc);
}

}  // namespace

SimLibraryReport& SimLibraryReportState()
{
    static SimLibraryReport s_report;
    return s_report;
}

const SimLibraryReport& LastSimLibraryReport() { return SimLibraryReportState(); }

const SimConnectDllCalls* LoadSimConnectDll(const std::string& dllPath, std::string& error)
{
    static std::map<std::string, std::unique_ptr<SimConnectDllCalls>> s_loaded;
    auto found = s_loaded.find(dllPath);
    if (found != s_loaded.end())
        return found->second.get();

    SimConnectProc procs[kCallCount] = {};
    if (!LoadSimConnectLibrary(dllPath, kCallNames, kCallCount, kRequiredCallCount, procs, error, SimLibraryReportState()))
        return nullptr;
    auto calls = std::make_unique<SimConnectDllCalls>();
    Take(procs[0], calls->pfnOpen);
    Take(procs[1], calls->pfnClose);
    Take(procs[2], calls->pfnAddToDataDefinition);
    Take(procs[3], calls->pfnSubscribeToSystemEvent);
    Take(procs[4], calls->pfnRequestDataOnSimObject);
    Take(procs[5], calls->pfnCallDispatch);
    if (procs[6] != nullptr)
        Take(procs[6], calls->pfnRequestDataOnSimObjectType);
    return s_loaded.emplace(dllPath, std::move(calls)).first->second.get();
}
