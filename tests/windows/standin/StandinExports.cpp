// The stand-in SimConnect.dll's exports: the simulator client library's six calls and its by-type
// request under their public names, with C linkage and the stdcall convention, as a program that
// loads the real library calls them. Each passes straight on to the session behind
// (StandinSession.cpp). Built with VANTREL_STANDIN_WITHOUT_BYTYPE it lacks the by-type request,
// as an older library does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tests/windows/standin/StandinCalls.h"

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

// The simulator client library's callback type, with the handle and record as untyped pointers.
using DispatchProcExport = void(__stdcall*)(void* pData, DWORD cbData, void* pContext);

STANDIN_EXPORT HRESULT __stdcall SimConnect_Open(HANDLE* phSimConnect, LPCSTR szName, HWND hWnd, DWORD UserEventWin32,
                                                 HANDLE hEventHandle, DWORD ConfigIndex)
{
    return StandinOpen(phSimConnect, szName, hWnd, UserEventWin32, hEventHandle, ConfigIndex);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_Close(HANDLE hSimConnect)
{
    return StandinClose(hSimConnect);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_AddToDataDefinition(HANDLE hSimConnect, DWORD DefineID, LPCSTR DatumName,
                                                                LPCSTR UnitsName, DWORD DatumType, float fEpsilon,
                                                                DWORD DatumID)
{
    return StandinAddToDataDefinition(hSimConnect, DefineID, DatumName, UnitsName, DatumType, fEpsilon, DatumID);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, DWORD EventID,
                                                                   LPCSTR SystemEventName)
{
    return StandinSubscribeToSystemEvent(hSimConnect, EventID, SystemEventName);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, DWORD RequestID, DWORD DefineID,
                                                                   DWORD ObjectID, DWORD Period, DWORD Flags,
                                                                   DWORD origin, DWORD interval, DWORD limit)
{
    return StandinRequestDataOnSimObject(hSimConnect, RequestID, DefineID, ObjectID, Period, Flags, origin, interval,
                                         limit);
}

#ifndef VANTREL_STANDIN_WITHOUT_BYTYPE
STANDIN_EXPORT HRESULT __stdcall SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, DWORD RequestID,
                                                                       DWORD DefineID, DWORD dwRadiusMeters, DWORD type)
{
    return StandinRequestDataOnSimObjectType(hSimConnect, RequestID, DefineID, dwRadiusMeters, type);
}
#endif

STANDIN_EXPORT HRESULT __stdcall SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProcExport pfcnDispatch,
                                                         void* pContext)
{
    return StandinCallDispatch(hSimConnect, reinterpret_cast<StandinDispatchProc>(pfcnDispatch), pContext);
}
