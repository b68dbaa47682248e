// The stand-in SimConnect.dll's session: our own client library (SimConnect.cpp) over the demo
// flight, or over whatever VANTREL_STANDIN_SIM names. That variable is a test hook: it takes a
// --sim choice such as replay:C:\flights\a.csv, read at every open.
#include "tests/windows/standin/StandinCalls.h"

#include "platform/simconnect/SimConnect.h"
#include "platform/simconnect/SimEndpoint.h"

#include <cstdlib>
#include <string>

namespace {

// What a dispatch hands to the caller's callback.
struct Relay {
    // Kept apart from the context because the client library passes its callback a single pointer,
    // and both the caller's function and the caller's own context have to travel through it.
    StandinDispatchProc pfcnDispatch;
    void* pContext;
};

// Bridges two callback types: the client library calls with a typed record and a Relay as context,
// and the caller's function gets the same record pointer and size, untyped, with its own context
// in place of the Relay.
void CALLBACK RelayRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    const Relay* pRelay = static_cast<const Relay*>(pContext);
    pRelay->pfcnDispatch(pData, cbData, pRelay->pContext);
}

}  // namespace

std::int32_t StandinOpen(void** phSimConnect, const char* szName, void* hWnd, std::uint32_t UserEventWin32,
                         void* hEventHandle, std::uint32_t ConfigIndex)
{
    // An unset variable and one set to nothing both give the demo flight, so a program that knows
    // nothing of the hook still gets a session.
    const char* pszChoice = std::getenv("VANTREL_STANDIN_SIM");
    std::string choice = pszChoice != nullptr && pszChoice[0] != '\0' ? pszChoice : "demo";
    std::string error;
    // This library cannot stand behind itself.
    if (choice.rfind("simconnect", 0) == 0 || !SelectSimEndpoint(choice, error)) {
        // The error text is empty when the prefix test alone refused the choice, since
        // SelectSimEndpoint is then not called; the list of accepted forms fills in for it.
        SimDiagnostic("stand-in SimConnect.dll: VANTREL_STANDIN_SIM=" + choice + ": " +
                      (error.empty() ? "expected demo, replay:FILE or flightgear[:PORT]" : error));
        // The caller's handle is cleared on failure so that it does not keep an older value, but
        // only if the caller gave somewhere to write it.
        if (phSimConnect != nullptr)
            *phSimConnect = nullptr;
        return E_FAIL;
    }
    return SimConnect_Open(phSimConnect, szName, static_cast<HWND>(hWnd), UserEventWin32, hEventHandle, ConfigIndex);
}

std::int32_t StandinClose(void* hSimConnect)
{
    return SimConnect_Close(hSimConnect);
}

std::int32_t StandinAddToDataDefinition(void* hSimConnect, std::uint32_t DefineID, const char* DatumName,
                                        const char* UnitsName, std::uint32_t DatumType, float fEpsilon,
                                        std::uint32_t DatumID)
{
    // The calls header carries enums as plain 32-bit numbers to stay free of both sides' types;
    // here the number becomes the enum our library's signature asks for, with its value unchanged.
    return SimConnect_AddToDataDefinition(hSimConnect, DefineID, DatumName, UnitsName,
                                          static_cast<SIMCONNECT_DATATYPE>(DatumType), fEpsilon, DatumID);
}

std::int32_t StandinSubscribeToSystemEvent(void* hSimConnect, std::uint32_t EventID, const char* SystemEventName)
{
    return SimConnect_SubscribeToSystemEvent(hSimConnect, EventID, SystemEventName);
}

std::int32_t StandinRequestDataOnSimObject(void* hSimConnect, std::uint32_t RequestID, std::uint32_t DefineID,
                                           std::uint32_t ObjectID, std::uint32_t Period, std::uint32_t Flags,
                                           std::uint32_t origin, std::uint32_t interval, std::uint32_t limit)
{
    return SimConnect_RequestDataOnSimObject(hSimConnect, RequestID, DefineID, ObjectID,
                                             static_cast<SIMCONNECT_PERIOD>(Period), Flags, origin, interval, limit);
}

std::int32_t StandinRequestDataOnSimObjectType(void* hSimConnect, std::uint32_t RequestID, std::uint32_t DefineID,
                                               std::uint32_t dwRadiusMeters, std::uint32_t type)
{
    return SimConnect_RequestDataOnSimObjectType(hSimConnect, RequestID, DefineID, dwRadiusMeters,
                                                 static_cast<SIMCONNECT_SIMOBJECT_TYPE>(type));
}

std::int32_t StandinCallDispatch(void* hSimConnect, StandinDispatchProc pfcnDispatch, void* pContext)
{
    // Refused here because RelayRecord calls the pointer without testing it.
    if (pfcnDispatch == nullptr)
        return E_FAIL;
    // Lives on this stack frame, so RelayRecord may use it only while SimConnect_CallDispatch is
    // running; each dispatch builds its own.
    Relay relay{pfcnDispatch, pContext};
    return SimConnect_CallDispatch(hSimConnect, RelayRecord, &relay);
}
