// Test fixture for the client library and the simulator link: a simulator endpoint whose answers
// the test scripts (open result, flight starts, what each transmission carries) and that counts
// what it was asked, plus a scope that installs it with a virtual clock and captures the
// library's calls, diagnostics and dispatched records.
#pragma once

#include "platform/simconnect/SimConnect.h"
#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the scripted endpoint answers, and what it was asked. Shared between the test and the
// endpoint, so it outlives the session that owns the endpoint.
struct SimScript {
    bool openSucceeds = true;
    std::string openWhy = "scripted refusal";
    // Flight starts the next Advance reports (then back to 0).
    int startsAtNextAdvance = 0;
    SimEndpoint::Frame frame = SimEndpoint::Frame::Values;
    // The values of a transmission; by default altitude carries the transmission time and
    // latitude the request time, so a test reads the schedule off the blocks.
    std::function<SimValues(std::int64_t nowMs, std::int64_t requestMs)> values =
        [](std::int64_t nowMs, std::int64_t requestMs) {
            SimValues v;
            v[SimVar::Altitude] = static_cast<double>(nowMs);
            v[SimVar::Latitude] = static_cast<double>(requestMs);
            return v;
        };

    int created = 0;
    int destroyed = 0;
    int opens = 0;
    int closes = 0;
    int advances = 0;
    std::vector<std::int64_t> transmitMs;

    int Calls() const { return opens + closes + advances + static_cast<int>(transmitMs.size()); }
};

class CScriptedEndpoint final : public SimEndpoint {
public:
    explicit CScriptedEndpoint(std::shared_ptr<SimScript> script) : m_pScript(std::move(script))
    {
        ++m_pScript->created;
    }
    ~CScriptedEndpoint() override { ++m_pScript->destroyed; }

    bool Open(std::int64_t, std::string& why) override
    {
        ++m_pScript->opens;
        if (!m_pScript->openSucceeds)
            why = m_pScript->openWhy;
        return m_pScript->openSucceeds;
    }
    void Close() override { ++m_pScript->closes; }
    int Advance(std::int64_t) override
    {
        ++m_pScript->advances;
        int starts = m_pScript->startsAtNextAdvance;
        m_pScript->startsAtNextAdvance = 0;
        return starts;
    }
    Frame Transmit(std::int64_t nowMs, std::int64_t requestMs, SimValues& out) override
    {
        m_pScript->transmitMs.push_back(nowMs);
        if (m_pScript->frame == Frame::Values)
            out = m_pScript->values(nowMs, requestMs);
        return m_pScript->frame;
    }
    std::string Describe() const override { return "scripted endpoint"; }

private:
    std::shared_ptr<SimScript> m_pScript;
};

// One record as a dispatch handed it over.
struct CapturedRecord {
    DWORD cbData = 0;
    bool aligned = false;  // the record's address suits its 8-byte fields
    std::vector<unsigned char> bytes;

    DWORD Id() const { return Field(8); }
    // The 32-bit field at byte offset.
    DWORD Field(std::size_t offset) const
    {
        DWORD value = 0;
        if (offset + sizeof value <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    // The index-th double of a data record's data area (byte 40 on).
    double Value(std::size_t index) const
    {
        double value = 0;
        std::size_t offset = 40 + index * sizeof value;
        if (offset + sizeof value <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
};

inline void CALLBACK CaptureRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    auto* records = static_cast<std::vector<CapturedRecord>*>(pContext);
    CapturedRecord record;
    record.cbData = cbData;
    record.aligned = reinterpret_cast<std::uintptr_t>(pData) % alignof(double) == 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pData);
    record.bytes.assign(bytes, bytes + cbData);
    records->push_back(std::move(record));
}

// For the length of a test: a virtual clock, scripted endpoints for every SimConnect_Open, and
// the library's calls and diagnostics written down. Everything goes back to the defaults after.
class ScriptedSimulator {
public:
    ScriptedSimulator() : m_scopedClock(m_clock)
    {
        SetSimEndpointFactory([script = m_pScript] { return std::make_unique<CScriptedEndpoint>(script); });
        SetSimCallObserver([this](const std::string& call) { m_calls.push_back(call); });
        SetSimDiagnostics([this](const std::string& message) { m_diagnostics.push_back(message); });
    }
    ~ScriptedSimulator()
    {
        SetSimEndpointFactory(nullptr);
        SetSimCallObserver(nullptr);
        SetSimDiagnostics(nullptr);
        SetSimBlockTap(nullptr);
    }
    ScriptedSimulator(const ScriptedSimulator&) = delete;
    ScriptedSimulator& operator=(const ScriptedSimulator&) = delete;

    SimScript& Script() { return *m_pScript; }
    VirtualClock& Clock() { return m_clock; }
    std::vector<std::string>& Calls() { return m_calls; }
    std::vector<std::string>& Diagnostics() { return m_diagnostics; }

    // Dispatches once and returns what was handed over.
    std::vector<CapturedRecord> Dispatch(HANDLE hSimConnect)
    {
        std::vector<CapturedRecord> records;
        SimConnect_CallDispatch(hSimConnect, CaptureRecord, &records);
        return records;
    }

private:
    VirtualClock m_clock;
    ScopedClock m_scopedClock;
    std::shared_ptr<SimScript> m_pScript = std::make_shared<SimScript>();
    std::vector<std::string> m_calls;
    std::vector<std::string> m_diagnostics;
};
