/*
 * Keeps one simulator session and turns its data blocks into the panel's sample. The constructor
 * opens the session and registers the variables; a flight start then triggers the request for one
 * block a second. Poll hands messages to OnSimMessage, which stores the block and flags in
 * module-level state. Refresh copies that block into the object and derives its fields, and
 * GetSample passes them on, so the calls belong in that order. The state is shared by the whole
 * process and has no lock.
 */
#include "simlink/SimLink.h"

#include "simlink/SimLinkState.h"

#include "platform/system/Clock.h"

#include <cstdio>
#include <cstring>

HANDLE g_hSimConnect = nullptr;
unsigned char g_bConnected = 0;
std::int32_t g_nQuit = 0;
// Describes the latest message only, while g_lastBlock keeps its values until another full block
// arrives.
unsigned char g_bHasData = 0;
SimDataBlock g_lastBlock{};
std::string g_strLinkStatus = kStatusNoSimulator;

namespace {

constexpr const char* kClientName = "Corvista v1.0";
constexpr SIMCONNECT_DATA_DEFINITION_ID kDefinition = 0;
constexpr SIMCONNECT_CLIENT_EVENT_ID kSimStartEvent = 0;
constexpr SIMCONNECT_DATA_REQUEST_ID kRequest = 0;

struct Variable {
    const char* name;
    const char* units;
};

// Data definition 0, in block order.
constexpr Variable kDefinitionVariables[] = {
    {"Plane Altitude", "feet"},
    {"Plane Latitude", "degrees"},
    {"Plane Longitude", "degrees"},
    {"Wiskey Compass Indication Degrees", "degrees"},
    {"Ground Altitude", "meters"},
    {"Ground Velocity", "knots"},
};

// Nothing is requested when the session opens, so no data flows until this event arrives.
void OnEvent(const SIMCONNECT_RECV_EVENT& event)
{
    if (event.uEventID != kSimStartEvent)
        return;
    // Every flight start asks again; the simulator drops requests when a flight is loaded.
    SimConnect_RequestDataOnSimObject(g_hSimConnect, kRequest, kDefinition, SIMCONNECT_OBJECT_ID_USER,
                                      SIMCONNECT_PERIOD_SECOND, SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT, 0, 1,
                                      0);
}

void OnObjectData(const SIMCONNECT_RECV* pData, DWORD cbData)
{
    // Set before the checks below, so the text changes even for a record that is then dropped.
    g_strLinkStatus = "Object data received";
    SIMCONNECT_RECV_SIMOBJECT_DATA header;
    // Copies only the part ahead of the data, which is all that the length check in OnSimMessage
    // has covered.
    std::memcpy(&header, pData, SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET);
    if (header.dwRequestID != kRequest)
        return;
    // A record too short for the six values is not a valid block: it neither sets the flag nor
    // replaces the last block.
    constexpr DWORD kDataOffset = SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET;
    if (cbData < kDataOffset + sizeof(SimDataBlock))
        return;
    g_bHasData = 1;
    std::memcpy(&g_lastBlock, reinterpret_cast<const unsigned char*>(pData) + kDataOffset, sizeof(SimDataBlock));
}

}  // namespace

// Only resets the variables; it does not close an open session, whose handle would be lost.
void SimLinkResetState()
{
    g_hSimConnect = nullptr;
    g_bConnected = 0;
    g_nQuit = 0;
    g_bHasData = 0;
    g_lastBlock = SimDataBlock{};
    g_strLinkStatus = kStatusNoSimulator;
}

void CALLBACK OnSimMessage(SIMCONNECT_RECV* pData, DWORD cbData, void* /*pContext*/)
{
    // Cleared for every message, so a block followed by an event leaves the flag at 0 although the
    // block is still stored.
    g_bHasData = 0;
    // A record shorter than the fixed part of its kind is ignored before any field is read.
    if (pData == nullptr || cbData < sizeof(SIMCONNECT_RECV))
        return;
    SIMCONNECT_RECV header;
    std::memcpy(&header, pData, sizeof header);

    switch (header.dwID) {
    case SIMCONNECT_RECV_ID_QUIT:
        // Stays set until SimLinkResetState, and from then on Poll returns at once.
        g_nQuit = 1;
        break;
    case SIMCONNECT_RECV_ID_EVENT:
        if (cbData >= sizeof(SIMCONNECT_RECV_EVENT)) {
            SIMCONNECT_RECV_EVENT event;
            std::memcpy(&event, pData, sizeof event);
            OnEvent(event);
        }
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
        if (cbData >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET)
            OnObjectData(pData, cbData);
        break;
    default: {
        char text[128] = {};
        std::snprintf(text, sizeof text, "Received:%d  (re)Load a flight and WAIT ...",
                      static_cast<int>(static_cast<std::int32_t>(header.dwID)));
        g_strLinkStatus = text;
        break;
    }
    }
}

bool SimLinkHasData()
{
    return g_bHasData != 0;
}

void SimLinkCopyLastBlock(SimDataBlock& block)
{
    std::memcpy(&block, &g_lastBlock, sizeof block);
}

const char* SimLinkStatusText()
{
    return g_strLinkStatus.c_str();
}

CSimLink::CSimLink()
    : m_nLatDeg(0), m_nLonDeg(0), m_fLatMin(0), m_fLonMin(0), m_fSpeedFps(0), m_nAltFt(0), m_dHeading(0),
      m_nGroundAltFt(0), m_nSpeedKt(0), m_bConnected(false)
{
    Open();
    m_bConnected = g_bConnected != 0;
}

CSimLink::~CSimLink()
{
    Close();
}

void CSimLink::Open()
{
    HRESULT hr = SimConnect_Open(&g_hSimConnect, kClientName, nullptr, 0, nullptr, 0);
    if (hr < 0) {
        g_bConnected = 0;
        return;
    }
    g_strLinkStatus = "Connected to Flight Simulator!";
    // The order fixes the layout of the data that arrives, so it must match the fields of
    // SimDataBlock, each a 64-bit float.
    for (const Variable& variable : kDefinitionVariables)
        SimConnect_AddToDataDefinition(g_hSimConnect, kDefinition, variable.name, variable.units,
                                       SIMCONNECT_DATATYPE_FLOAT64, 0.0f, SIMCONNECT_UNUSED);
    SimConnect_SubscribeToSystemEvent(g_hSimConnect, kSimStartEvent, "SimStart");
    g_bConnected = 1;
}

void CSimLink::Close()
{
    // Makes closing harmless when opening failed or the session is already closed.
    if (g_bConnected != 1)
        return;
    SimConnect_Close(g_hSimConnect);
    g_bConnected = 0;
}

void CSimLink::Poll()
{
    if (g_nQuit != 0)
        return;
    SimConnect_CallDispatch(g_hSimConnect, OnSimMessage, nullptr);
    Sleep(1);
}

void CSimLink::Refresh()
{
    // Has to come first, as each derivation reads m_block. Before the first block arrives the
    // values all come out as zero.
    SimLinkCopyLastBlock(m_block);
    DeriveLatitude();
    DeriveLongitude();
    DeriveAltitude();
    DeriveHeading();
    DeriveGroundAltitude();
    DeriveGroundSpeed();
}

void CSimLink::DeriveLatitude()
{
    m_nLatDeg = WholeInt32(m_block.latitude);
    // Uses the whole degrees just set, so the minutes keep the sign: -33.75 gives -33 and -45,
    // which DecimalDegrees joins to -33.75 again.
    m_fLatMin = ToFloat32((m_block.latitude - m_nLatDeg) * 60.0);
}

void CSimLink::DeriveLongitude()
{
    m_nLonDeg = WholeInt32(m_block.longitude);
    m_fLonMin = ToFloat32((m_block.longitude - m_nLonDeg) * 60.0);
}

void CSimLink::DeriveAltitude()
{
    m_nAltFt = WholeInt32(m_block.altitude);
}

void CSimLink::DeriveHeading()
{
    m_dHeading = m_block.heading;
}

void CSimLink::DeriveGroundAltitude()
{
    // Metres become feet before the fraction is dropped: 100 m is 328.084, stored as 328.
    m_nGroundAltFt = WholeInt32(m_block.groundAltitude * 3.28084);
}

void CSimLink::DeriveGroundSpeed()
{
    // A speed of 120.9 knots is stored as 120, which gives 120 * 6077 / 3600, about 202.57 feet
    // per second.
    m_nSpeedKt = WholeInt32(m_block.groundVelocity);
    // Whole knots first: the fraction of a knot is dropped before the conversion.
    m_fSpeedFps = ToFloat32(m_nSpeedKt * 6077.0 / 3600.0);
}

void CSimLink::GetSample(AircraftSample& sample) const
{
    sample.latDeg = m_nLatDeg;
    sample.latMin = m_fLatMin;
    sample.lonDeg = m_nLonDeg;
    sample.lonMin = m_fLonMin;
    sample.altFt = m_nAltFt;
    sample.groundAltFt = m_nGroundAltFt;
    // The heading keeps its fraction in the object and loses it only here: 359.9 becomes 359.
    sample.heading = WholeInt32(m_dHeading);
    sample.speedFps = m_fSpeedFps;
}
