// Our client library's session: the six calls and the by-type request, the records they queue and
// the data requests they keep, over the endpoint SimConnect_Open connects to. Time comes from ActiveClock(), so tests
// drive a whole flight with a virtual clock. No thread of its own: everything happens in a call.
// With --sim simconnect a session forwards every call to the simulator's own library instead, and
// asks that library for the traffic around while a traffic tap listens.
#include "platform/simconnect/SimConnect.h"

#include "platform/simconnect/SessionHooks.h"
#include "platform/simconnect/SimConnectDll.h"
#include "platform/simconnect/SimEndpoint.h"
#include "platform/simconnect/TrafficAnswer.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The record format version this library writes into every header.
constexpr DWORD kRecordVersion = 1;

// How many records may wait for a dispatch. Data blocks never pile up (they are made only when a
// dispatch runs, at most one per request, and handed over by that dispatch), so only a caller
// that makes many refused calls between two dispatches reaches the bound; records beyond it are
// dropped, and the user is told once.
constexpr std::size_t kMaxPendingRecords = 64;

constexpr std::int64_t kSecondMs = 1000;

// The event id under which a session of the simulator's own library subscribes to its "Pause"
// event for the block tap; its records go to no caller. Far above the small ids callers use.
constexpr SIMCONNECT_CLIENT_EVENT_ID kOwnPauseEventId = 0x7F000001;

// The widest radius a by-type request may ask for, as in the simulator's own library.
constexpr DWORD kMaxRadiusM = 200000;

// Traffic through the simulator's own library: the aircraft within this radius of the user's,
// asked for again this often (a by-type request is answered once), under a definition and request
// id of our own, far above the small ones the panel uses.
constexpr DWORD kTrafficRadiusM = 100000;
constexpr std::int64_t kTrafficEveryMs = 2000;
constexpr SIMCONNECT_DATA_DEFINITION_ID kTrafficDefineId = 0x56540001;
constexpr SIMCONNECT_DATA_REQUEST_ID kTrafficRequestId = 0x56540001;

// Where a data record's values start (the header and seven fields): byte 40, the same place as
// in the simulator's own library. sizeof the record type would count dwData itself.
constexpr std::size_t kDataOffset = sizeof(SIMCONNECT_RECV) + 7 * sizeof(DWORD);
static_assert(kDataOffset + sizeof(DWORD) == sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA));

static_assert(alignof(std::max_align_t) >= alignof(double),
              "record buffers from new[] must be aligned for the doubles they carry");

// One record waiting for a dispatch, in a buffer that new[] aligns for any field of it.
struct PendingRecord {
    std::unique_ptr<std::byte[]> bytes;
    DWORD size = 0;
    bool isQuit = false;
    // For the block tap: set when the definition is exactly the six variables in block order.
    bool tapped = false;
    std::int64_t msSinceRequest = 0;
    std::int64_t requestClockMs = 0;
    SimValues values;
    SimBlockState state;

    SIMCONNECT_RECV* Record() const { return reinterpret_cast<SIMCONNECT_RECV*>(bytes.get()); }
};

// A record of a fixed-size kind, with its header filled in.
template <class T>
PendingRecord MakeRecord(T fixed, SIMCONNECT_RECV_ID id)
{
    fixed.dwSize = sizeof(T);
    fixed.dwVersion = kRecordVersion;
    fixed.dwID = id;
    PendingRecord record;
    record.size = sizeof(T);
    record.bytes = std::make_unique<std::byte[]>(sizeof(T));
    std::memcpy(record.bytes.get(), &fixed, sizeof(T));
    return record;
}

struct DataRequest {
    SIMCONNECT_DATA_DEFINITION_ID defineId = 0;
    SIMCONNECT_OBJECT_ID objectId = 0;
    SIMCONNECT_PERIOD period = SIMCONNECT_PERIOD_NEVER;
    std::int64_t stepMs = 0;        // SECOND: time between two transmissions
    std::int64_t requestMs = 0;     // when the request was made
    std::int64_t lastTakenMs = -1;  // ValuesTakenMs of the last block sent, as the endpoint said
    std::int64_t lastBlockMs = -1;  // the time the last block sent carries
    std::int64_t nextDueMs = 0;     // SECOND and ONCE: when the next transmission falls due
    std::int64_t framesToSkip = 0;  // frame periods: dispatches to let pass before the next one
    std::int64_t interval = 0;
    DWORD limit = 0;                // 0: no limit
    DWORD sent = 0;
};

// One variable of a definition as a by-type answer carries it.
struct TrafficDatum {
    TrafficVar var;
    DWORD bytes;  // 8 for a float, the field's size for text
};

struct ByTypeRequest {
    SIMCONNECT_DATA_REQUEST_ID requestId = 0;
    SIMCONNECT_DATA_DEFINITION_ID defineId = 0;
    DWORD radiusM = 0;
    SIMCONNECT_SIMOBJECT_TYPE type = SIMCONNECT_SIMOBJECT_TYPE_USER;
};

struct Session {
    std::unique_ptr<SimEndpoint> endpoint;
    std::map<SIMCONNECT_DATA_DEFINITION_ID, std::vector<SimVar>> definitions;
    // The same definitions as the traffic's variables: a definition with a variable not known of
    // other aircraft is never answered by type, one with a variable not known of the user's
    // aircraft never for the user.
    std::map<SIMCONNECT_DATA_DEFINITION_ID, std::vector<TrafficDatum>> trafficDefinitions;
    std::set<SIMCONNECT_DATA_DEFINITION_ID> notForTraffic;
    std::set<SIMCONNECT_DATA_DEFINITION_ID> notForUser;
    // By-type requests wait for the next dispatch, answered from the endpoint's last report.
    std::vector<ByTypeRequest> byType;
    bool wantsTraffic = false;
    TrafficReport traffic;
    // Where the user's aircraft was at its last block, for the radius; NaN before one.
    double userLatDeg = NAN;
    double userLonDeg = NAN;
    std::vector<SIMCONNECT_CLIENT_EVENT_ID> simStartEvents;
    // "Pause" subscribers: an event with dwData 1 when the endpoint's values turn paused, 0 when
    // they go on, as the simulator's own library tells its pause.
    std::vector<SIMCONNECT_CLIENT_EVENT_ID> pauseEvents;
    bool paused = false;  // as last told (for a session of the simulator's library: as it told)
    std::map<SIMCONNECT_DATA_REQUEST_ID, DataRequest> requests;
    std::deque<PendingRecord> pending;
    DWORD lastSendId = 0;
    bool quit = false;    // the endpoint's flight ended; the quit record is queued
    bool closed = false;  // SimConnect_Close ran, perhaps from inside a dispatch
    bool warnedFull = false;
    std::uint32_t flight = 0;  // flights the endpoint started, for the block tap

    // A session of the simulator's own library (no endpoint): every call goes to pDll with
    // hDll. definitions and requests then only follow the calls, for the block tap; a
    // definition with a variable we do not know is never tapped.
    const SimConnectDllCalls* pDll = nullptr;
    HANDLE hDll = nullptr;
    std::vector<SIMCONNECT_DATA_DEFINITION_ID> foreignDefinitions;
    // Its traffic: the library's answers to our by-type request, kept from the caller.
    CTrafficAnswer trafficAnswer{kTrafficRequestId, kTrafficDefineId};
    bool trafficDefined = false;
    std::int64_t nextTrafficMs = 0;
};

// Open sessions by handle value. Handles are never reused, so a stale one stays invalid.
struct SessionTable {
    std::map<std::uintptr_t, std::shared_ptr<Session>> sessions;
    std::uintptr_t nextHandle = 1;
};

SessionTable& Sessions()
{
    static SessionTable s_table;
    return s_table;
}

std::shared_ptr<Session> FindSession(HANDLE hSimConnect)
{
    auto& sessions = Sessions().sessions;
    auto it = sessions.find(reinterpret_cast<std::uintptr_t>(hSimConnect));
    return it == sessions.end() ? nullptr : it->second;
}

// Files a new session under a new handle.
HANDLE AddSession(std::shared_ptr<Session> session)
{
    SessionTable& table = Sessions();
    std::uintptr_t handle = table.nextHandle++;
    table.sessions[handle] = std::move(session);
    return reinterpret_cast<HANDLE>(handle);
}

std::string TextOrNull(const char* text)
{
    return text ? std::string(text) : std::string("(null)");
}

void Enqueue(Session& session, PendingRecord record)
{
    // The quit record is the last one a session ever queues; it always gets in.
    if (session.pending.size() >= kMaxPendingRecords && !record.isQuit) {
        if (!session.warnedFull) {
            session.warnedFull = true;
            SimDiagnostic("simulator session: more than " + std::to_string(kMaxPendingRecords) +
                          " records waiting for a dispatch; later ones are dropped");
        }
        return;
    }
    session.pending.push_back(std::move(record));
}

void QueueException(Session& session, SIMCONNECT_EXCEPTION exception, DWORD argumentIndex)
{
    SIMCONNECT_RECV_EXCEPTION fixed{};
    fixed.dwException = exception;
    fixed.dwSendID = session.lastSendId;
    fixed.dwIndex = argumentIndex;
    Enqueue(session, MakeRecord(fixed, SIMCONNECT_RECV_ID_EXCEPTION));
}

bool IsBlockDefinition(const std::vector<SimVar>& vars)
{
    if (vars.size() != static_cast<std::size_t>(kSimVarCount))
        return false;
    for (int i = 0; i < kSimVarCount; ++i) {
        if (vars[static_cast<std::size_t>(i)] != static_cast<SimVar>(i))
            return false;
    }
    return true;
}

void QueueData(Session& session, SIMCONNECT_DATA_REQUEST_ID requestId, const DataRequest& request,
               std::int64_t takenMs, const SimValues& values, const SimBlockState& state)
{
    const std::vector<SimVar>& vars = session.definitions[request.defineId];
    SIMCONNECT_RECV_SIMOBJECT_DATA fixed{};
    fixed.dwSize = static_cast<DWORD>(kDataOffset + vars.size() * sizeof(double));
    fixed.dwVersion = kRecordVersion;
    fixed.dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    fixed.dwRequestID = requestId;
    fixed.dwObjectID = request.objectId;
    fixed.dwDefineID = request.defineId;
    fixed.dwFlags = 0;
    fixed.dwentrynumber = 1;
    fixed.dwoutof = 1;
    fixed.dwDefineCount = static_cast<DWORD>(vars.size());

    PendingRecord record;
    record.size = fixed.dwSize;
    record.bytes = std::make_unique<std::byte[]>(record.size);
    std::memcpy(record.bytes.get(), &fixed, kDataOffset);
    for (std::size_t i = 0; i < vars.size(); ++i) {
        double value = values[vars[i]];
        std::memcpy(record.bytes.get() + kDataOffset + i * sizeof(double), &value, sizeof value);
    }
    record.tapped = IsBlockDefinition(vars);
    record.msSinceRequest = takenMs - request.requestMs;
    record.state = state;
    record.requestClockMs = request.requestMs;
    record.values = values;
    Enqueue(session, std::move(record));
}

// The great-circle distance in metres between two positions.
double DistanceM(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    constexpr double kEarthRadiusM = 6371008.8;
    const double dLat = (lat2Deg - lat1Deg) * kRad;
    const double dLon = (lon2Deg - lon1Deg) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1Deg * kRad) * std::cos(lat2Deg * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

// Answers a by-type request from the endpoint's last traffic report: a record per aircraft in
// use within the radius of the user's aircraft (all of them before its first block), none for
// an endpoint without traffic or a type other than aircraft. Our object ids are the endpoint's
// aircraft ids; 0 is the user's.
void QueueByType(Session& session, const ByTypeRequest& request)
{
    if (request.type != SIMCONNECT_SIMOBJECT_TYPE_ALL && request.type != SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT)
        return;
    const std::vector<TrafficDatum>& layout = session.trafficDefinitions[request.defineId];
    std::vector<const TrafficRecord*> found;
    for (const TrafficRecord& aircraft : session.traffic.aircraft) {
        if (!aircraft.bValid || aircraft.id <= static_cast<std::int64_t>(SIMCONNECT_OBJECT_ID_USER) ||
            aircraft.id > static_cast<std::int64_t>(0xFFFFFFFFu))
            continue;
        if (!std::isnan(session.userLatDeg) &&
            !(DistanceM(session.userLatDeg, session.userLonDeg, aircraft.latDeg, aircraft.lonDeg) <= request.radiusM))
            continue;
        found.push_back(&aircraft);
    }
    std::size_t dataBytes = 0;
    for (const TrafficDatum& datum : layout)
        dataBytes += datum.bytes;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const TrafficRecord& aircraft = *found[i];
        SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE fixed{};
        fixed.dwSize = static_cast<DWORD>(kDataOffset + dataBytes);
        fixed.dwVersion = kRecordVersion;
        fixed.dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE;
        fixed.dwRequestID = request.requestId;
        fixed.dwObjectID = static_cast<SIMCONNECT_OBJECT_ID>(aircraft.id);
        fixed.dwDefineID = request.defineId;
        fixed.dwentrynumber = static_cast<DWORD>(i + 1);
        fixed.dwoutof = static_cast<DWORD>(found.size());
        fixed.dwDefineCount = static_cast<DWORD>(layout.size());

        PendingRecord record;
        record.size = fixed.dwSize;
        record.bytes = std::make_unique<std::byte[]>(record.size);
        std::memcpy(record.bytes.get(), &fixed, kDataOffset);
        std::byte* pField = record.bytes.get() + kDataOffset;
        for (const TrafficDatum& datum : layout) {
            double value = 0;
            switch (datum.var) {
            case TrafficVar::AtcId: {
                // NUL-padded, and cut to leave room for one NUL, as the simulator fills its fields.
                const std::size_t n = std::min<std::size_t>(aircraft.callsign.size(), datum.bytes - 1);
                std::memcpy(pField, aircraft.callsign.data(), n);
                pField += datum.bytes;
                continue;
            }
            case TrafficVar::Latitude: value = aircraft.latDeg; break;
            case TrafficVar::Longitude: value = aircraft.lonDeg; break;
            case TrafficVar::Altitude: value = aircraft.altFt; break;
            case TrafficVar::TrueHeading: value = aircraft.headingDeg; break;
            case TrafficVar::GroundVelocity:
                value = std::isnan(aircraft.groundSpeedKt) ? aircraft.airspeedKt : aircraft.groundSpeedKt;
                break;
            }
            std::memcpy(pField, &value, sizeof value);
            pField += sizeof value;
        }
        // Past the bound: like data blocks, an answer is made in a dispatch and handed over by
        // it, so answers never pile up, and the endpoint's own limit bounds one.
        session.pending.push_back(std::move(record));
    }
}

void QueueQuit(Session& session)
{
    PendingRecord record = MakeRecord(SIMCONNECT_RECV_QUIT{}, SIMCONNECT_RECV_ID_QUIT);
    record.isQuit = true;
    Enqueue(session, std::move(record));
    session.quit = true;
    session.requests.clear();
}

// When a request's next transmission falls due at nowMs or before: the due moment, and the
// schedule moved on past it. A request late by several periods gets one transmission, the
// newest, and its next one after nowMs.
bool TakeDue(DataRequest& request, std::int64_t nowMs, std::int64_t& dueMs)
{
    switch (request.period) {
    case SIMCONNECT_PERIOD_SECOND: {
        if (request.nextDueMs > nowMs)
            return false;
        std::int64_t periodsLate = (nowMs - request.nextDueMs) / request.stepMs;
        dueMs = request.nextDueMs + periodsLate * request.stepMs;
        request.nextDueMs = dueMs + request.stepMs;
        return true;
    }
    case SIMCONNECT_PERIOD_ONCE:
        dueMs = request.nextDueMs;
        return true;
    case SIMCONNECT_PERIOD_VISUAL_FRAME:
    case SIMCONNECT_PERIOD_SIM_FRAME:
        // We have no frames of our own: every dispatch counts as one.
        if (request.framesToSkip > 0) {
            --request.framesToSkip;
            return false;
        }
        request.framesToSkip = request.interval;
        dueMs = nowMs;
        return true;
    case SIMCONNECT_PERIOD_NEVER:
        break;
    }
    return false;
}

// Brings the session up to nowMs: flight starts become events, due transmissions become blocks.
void Generate(Session& session, std::int64_t nowMs)
{
    int starts = session.endpoint->Advance(nowMs);
    if (SimTrafficTapInstalled() || session.wantsTraffic) {
        TrafficReport traffic;
        if (session.endpoint->TakeTraffic(traffic)) {
            TapSimTraffic(traffic);
            if (session.wantsTraffic)
                session.traffic = std::move(traffic);
        }
    }
    starts = std::clamp(starts, 0, static_cast<int>(kMaxPendingRecords));
    session.flight += static_cast<std::uint32_t>(starts);
    for (int i = 0; i < starts; ++i) {
        for (SIMCONNECT_CLIENT_EVENT_ID eventId : session.simStartEvents) {
            SIMCONNECT_RECV_EVENT fixed{};
            fixed.uGroupID = SIMCONNECT_UNUSED;
            fixed.uEventID = eventId;
            fixed.dwData = 0;
            Enqueue(session, MakeRecord(fixed, SIMCONNECT_RECV_ID_EVENT));
        }
    }
    // A flight's start hands its first values over right behind its event. A caller's record
    // handler may take every record for the end of the data it had (the simulator link clears
    // its data flag on each one): a standing request that falls due only later would leave it
    // without a block until the next dispatch, after the request it makes on the event.
    if (starts > 0) {
        for (auto& entry : session.requests) {
            DataRequest& request = entry.second;
            request.nextDueMs = std::min(request.nextDueMs, nowMs);
            request.framesToSkip = 0;
        }
    }
    for (const ByTypeRequest& request : session.byType)
        QueueByType(session, request);
    session.byType.clear();

    struct Due {
        std::int64_t dueMs;
        SIMCONNECT_DATA_REQUEST_ID requestId;
    };
    std::vector<Due> dues;
    for (auto& [requestId, request] : session.requests) {
        std::int64_t dueMs = 0;
        if (TakeDue(request, nowMs, dueMs))
            dues.push_back({dueMs, requestId});
    }
    // In the order they fell due, so a replay's rows reach the caller in time order.
    std::sort(dues.begin(), dues.end(), [](const Due& a, const Due& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.requestId < b.requestId;
    });

    for (const Due& due : dues) {
        auto it = session.requests.find(due.requestId);
        if (it == session.requests.end())
            continue;
        DataRequest& request = it->second;
        SimValues values;
        switch (session.endpoint->Transmit(due.dueMs, request.requestMs, values)) {
        case SimEndpoint::Frame::Values: {
            // The block carries the moment its values were taken. An endpoint's own moment (a
            // FlightGear packet's arrival) counts once: values sent again because no newer came
            // keep the moment of the block before and are marked as a repeat, so that the tap
            // neither dates them anew nor takes them for news. Such moments never go before the
            // request, and within a request always forward.
            std::int64_t takenMs = session.endpoint->ValuesTakenMs(due.dueMs);
            SimBlockState state;
            state.bRepeat = request.lastBlockMs >= 0 && takenMs == request.lastTakenMs;
            state.bPaused = session.endpoint->ValuesPaused();
            if (state.bPaused != session.paused) {
                session.paused = state.bPaused;
                for (SIMCONNECT_CLIENT_EVENT_ID eventId : session.pauseEvents) {
                    SIMCONNECT_RECV_EVENT fixed{};
                    fixed.uGroupID = SIMCONNECT_UNUSED;
                    fixed.uEventID = eventId;
                    fixed.dwData = state.bPaused ? 1 : 0;
                    Enqueue(session, MakeRecord(fixed, SIMCONNECT_RECV_ID_EVENT));
                }
            }
            state.flight = std::max<std::uint32_t>(session.flight, 1);
            request.lastTakenMs = takenMs;
            if (state.bRepeat) {
                takenMs = request.lastBlockMs;
            } else if (takenMs != due.dueMs) {
                takenMs = std::max(takenMs, request.requestMs);
                if (request.lastBlockMs >= 0)
                    takenMs = std::max(takenMs, request.lastBlockMs + 1);
            }
            request.lastBlockMs = takenMs;
            QueueData(session, due.requestId, request, takenMs, values, state);
            session.userLatDeg = values[SimVar::Latitude];
            session.userLonDeg = values[SimVar::Longitude];
            ++request.sent;
            if (request.period == SIMCONNECT_PERIOD_ONCE || (request.limit != 0 && request.sent >= request.limit))
                session.requests.erase(it);
            break;
        }
        case SimEndpoint::Frame::Silent:
            if (request.period == SIMCONNECT_PERIOD_ONCE)
                session.requests.erase(it);
            break;
        case SimEndpoint::Frame::Ended:
            QueueQuit(session);
            return;
        }
    }
}

// ---- Sessions of the simulator's own library (--sim simconnect) ----

std::string HexResult(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

HRESULT OpenForwarded(HANDLE* phSimConnect, const char* szName, HWND hWnd, DWORD UserEventWin32, HANDLE hEventHandle,
                      DWORD ConfigIndex, const std::string& dllPath)
{
    std::string error;
    const SimConnectDllCalls* pDll = LoadSimConnectDll(dllPath, error);
    if (pDll == nullptr) {
        SimDiagnostic("cannot connect to the simulator: " + error);
        return E_FAIL;
    }
    HANDLE hDll = nullptr;
    HRESULT hr = pDll->pfnOpen(&hDll, szName, hWnd, UserEventWin32, hEventHandle, ConfigIndex);
    SimLibraryReportState().outcome =
        FAILED(hr) ? SimLibraryReport::Outcome::NoSimulator : SimLibraryReport::Outcome::NotTried;
    if (FAILED(hr)) {
        SimDiagnostic("cannot connect to the simulator: its client library found no simulator to connect to (" +
                      HexResult(hr) + "); is the simulator running?");
        return hr;
    }
    auto session = std::make_shared<Session>();
    session->pDll = pDll;
    session->hDll = hDll;
    // The library tells its pause with an event: the tap's blocks carry it. A library that
    // refuses keeps every block unpaused.
    pDll->pfnSubscribeToSystemEvent(hDll, kOwnPauseEventId, "Pause");
    *phSimConnect = AddSession(std::move(session));
    return hr;
}

// What a dispatch of the simulator's library hands to our caller's callback.
struct ForwardedDispatch {
    Session* pSession;
    DispatchProc pfcnDispatch;
    void* pContext;
};

// Hands a block to the block tap when its request is for exactly the six variables in order.
void TapForwardedBlock(Session& session, const SIMCONNECT_RECV* pData, DWORD cbData)
{
    if (pData == nullptr || cbData < sizeof(SIMCONNECT_RECV) || cbData < pData->dwSize)
        return;
    if (pData->dwID != SIMCONNECT_RECV_ID_SIMOBJECT_DATA || cbData < kDataOffset + kSimVarCount * sizeof(double))
        return;
    const auto* pBlock = static_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA*>(pData);
    auto request = session.requests.find(pBlock->dwRequestID);
    if (request == session.requests.end() || request->second.defineId != pBlock->dwDefineID)
        return;
    const auto& foreign = session.foreignDefinitions;
    if (std::find(foreign.begin(), foreign.end(), pBlock->dwDefineID) != foreign.end() ||
        !IsBlockDefinition(session.definitions[pBlock->dwDefineID]))
        return;
    SimValues values;
    std::memcpy(values.v, reinterpret_cast<const std::byte*>(pData) + kDataOffset, sizeof values.v);
    SimBlockState state;
    state.bPaused = session.paused;
    TapSimBlock(ActiveClock().NowMs() - request->second.requestMs, request->second.requestMs, values, state);
}

// Learns the user's object id from a block of a request on the user's aircraft, so that the
// traffic leaves that object out whatever id the library gives it.
void NoteUserObject(Session& session, const SIMCONNECT_RECV* pData, DWORD cbData)
{
    if (pData == nullptr || cbData < sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) || pData->dwID != SIMCONNECT_RECV_ID_SIMOBJECT_DATA)
        return;
    SIMCONNECT_RECV_SIMOBJECT_DATA block;
    std::memcpy(&block, pData, sizeof block);
    auto request = session.requests.find(block.dwRequestID);
    if (request != session.requests.end() && request->second.objectId == SIMCONNECT_OBJECT_ID_USER)
        session.trafficAnswer.SetUserObject(block.dwObjectID);
}

void SIMCONNECT_STDCALL ForwardRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    auto* pForward = static_cast<ForwardedDispatch*>(pContext);
    Session& session = *pForward->pSession;
    // Our own subscription's event: noted, and not the caller's.
    if (pData != nullptr && cbData >= sizeof(SIMCONNECT_RECV_EVENT) && pData->dwID == SIMCONNECT_RECV_ID_EVENT) {
        const auto* pEvent = static_cast<const SIMCONNECT_RECV_EVENT*>(pData);
        if (pEvent->uEventID == kOwnPauseEventId) {
            session.paused = pEvent->dwData != 0;
            return;
        }
    }
    // The answers to our traffic request are ours alone: the caller never asked for them.
    if (session.trafficAnswer.IsMine(pData, cbData)) {
        TrafficReport report;
        if (session.trafficAnswer.Take(pData, cbData, ActiveClock().NowMs(), report))
            TapSimTraffic(report);
        return;
    }
    NoteUserObject(session, pData, cbData);
    if (SimBlockTapInstalled())
        TapForwardedBlock(session, pData, cbData);
    pForward->pfcnDispatch(pData, cbData, pForward->pContext);
}

// Asks the library for the aircraft around, every kTrafficEveryMs while a traffic tap listens.
// A library without the by-type request (an older one) keeps working without traffic; the user
// is told once.
void AskForTraffic(Session& session)
{
    if (!SimTrafficTapInstalled())
        return;
    if (session.pDll->pfnRequestDataOnSimObjectType == nullptr) {
        static bool s_bTold = false;
        if (!s_bTold) {
            s_bTold = true;
            SimDiagnostic("the simulator's client library has no SimConnect_RequestDataOnSimObjectType: "
                          "no traffic from it");
        }
        return;
    }
    const std::int64_t nowMs = ActiveClock().NowMs();
    if (session.trafficDefined && nowMs < session.nextTrafficMs)
        return;
    session.nextTrafficMs = nowMs + kTrafficEveryMs;
    if (!session.trafficDefined) {
        session.trafficDefined = true;
        for (int i = 0; i < kTrafficVarCount; ++i) {
            const TrafficVar var = static_cast<TrafficVar>(i);
            // A text variable has no unit: the library wants none.
            const char* units = TrafficVarType(var) == SIMCONNECT_DATATYPE_FLOAT64 ? TrafficVarUnits(var) : nullptr;
            session.pDll->pfnAddToDataDefinition(session.hDll, kTrafficDefineId, TrafficVarName(var), units,
                                                 TrafficVarType(var), 0, SIMCONNECT_UNUSED);
        }
    }
    session.pDll->pfnRequestDataOnSimObjectType(session.hDll, kTrafficRequestId, kTrafficDefineId, kTrafficRadiusM,
                                                SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
}

}  // namespace

HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, HWND hWnd, DWORD UserEventWin32,
                        HANDLE hEventHandle, DWORD ConfigIndex)
{
    // Our endpoints never post window messages or signal events: records are handed over only
    // inside SimConnect_CallDispatch, so the window, message and event arguments are only for
    // the simulator's own library.
    if (SimCallObserved())
        ObserveSimCall("Open(" + TextOrNull(szName) + ")");
    if (phSimConnect == nullptr)
        return E_INVALIDARG;
    *phSimConnect = nullptr;

    std::string dllPath;
    if (SimConnectDllChosen(dllPath))
        return OpenForwarded(phSimConnect, szName, hWnd, UserEventWin32, hEventHandle, ConfigIndex, dllPath);

    std::unique_ptr<SimEndpoint> endpoint = MakeConfiguredSimEndpoint();
    if (!endpoint) {
        SimDiagnostic("cannot connect to the simulator: no simulator endpoint is configured");
        return E_FAIL;
    }
    std::string why;
    if (!endpoint->Open(ActiveClock().NowMs(), why)) {
        SimDiagnostic("cannot connect to the simulator (" + endpoint->Describe() + "): " + why);
        return E_FAIL;
    }

    auto session = std::make_shared<Session>();
    SIMCONNECT_RECV_OPEN open{};
    std::snprintf(open.szApplicationName, sizeof open.szApplicationName, "%s", endpoint->Describe().c_str());
    open.dwSimConnectVersionMajor = 1;
    session->endpoint = std::move(endpoint);
    Enqueue(*session, MakeRecord(open, SIMCONNECT_RECV_ID_OPEN));
    *phSimConnect = AddSession(std::move(session));
    return S_OK;
}

HRESULT SimConnect_Close(HANDLE hSimConnect)
{
    if (SimCallObserved())
        ObserveSimCall("Close");
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (!session)
        return E_FAIL;
    Sessions().sessions.erase(reinterpret_cast<std::uintptr_t>(hSimConnect));
    // A dispatch in progress holds its own reference and stops handing over records.
    session->closed = true;
    if (session->pDll)
        return session->pDll->pfnClose(session->hDll);
    session->pending.clear();
    session->endpoint->Close();
    return S_OK;
}

HRESULT SimConnect_AddToDataDefinition(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                       const char* DatumName, const char* UnitsName, SIMCONNECT_DATATYPE DatumType,
                                       float fEpsilon, DWORD DatumID)
{
    if (SimCallObserved()) {
        char epsilon[32];
        std::snprintf(epsilon, sizeof epsilon, "%g", static_cast<double>(fEpsilon));
        ObserveSimCall("AddToDataDefinition(" + std::to_string(DefineID) + ", " + TextOrNull(DatumName) + ", " +
                       TextOrNull(UnitsName) + ", " + std::to_string(static_cast<DWORD>(DatumType)) + ", " + epsilon +
                       ", " + std::to_string(DatumID) + ")");
    }
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (session && session->pDll) {
        SimVar known = SimVar::Altitude;
        if (FindSimVar(DatumName, UnitsName, known) && DatumType == SIMCONNECT_DATATYPE_FLOAT64)
            session->definitions[DefineID].push_back(known);
        else
            session->foreignDefinitions.push_back(DefineID);
        return session->pDll->pfnAddToDataDefinition(session->hDll, DefineID, DatumName, UnitsName, DatumType, fEpsilon,
                                                      DatumID);
    }
    if (!session || session->quit)
        return E_FAIL;
    ++session->lastSendId;

    // Like the simulator's library, the call itself succeeds; a refusal comes as an exception
    // record naming the argument at fault (counting the handle as 1).
    SimVar var = SimVar::Altitude;
    TrafficVar trafficVar = TrafficVar::AtcId;
    const bool bSimVar = FindSimVar(DatumName, UnitsName, var);
    const bool bTrafficVar = FindTrafficVar(DatumName, UnitsName, trafficVar);
    if (!bSimVar && !bTrafficVar) {
        bool nameKnown = false;
        for (int i = 0; i < kSimVarCount; ++i) {
            SimVar candidate = static_cast<SimVar>(i);
            if (FindSimVar(DatumName, SimVarUnits(candidate), candidate))
                nameKnown = true;
        }
        QueueException(*session, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, nameKnown ? 4 : 3);
        return S_OK;
    }
    // Every variable we know is delivered as a 64-bit float, but for the callsign, a text field.
    const bool bText = bTrafficVar && trafficVar == TrafficVar::AtcId;
    if (bText ? FixedStringBytes(DatumType) == 0 : DatumType != SIMCONNECT_DATATYPE_FLOAT64) {
        QueueException(*session, SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE, 5);
        return S_OK;
    }
    if (bSimVar)
        session->definitions[DefineID].push_back(var);
    else
        session->notForUser.insert(DefineID);
    if (bTrafficVar)
        session->trafficDefinitions[DefineID].push_back({trafficVar, bText ? FixedStringBytes(DatumType) : 8});
    else
        session->notForTraffic.insert(DefineID);
    return S_OK;
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                          const char* SystemEventName)
{
    if (SimCallObserved())
        ObserveSimCall("SubscribeToSystemEvent(" + std::to_string(EventID) + ", " + TextOrNull(SystemEventName) + ")");
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (session && session->pDll)
        return session->pDll->pfnSubscribeToSystemEvent(session->hDll, EventID, SystemEventName);
    if (!session || session->quit)
        return E_FAIL;
    ++session->lastSendId;
    if (SystemEventName == nullptr || SystemEventName[0] == '\0') {
        QueueException(*session, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3);
        return S_OK;
    }
    // "SimStart" and "Pause" are the system events our endpoints raise; other names are
    // accepted and stay silent, as events of a simulator that never has cause to send them.
    const bool bStart = SimNamesEqual(SystemEventName, "SimStart");
    if (bStart || SimNamesEqual(SystemEventName, "Pause")) {
        auto& ids = bStart ? session->simStartEvents : session->pauseEvents;
        if (std::find(ids.begin(), ids.end(), EventID) == ids.end())
            ids.push_back(EventID);
    }
    return S_OK;
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID, SIMCONNECT_OBJECT_ID ObjectID,
                                          SIMCONNECT_PERIOD Period, SIMCONNECT_DATA_REQUEST_FLAG Flags, DWORD origin,
                                          DWORD interval, DWORD limit)
{
    if (SimCallObserved()) {
        ObserveSimCall("RequestDataOnSimObject(" + std::to_string(RequestID) + ", " + std::to_string(DefineID) +
                       ", " + std::to_string(ObjectID) + ", " + std::to_string(static_cast<DWORD>(Period)) + ", " +
                       std::to_string(Flags) + ", " + std::to_string(origin) + ", " + std::to_string(interval) +
                       ", " + std::to_string(limit) + ")");
    }
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (session && session->pDll) {
        HRESULT hr = session->pDll->pfnRequestDataOnSimObject(session->hDll, RequestID, DefineID, ObjectID, Period, Flags,
                                                              origin, interval, limit);
        session->requests.erase(RequestID);
        if (SUCCEEDED(hr) && Period != SIMCONNECT_PERIOD_NEVER) {
            DataRequest& request = session->requests[RequestID];
            request.defineId = DefineID;
            request.objectId = ObjectID;
            request.requestMs = ActiveClock().NowMs();
        }
        return hr;
    }
    if (!session || session->quit)
        return E_FAIL;
    ++session->lastSendId;

    if (Period == SIMCONNECT_PERIOD_NEVER) {
        session->requests.erase(RequestID);
        return S_OK;
    }
    if (static_cast<DWORD>(Period) > SIMCONNECT_PERIOD_SECOND) {
        QueueException(*session, SIMCONNECT_EXCEPTION_ERROR, 5);
        return S_OK;
    }
    if (session->definitions.find(DefineID) == session->definitions.end() || session->notForUser.count(DefineID) != 0) {
        QueueException(*session, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 3);
        return S_OK;
    }
    if (ObjectID != SIMCONNECT_OBJECT_ID_USER) {
        QueueException(*session, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 4);
        return S_OK;
    }

    // The flags (changed-only, tagged) are not supported: every request sends whole blocks.
    // A request with the id of a standing one replaces it, and its timing starts afresh.
    DataRequest request;
    request.defineId = DefineID;
    request.objectId = ObjectID;
    request.period = Period;
    request.requestMs = ActiveClock().NowMs();
    request.interval = interval;
    request.limit = limit;
    // interval counts the periods skipped between transmissions; origin the periods before the
    // first one. The first transmission is due at the request itself when origin is 0, and is
    // handed over by the next dispatch.
    request.stepMs = (static_cast<std::int64_t>(interval) + 1) * kSecondMs;
    request.nextDueMs = request.requestMs;
    if (Period == SIMCONNECT_PERIOD_SECOND)
        request.nextDueMs += static_cast<std::int64_t>(origin) * kSecondMs;
    request.framesToSkip = origin;
    // The request replaced carries over what it last sent, so that values already handed over
    // (the block of a flight's start, in the dispatch that asked again) come again as a repeat,
    // dated no earlier than this request.
    auto standing = session->requests.find(RequestID);
    if (standing != session->requests.end() && standing->second.defineId == DefineID &&
        standing->second.lastBlockMs >= 0) {
        request.lastTakenMs = standing->second.lastTakenMs;
        request.lastBlockMs = std::max(standing->second.lastBlockMs, request.requestMs);
    }
    session->requests[RequestID] = request;
    return S_OK;
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type)
{
    if (SimCallObserved()) {
        ObserveSimCall("RequestDataOnSimObjectType(" + std::to_string(RequestID) + ", " + std::to_string(DefineID) +
                       ", " + std::to_string(dwRadiusMeters) + ", " + std::to_string(static_cast<DWORD>(type)) + ")");
    }
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (session && session->pDll) {
        if (session->pDll->pfnRequestDataOnSimObjectType == nullptr)
            return E_FAIL;
        return session->pDll->pfnRequestDataOnSimObjectType(session->hDll, RequestID, DefineID, dwRadiusMeters, type);
    }
    if (!session || session->quit)
        return E_FAIL;
    ++session->lastSendId;
    if (session->trafficDefinitions.find(DefineID) == session->trafficDefinitions.end() ||
        session->notForTraffic.count(DefineID) != 0) {
        QueueException(*session, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 3);
        return S_OK;
    }
    if (dwRadiusMeters > kMaxRadiusM) {
        QueueException(*session, SIMCONNECT_EXCEPTION_ERROR, 4);
        return S_OK;
    }
    // From now on the endpoint's traffic is kept for the answers.
    session->wantsTraffic = true;
    session->byType.push_back({RequestID, DefineID, dwRadiusMeters, type});
    return S_OK;
}

// One dispatch hands over every record pending when it is called, in the order they were
// queued, after bringing the endpoint up to now and queueing what fell due by then. Handing over
// everything keeps a caller that dispatches once a second from ever falling behind the
// simulator, and the callback still sees each record once and in order. A request whose
// transmissions fell due several times since the last dispatch gets one block, the newest, so
// no stale block is ever handed over. Records the callback causes (the blocks of a request it
// makes) wait for the next dispatch.
HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext)
{
    if (SimCallObserved())
        ObserveSimCall("CallDispatch");
    std::shared_ptr<Session> session = FindSession(hSimConnect);
    if (!session || pfcnDispatch == nullptr)
        return E_FAIL;
    if (session->pDll) {
        // The library calls back with its own convention; ForwardRecord passes each record on.
        ForwardedDispatch forward{session.get(), pfcnDispatch, pContext};
        const HRESULT hr = session->pDll->pfnCallDispatch(session->hDll, ForwardRecord, &forward);
        if (SUCCEEDED(hr) && !session->closed)
            AskForTraffic(*session);
        return hr;
    }
    if (!session->quit)
        Generate(*session, ActiveClock().NowMs());
    // Most dispatches of a fast-polling caller find nothing; nothing was dropped then either.
    if (session->pending.empty())
        return S_OK;

    std::deque<PendingRecord> batch;
    batch.swap(session->pending);
    session->warnedFull = false;
    for (const PendingRecord& record : batch) {
        if (record.tapped)
            TapSimBlock(record.msSinceRequest, record.requestClockMs, record.values, record.state);
        pfcnDispatch(record.Record(), record.size, pContext);
        if (session->closed)
            break;
    }
    return S_OK;
}
