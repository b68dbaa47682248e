// Finding and loading the simulator's own client library (SimConnect.dll) and its exported calls:
// the operating-system half of the forwarding session, with no type of the library itself, so
// that its Windows source may include <windows.h>. One header, one source per platform.
// Private to platform/simconnect.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstddef>
#include <string>

// Any exported function; the caller casts it to its real type.
using SimConnectProc = void (*)();

// Loads the library at dllPath (a path the user gave; its dependencies may sit beside it), or,
// when dllPath is empty, "SimConnect.dll" from the program's own folder, then the system folder,
// never from the working folder. Fills procs[i] with the export called names[i]; the first
// required names must be there, the others may be missing (procs[i] then null). False when the
// library cannot be loaded or lacks a required call, with error saying where it looked and what
// went wrong; the library is then not kept loaded. A loaded library stays loaded for the life of
// the process. report gets where it looked and, on failure, the outcome (see SimEndpoint.h).
bool LoadSimConnectLibrary(const std::string& dllPath, const char* const* names, std::size_t count, std::size_t required,
                           SimConnectProc* procs, std::string& error, SimLibraryReport& report);
