// The stand-in library's calls in plain types, between its exports (StandinExports.cpp,
// which speaks Windows' types) and our session behind them (StandinSession.cpp, which speaks
// ours). Named apart from both, since the exports carry the public names our session has too.
#pragma once

#include <cstdint>

// The caller's dispatch callback, in the library's calling convention.
using StandinDispatchProc = void(__stdcall*)(void* pData, std::uint32_t cbData, void* pContext);

std::int32_t StandinOpen(void** phSimConnect, const char* szName, void* hWnd, std::uint32_t UserEventWin32,
                         void* hEventHandle, std::uint32_t ConfigIndex);
std::int32_t StandinClose(void* hSimConnect);
std::int32_t StandinAddToDataDefinition(void* hSimConnect, std::uint32_t DefineID, const char* DatumName,
                                        const char* UnitsName, std::uint32_t DatumType, float fEpsilon,
                                        std::uint32_t DatumID);
std::int32_t StandinSubscribeToSystemEvent(void* hSimConnect, std::uint32_t EventID, const char* SystemEventName);
std::int32_t StandinRequestDataOnSimObject(void* hSimConnect, std::uint32_t RequestID, std::uint32_t DefineID,
                                           std::uint32_t ObjectID, std::uint32_t Period, std::uint32_t Flags,
                                           std::uint32_t origin, std::uint32_t interval, std::uint32_t limit);
std::int32_t StandinRequestDataOnSimObjectType(void* hSimConnect, std::uint32_t RequestID, std::uint32_t DefineID,
                                               std::uint32_t dwRadiusMeters, std::uint32_t type);
std::int32_t StandinCallDispatch(void* hSimConnect, StandinDispatchProc pfcnDispatch, void* pContext);
