// The simulator link: one session with the simulator through our client library, the status
// text the panel shows, and the derivation of the panel's sample from the last data block.
// Messages arrive only inside CSimLink::Poll, on the calling thread.
#pragma once

#include "simlink/Records.h"

#include "platform/simconnect/SimConnect.h"

#include <cstdint>

class CSimLink {
public:
    // Zeroes the derived values and opens the session; m_bConnected tells the outcome.
    CSimLink();
    // Closes the session if it is open.
    virtual ~CSimLink();

    CSimLink(const CSimLink&) = delete;
    CSimLink& operator=(const CSimLink&) = delete;

    // One dispatch of the pending simulator messages, then a 1 ms sleep; after the simulator
    // has quit, neither.
    void Poll();
    // Copies the last block received into m_block and derives fields 1 to 9 from it.
    void Refresh();
    // Copies the derived values into the panel's sample.
    void GetSample(AircraftSample& sample) const;

    std::int32_t m_nLatDeg;
    std::int32_t m_nLonDeg;
    float m_fLatMin;
    float m_fLonMin;
    float m_fSpeedFps;
    std::int32_t m_nAltFt;
    double m_dHeading;
    std::int32_t m_nGroundAltFt;
    std::int32_t m_nSpeedKt;
    bool m_bConnected;
    SimDataBlock m_block;

private:
    void Open();
    void Close();
    void DeriveLatitude();
    void DeriveLongitude();
    void DeriveAltitude();
    void DeriveHeading();
    void DeriveGroundAltitude();
    void DeriveGroundSpeed();
};

// The dispatch callback: stores blocks of request 0, answers "SimStart", sets the status text.
void CALLBACK OnSimMessage(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext);

// Whether the last message handed to the callback was a data block for request 0.
bool SimLinkHasData();
// Copies the last block received for request 0 (all zero before the first).
void SimLinkCopyLastBlock(SimDataBlock& block);
// The status text; never null, valid until the text next changes.
const char* SimLinkStatusText();
