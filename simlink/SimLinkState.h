// The simulator link's module-level state, one instance per process. The link reads and writes
// it; tests look at it and put it back to its program-start values between cases.
#pragma once

#include "simlink/Records.h"

#include "platform/simconnect/SimConnect.h"

#include <cstdint>
#include <string>

extern HANDLE g_hSimConnect;
extern unsigned char g_bConnected;
extern std::int32_t g_nQuit;
extern unsigned char g_bHasData;
extern SimDataBlock g_lastBlock;
extern std::string g_strLinkStatus;

// The status text shown until a session opens.
inline constexpr const char* kStatusNoSimulator = "Exit and Load FSX first !!!";

// Back to program start: no session, no data, no quit, the start-up status text.
void SimLinkResetState();
