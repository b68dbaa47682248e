// Tests of the traffic through the by-type request: the records of an answer turned into a report
// (the user's own object left out, text fields read to their end and no further), and our library
// answering the request from the demo's traffic, within the radius, and with nothing for an
// endpoint that has none.
#include "platform/simconnect/TrafficAnswer.h"

#include "tests/platform/ScriptedEndpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr DWORD kRequest = 40;
constexpr DWORD kDefine = 41;

// One by-type record of the traffic definition's layout, as the simulator's library writes it.
std::vector<unsigned char> ByTypeRecord(DWORD objectId, DWORD entry, DWORD outOf, const std::string& callsign,
                                        double latDeg, double lonDeg, double altFt, double headingDeg, double speedKt,
                                        DWORD requestId = kRequest)
{
    SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE fixed{};
    fixed.dwSize = SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + kTrafficDataBytes;
    fixed.dwVersion = 1;
    fixed.dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE;
    fixed.dwRequestID = requestId;
    fixed.dwObjectID = objectId;
    fixed.dwDefineID = kDefine;
    fixed.dwentrynumber = entry;
    fixed.dwoutof = outOf;
    fixed.dwDefineCount = kTrafficVarCount;
    std::vector<unsigned char> bytes(fixed.dwSize, 0);
    std::memcpy(bytes.data(), &fixed, SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET);
    unsigned char* pValues = bytes.data() + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET;
    std::memcpy(pValues, callsign.data(), std::min<std::size_t>(callsign.size(), kTrafficCallsignBytes));
    const double values[] = {latDeg, lonDeg, altFt, headingDeg, speedKt};
    std::memcpy(pValues + kTrafficCallsignBytes, values, sizeof values);
    return bytes;
}

const SIMCONNECT_RECV* AsRecord(const std::vector<unsigned char>& bytes)
{
    return reinterpret_cast<const SIMCONNECT_RECV*>(bytes.data());
}

TEST(TrafficAnswer, TurnsAnAnswerIntoOneReportWithoutTheUsersAircraft)
{
    // A callsign that fills its field has no NUL: the bytes after it (the latitude) are not text.
    const std::string full = "\xC3(" + std::string(30, 'X');
    std::vector<std::vector<unsigned char>> answer = {
        ByTypeRecord(SIMCONNECT_OBJECT_ID_USER, 1, 6, "USER", 47.5, -122.3, 1000, 90, 100),
        ByTypeRecord(7, 2, 6, "N123\xFF", 47.6, -122.4, 3500, 271.5, 140),
        ByTypeRecord(1, 3, 6, "ME", 47.5, -122.3, 1000, 90, 100),  // the user's, by the id its blocks carry
        ByTypeRecord(9, 4, 6, full, -33.9, 151.2, 12000, 0, 250),
        ByTypeRecord(11, 5, 6, "SHORT", 1, 2, 3, 4, 5),
        ByTypeRecord(12, 6, 6, "", 48.0, -122.0, 2000, 45, 120),
    };
    answer[4].resize(answer[4].size() - 8);  // one field short: no aircraft, the answer goes on
    const DWORD shortSize = static_cast<DWORD>(answer[4].size());
    std::memcpy(answer[4].data(), &shortSize, sizeof shortSize);

    CTrafficAnswer collector(kRequest, kDefine);
    collector.SetUserObject(1);
    const std::vector<unsigned char> other = ByTypeRecord(7, 1, 1, "OTHER", 1, 2, 3, 4, 5, kRequest + 1);
    EXPECT_FALSE(collector.IsMine(AsRecord(other), static_cast<DWORD>(other.size()))) << "another request's";
    TrafficReport report;
    for (std::size_t i = 0; i + 1 < answer.size(); ++i) {
        ASSERT_TRUE(collector.IsMine(AsRecord(answer[i]), static_cast<DWORD>(answer[i].size()))) << i;
        EXPECT_FALSE(collector.Take(AsRecord(answer[i]), static_cast<DWORD>(answer[i].size()), 5000, report)) << i;
    }
    ASSERT_TRUE(collector.Take(AsRecord(answer.back()), static_cast<DWORD>(answer.back().size()), 5000, report));
    EXPECT_EQ(report.takenMs, 5000);
    ASSERT_EQ(report.aircraft.size(), 3u);
    const TrafficRecord& first = report.aircraft[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.callsign, "N123\xFF") << "raw bytes: the list makes them valid UTF-8";
    EXPECT_EQ(first.latDeg, 47.6);
    EXPECT_EQ(first.lonDeg, -122.4);
    EXPECT_EQ(first.altFt, 3500);
    EXPECT_EQ(first.headingDeg, 271.5);
    EXPECT_EQ(first.groundSpeedKt, 140);
    EXPECT_TRUE(first.bValid);
    EXPECT_EQ(report.aircraft[1].id, 9);
    EXPECT_EQ(report.aircraft[1].callsign, full);
    EXPECT_EQ(report.aircraft[1].latDeg, -33.9);
    EXPECT_EQ(report.aircraft[2].id, 12);
    EXPECT_EQ(report.aircraft[2].callsign, "");

    // The next answer starts afresh, and an answer of no objects is an empty report.
    std::vector<unsigned char> none = ByTypeRecord(0, 0, 0, "", 0, 0, 0, 0, 0);
    ASSERT_TRUE(collector.Take(AsRecord(none), static_cast<DWORD>(none.size()), 7000, report));
    EXPECT_EQ(report.takenMs, 7000);
    EXPECT_TRUE(report.aircraft.empty());
}

// Our library over the demo flight, with the traffic definition as a session of the simulator's
// own library makes it and the user's six variables under another.
class ByTypeRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSimEndpointFactory(nullptr);  // the demo flight
        ASSERT_GE(SimConnect_Open(&m_h, "test client", nullptr, 0, nullptr, 0), 0);
        for (int i = 0; i < kTrafficVarCount; ++i) {
            const TrafficVar var = static_cast<TrafficVar>(i);
            SimConnect_AddToDataDefinition(m_h, kDefine, TrafficVarName(var),
                                           var == TrafficVar::AtcId ? nullptr : TrafficVarUnits(var),
                                           TrafficVarType(var));
        }
        for (int i = 0; i < kSimVarCount; ++i)
            SimConnect_AddToDataDefinition(m_h, 0, SimVarName(static_cast<SimVar>(i)), SimVarUnits(static_cast<SimVar>(i)));
    }
    void TearDown() override { SimConnect_Close(m_h); }

    // Dispatches at nowMs; returns the report the by-type records made, and the other records' ids.
    TrafficReport DispatchAt(std::int64_t nowMs, std::vector<DWORD>& others)
    {
        m_clock.SetNow(nowMs);
        std::vector<CapturedRecord> records;
        SimConnect_CallDispatch(m_h, CaptureRecord, &records);
        TrafficReport report;
        for (const CapturedRecord& record : records) {
            const auto* pData = reinterpret_cast<const SIMCONNECT_RECV*>(record.bytes.data());
            if (!m_collector.Take(pData, record.cbData, nowMs, report))
                others.push_back(record.Id());
        }
        return report;
    }

    VirtualClock m_clock{0};
    ScopedClock m_scoped{m_clock};
    HANDLE m_h = nullptr;
    CTrafficAnswer m_collector{kRequest, kDefine};
};

TEST_F(ByTypeRequest, AnswersWithTheDemosAircraftWithinTheRadius)
{
    std::vector<DWORD> others;
    DispatchAt(3000, others);  // the open and the flight's start
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(m_h, kRequest, kDefine, 100000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    TrafficReport report = DispatchAt(3500, others);
    std::set<std::string> callsigns;
    for (const TrafficRecord& aircraft : report.aircraft) {
        callsigns.insert(aircraft.callsign);
        EXPECT_NEAR(aircraft.latDeg, 47.5, 0.5) << aircraft.callsign;
        EXPECT_NEAR(aircraft.lonDeg, -122.3, 0.5) << aircraft.callsign;
        EXPECT_GT(aircraft.groundSpeedKt, 50) << aircraft.callsign;
    }
    EXPECT_EQ(callsigns, (std::set<std::string>{"VTL201", "VTL318", "N45KX", "N917PA"}));
    EXPECT_EQ(std::count(others.begin(), others.end(), SIMCONNECT_RECV_ID_EXCEPTION), 0);

    // Once the user's aircraft has a position, a radius of 10 m holds none of them: no records.
    SimConnect_RequestDataOnSimObject(m_h, 1, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    DispatchAt(4000, others);
    SimConnect_RequestDataOnSimObjectType(m_h, kRequest, kDefine, 10, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    others.clear();
    report = DispatchAt(4500, others);
    EXPECT_TRUE(report.aircraft.empty());
    EXPECT_EQ(std::count(others.begin(), others.end(), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE), 0);
}

TEST_F(ByTypeRequest, DefinitionsOfTheWrongKindAreRefused)
{
    std::vector<DWORD> others;
    DispatchAt(3000, others);
    others.clear();
    // The user's six (a compass) by type, the traffic's (a callsign) for the user.
    SimConnect_RequestDataOnSimObjectType(m_h, kRequest, 0, 100000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    SimConnect_RequestDataOnSimObject(m_h, 2, kDefine, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    DispatchAt(3500, others);
    EXPECT_EQ(others, (std::vector<DWORD>{SIMCONNECT_RECV_ID_EXCEPTION, SIMCONNECT_RECV_ID_EXCEPTION}));
}

TEST(ByTypeRequestWithoutTraffic, IsAnsweredWithNothing)
{
    ScriptedSimulator sim;
    HANDLE h = nullptr;
    ASSERT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    for (int i = 0; i < kTrafficVarCount; ++i) {
        const TrafficVar var = static_cast<TrafficVar>(i);
        SimConnect_AddToDataDefinition(h, kDefine, TrafficVarName(var), TrafficVarUnits(var), TrafficVarType(var));
    }
    sim.Dispatch(h);
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(h, kRequest, kDefine, 100000, SIMCONNECT_SIMOBJECT_TYPE_ALL), S_OK);
    EXPECT_TRUE(sim.Dispatch(h).empty());
    SimConnect_Close(h);
}

}  // namespace
