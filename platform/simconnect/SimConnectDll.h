// The calls of the simulator's own client library (SimConnect.dll), typed as its public
// interface declares them: the six every library has and the by-type request of traffic, for the sessions that forward to it (--sim simconnect). Private to
// platform/simconnect.
#pragma once

#include "platform/simconnect/SimConnect.h"
#include "platform/simconnect/SimEndpoint.h"

#include <string>

// The library's calls and the dispatch callbacks it makes use the stdcall convention (which is
// the only one on 64-bit Windows).
#if defined(_WIN32)
#define SIMCONNECT_STDCALL __stdcall
#else
#define SIMCONNECT_STDCALL
#endif

using SimConnectDllDispatchProc = void(SIMCONNECT_STDCALL*)(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext);

struct SimConnectDllCalls {
    HRESULT(SIMCONNECT_STDCALL* pfnOpen)(HANDLE* phSimConnect, const char* szName, HWND hWnd, DWORD UserEventWin32,
                                         HANDLE hEventHandle, DWORD ConfigIndex);
    HRESULT(SIMCONNECT_STDCALL* pfnClose)(HANDLE hSimConnect);
    HRESULT(SIMCONNECT_STDCALL* pfnAddToDataDefinition)(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                                        const char* DatumName, const char* UnitsName,
                                                        SIMCONNECT_DATATYPE DatumType, float fEpsilon, DWORD DatumID);
    HRESULT(SIMCONNECT_STDCALL* pfnSubscribeToSystemEvent)(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                                           const char* SystemEventName);
    HRESULT(SIMCONNECT_STDCALL* pfnRequestDataOnSimObject)(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                                           SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                                           SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_PERIOD Period,
                                                           SIMCONNECT_DATA_REQUEST_FLAG Flags, DWORD origin,
                                                           DWORD interval, DWORD limit);
    HRESULT(SIMCONNECT_STDCALL* pfnCallDispatch)(HANDLE hSimConnect, SimConnectDllDispatchProc pfcnDispatch,
                                                 void* pContext);
    // Null when the library has no such export (an older or a stand-in one): no traffic then.
    HRESULT(SIMCONNECT_STDCALL* pfnRequestDataOnSimObjectType)(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                                               SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                                               DWORD dwRadiusMeters, SIMCONNECT_SIMOBJECT_TYPE type);
};

// The library's calls: loaded on first use from dllPath (or, when empty, from the program's
// folder or the system folder) and kept for the life of the process. Null, with where it looked
// and why in error, when it cannot be loaded; a later call tries again.
const SimConnectDllCalls* LoadSimConnectDll(const std::string& dllPath, std::string& error);

// The report LastSimLibraryReport gives (SimEndpoint.h), as the loading and the session set it.
SimLibraryReport& SimLibraryReportState();
