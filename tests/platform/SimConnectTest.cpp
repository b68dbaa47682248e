// Tests of our client library's session over a scripted endpoint: the open, refused
// definitions, the record layouts, the data-request schedule, coalescing, the quit, and calls
// on closed handles.
#include "tests/platform/ScriptedEndpoint.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Byte offset of the first value in a data record: the last header field read here, dwDefineCount,
// is a DWORD at offset 36, so the values start at 36 + 4 = 40. The size checks build on it, for
// example 40 + 2 * 8 = 56 bytes for two doubles.
constexpr std::size_t kDataOffset = 40;

// Opens a session and returns its handle. The callers construct their ScriptedSimulator first, so
// that the open reaches the scripted endpoint. The check is an EXPECT because gtest's ASSERT
// macros need a function returning void; after a failed open the test goes on with whatever handle
// the call left.
HANDLE OpenSession()
{
    HANDLE h = nullptr;
    EXPECT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    return h;
}

// Data definition defineId of the six variables in block order.
void DefineBlock(HANDLE h, SIMCONNECT_DATA_DEFINITION_ID defineId)
{
    for (int i = 0; i < kSimVarCount; ++i) {
        SimVar var = static_cast<SimVar>(i);
        // The order of the calls is the order of the values in the record, and the tap test relies
        // on it being block order. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(SimConnect_AddToDataDefinition(h, defineId, SimVarName(var), SimVarUnits(var)), S_OK);
    }
}

// Picks out the records of one kind, in the order they were handed over. The matches are copies,
// so the result stays valid when the argument is the temporary vector returned by Dispatch.
std::vector<CapturedRecord> OfId(const std::vector<CapturedRecord>& records, DWORD id)
{
    std::vector<CapturedRecord> matching;
    for (const CapturedRecord& record : records) {
        if (record.Id() == id)
            matching.push_back(record);
    }
    return matching;
}

// The transmission times the data records carry (the script puts them in the first value).
std::vector<double> BlockTimes(const std::vector<CapturedRecord>& records)
{
    std::vector<double> times;
    for (const CapturedRecord& record : OfId(records, SIMCONNECT_RECV_ID_SIMOBJECT_DATA))
        times.push_back(record.Value(0));
    return times;
}

// The open record is queued by the open itself and the event by the endpoint's report of a flight
// start, so a single dispatch yields both, the open first. The later dispatches show that each
// record is consumed once and that starts are counted, not merged.
TEST(SimConnectSession, FirstDispatchHandsOverTheOpenThenTheFlightStart)
{
    ScriptedSimulator sim;
    // The script keeps this count until the endpoint is next advanced, so it can be set before the
    // session exists.
    sim.Script().startsAtNextAdvance = 1;
    HANDLE h = OpenSession();
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, 7, "SimStart"), S_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, 8, "Pause"), S_OK);  // accepted, never raised

    std::vector<CapturedRecord> records = sim.Dispatch(h);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Id(), SIMCONNECT_RECV_ID_OPEN);
    // Receivers cast the record by its id, so the size has to be that of the full structure, not
    // just of the common header.
    EXPECT_EQ(records[0].cbData, sizeof(SIMCONNECT_RECV_OPEN));
    EXPECT_EQ(records[1].Id(), SIMCONNECT_RECV_ID_EVENT);
    EXPECT_EQ(records[1].cbData, sizeof(SIMCONNECT_RECV_EVENT));
    EXPECT_EQ(records[1].Field(12), SIMCONNECT_UNUSED);  // uGroupID
    EXPECT_EQ(records[1].Field(16), 7u);                 // uEventID: the client's id
    for (const CapturedRecord& record : records) {
        EXPECT_EQ(record.Field(0), record.cbData) << "dwSize is the size handed to the callback";
        EXPECT_TRUE(record.aligned);
    }

    sim.Clock().Advance(5000);
    EXPECT_TRUE(sim.Dispatch(h).empty()) << "nothing is handed over twice";
    // Two starts reported by one advance have to give two events; a session that only kept a flag
    // would give one.
    sim.Script().startsAtNextAdvance = 2;
    EXPECT_EQ(OfId(sim.Dispatch(h), SIMCONNECT_RECV_ID_EVENT).size(), 2u) << "one event per flight start";
    EXPECT_EQ(SimConnect_Close(h), S_OK);
    EXPECT_EQ(sim.Script().closes, 1);
}

TEST(SimConnectSession, FailedOpenReportsTheEndpointsReasonAndLeavesNoSession)
{
    ScriptedSimulator sim;
    sim.Script().openSucceeds = false;
    sim.Script().openWhy = "flight.csv:3: latitude_deg 95 is outside its range -90..90";
    // Starts as a non-null value so that the null check below proves the failed open cleared the
    // caller's handle.
    HANDLE h = reinterpret_cast<HANDLE>(0x1234);

    HRESULT hr = SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0);

    EXPECT_LT(hr, 0);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(sim.Diagnostics().size(), 1u);
    // Searches for the reason as a substring, which leaves the library free to put its own words
    // around it.
    EXPECT_NE(sim.Diagnostics()[0].find("flight.csv:3: latitude_deg 95"), std::string::npos) << sim.Diagnostics()[0];
    EXPECT_EQ(sim.Script().opens, 1);
    // The endpoint never opened, so it must not be closed, yet the object still has to be
    // destroyed: one open, no close, one destruction.
    EXPECT_EQ(sim.Script().closes, 0);
    EXPECT_EQ(sim.Script().destroyed, 1) << "the refused endpoint is freed at once";
}

// One row of the definition table: the arguments of a single SimConnect_AddToDataDefinition call
// and its expected outcome. Accepted rows leave exception and index at 0, and the test does not
// read them.
struct DefinitionCase {
    const char* name;
    const char* datum;
    const char* units;
    SIMCONNECT_DATATYPE type;
    bool accepted;
    DWORD exception;  // when refused
    DWORD index;      // the argument at fault, counting the handle as 1
};

// Failures and test lists show the row by its name.
void PrintTo(const DefinitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefinitionTable : public ::testing::TestWithParam<DefinitionCase> {};

// A refusal is not visible in the return value: the call gives S_OK and the exception record
// arrives with a later dispatch. The follow-up request on the same definition shows the effect,
// one block if the variable was added and none if it was not.
TEST_P(DefinitionTable, RefusalComesAsAnExceptionRecordAndTheCallSucceeds)
{
    const DefinitionCase& c = GetParam();
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    sim.Dispatch(h);  // the open acknowledgement

    EXPECT_EQ(SimConnect_AddToDataDefinition(h, 4, c.datum, c.units, c.type), S_OK);
    // This succeeds for refused rows as well, although definition 4 is then missing; that error
    // too is reported by record.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h, 1, 4, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE), S_OK);
    std::vector<CapturedRecord> records = sim.Dispatch(h);

    std::vector<CapturedRecord> exceptions = OfId(records, SIMCONNECT_RECV_ID_EXCEPTION);
    std::vector<CapturedRecord> blocks = OfId(records, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    if (c.accepted) {
        EXPECT_TRUE(exceptions.empty());
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].Field(36), 1u) << "one variable in the definition";
    } else {
        // At least one, not exactly one, because the request for the missing definition raises an
        // exception of its own. Records come in call order, so the first one belongs to the
        // refused definition.
        ASSERT_GE(exceptions.size(), 1u);
        EXPECT_EQ(exceptions[0].cbData, sizeof(SIMCONNECT_RECV_EXCEPTION));
        EXPECT_EQ(exceptions[0].Field(12), c.exception);
        // Arguments count from the handle: handle 1, definition id 2, name 3, units 4, type 5. The
        // misspelt "Plane Altitud" therefore gives 3 and "furlongs" gives 4.
        EXPECT_EQ(exceptions[0].Field(20), c.index);
        EXPECT_TRUE(blocks.empty()) << "nothing was added, so the request has no definition";
    }
    SimConnect_Close(h);
}

// Units are checked against the named variable, not against a general list: feet is accepted for
// Plane Altitude but refused for Ground Altitude, whose units are meters. The row names become
// part of the gtest names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SimConnectSession, DefinitionTable,
    ::testing::Values(
        DefinitionCase{"known_pair", "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64, true, 0, 0},
        DefinitionCase{"case_ignored", "PLANE latitude", "Degrees", SIMCONNECT_DATATYPE_FLOAT64, true, 0, 0},
        DefinitionCase{"unknown_name", "Plane Altitud", "feet", SIMCONNECT_DATATYPE_FLOAT64, false,
                       SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3},
        DefinitionCase{"unknown_units", "Plane Altitude", "furlongs", SIMCONNECT_DATATYPE_FLOAT64, false,
                       SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 4},
        DefinitionCase{"units_of_another_variable", "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64, false,
                       SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 4},
        DefinitionCase{"null_name", nullptr, "feet", SIMCONNECT_DATATYPE_FLOAT64, false,
                       SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3},
        DefinitionCase{"int32_type", "Ground Velocity", "knots", SIMCONNECT_DATATYPE_INT32, false,
                       SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE, 5},
        DefinitionCase{"float32_type", "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT32, false,
                       SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE, 5}),
    [](const ::testing::TestParamInfo<DefinitionCase>& info) { return info.param.name; });

TEST(SimConnectSession, DataRecordCarriesTheDefinitionsValuesInItsOrder)
{
    ScriptedSimulator sim;
    // Ignores both time arguments, so a value depends only on the variable's index and a wrong
    // order shows up at once as a wrong number.
    sim.Script().values = [](std::int64_t, std::int64_t) {
        SimValues v;
        for (int i = 0; i < kSimVarCount; ++i)
            v.v[i] = 100.0 + i;  // 100 altitude ... 105 ground velocity
        return v;
    };
    std::vector<std::pair<std::int64_t, SimValues>> tapped;
    // The tap writes through a reference to the local vector, so that vector has to outlive the
    // dispatches below.
    SetSimBlockTap([&](std::int64_t ms, const SimValues& v) { tapped.emplace_back(ms, v); });
    HANDLE h = OpenSession();
    // Added in the reverse of block order, velocity before altitude. Getting 105 and then 100 in
    // the record thus proves that the definition's order is used and not the block's.
    SimConnect_AddToDataDefinition(h, 3, "Ground Velocity", "knots");
    SimConnect_AddToDataDefinition(h, 3, "Plane Altitude", "feet");
    SimConnect_RequestDataOnSimObject(h, 5, 3, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);

    std::vector<CapturedRecord> blocks = OfId(sim.Dispatch(h), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);

    ASSERT_EQ(blocks.size(), 1u);
    const CapturedRecord& block = blocks[0];
    EXPECT_EQ(block.cbData, kDataOffset + 2 * sizeof(double));
    EXPECT_EQ(block.Field(0), block.cbData);
    EXPECT_EQ(block.Field(12), 5u);  // dwRequestID
    EXPECT_EQ(block.Field(16), SIMCONNECT_OBJECT_ID_USER);
    EXPECT_EQ(block.Field(20), 3u);  // dwDefineID
    EXPECT_EQ(block.Field(24), 0u);  // dwFlags
    EXPECT_EQ(block.Field(28), 1u);  // dwentrynumber
    EXPECT_EQ(block.Field(32), 1u);  // dwoutof
    EXPECT_EQ(block.Field(36), 2u);  // dwDefineCount
    EXPECT_EQ(block.Value(0), 105.0);
    EXPECT_EQ(block.Value(1), 100.0);
    EXPECT_TRUE(block.aligned);
    EXPECT_TRUE(tapped.empty()) << "the tap sees only the six variables in block order";

    // The six in block order reach the tap, with the time since the request.
    DefineBlock(h, 0);
    // Interval 1 skips one period between blocks, so they fall due at 0, 2000 and so on.
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    sim.Clock().Advance(2000);
    blocks = OfId(sim.Dispatch(h), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    // The blocks of 0 and 2000 ms are both due by now, but a late dispatch hands over only the
    // newest. The earlier request was for period ONCE and adds nothing.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].cbData, kDataOffset + 48);
    for (int i = 0; i < kSimVarCount; ++i)
        EXPECT_EQ(blocks[0].Value(static_cast<std::size_t>(i)), 100.0 + i);
    ASSERT_EQ(tapped.size(), 1u);
    EXPECT_EQ(tapped[0].first, 2000) << "the request was made at 0; the 2 s block is the newest due";
    EXPECT_EQ(tapped[0].second[SimVar::GroundVelocity], 105.0);
    SimConnect_Close(h);
}

// One row of the schedule table: the timing arguments of a request and the times, in ms, of the
// blocks it must produce. A row whose list is empty expects no data at all.
struct ScheduleCase {
    const char* name;
    SIMCONNECT_PERIOD period;
    // Periods to wait before the first block: with origin 2 and one-second periods it falls due at
    // 2000.
    DWORD origin;
    // Periods skipped between two blocks, so the step is interval + 1 periods: 2 gives a block
    // every 3 seconds.
    DWORD interval;
    // Number of blocks after which the request ends; 0 means no limit.
    DWORD limit;
    std::int64_t untilMs;  // dispatches every 250 ms from 0 to here
    std::vector<double> blockMs;
};

// Failures and test lists show the row by its name.
void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScheduleTable : public ::testing::TestWithParam<ScheduleCase> {};

// Polls far more often than blocks fall due and gathers the time stamped in each one. The list
// comparison catches missing, extra and repeated blocks, and the window checks inside the loop
// catch late or early delivery.
TEST_P(ScheduleTable, BlocksFallDueAsPeriodIntervalOriginAndLimitSay)
{
    const ScheduleCase& c = GetParam();
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, c.period, 0, c.origin, c.interval, c.limit);

    std::vector<double> times;
    // The end is included, so a block due exactly at untilMs still counts, such as the one at 6000
    // in the first row.
    for (std::int64_t t = 0; t <= c.untilMs; t += 250) {
        sim.Clock().SetNow(t);
        for (double blockMs : BlockTimes(sim.Dispatch(h))) {
            EXPECT_LE(blockMs, static_cast<double>(t));
            // The accepted window is (t - 250, t]. A block of 2000 must come at t = 2000; at t =
            // 2250 the lower bound is 2000 itself and the check fails.
            EXPECT_GT(blockMs, static_cast<double>(t - 250)) << "handed over at the first dispatch after it fell due";
            times.push_back(blockMs);
        }
    }
    // Exact comparison of doubles is fine here, since whole milliseconds of this size are
    // represented exactly.
    EXPECT_EQ(times, c.blockMs);
    SimConnect_Close(h);
}

// For SIM_FRAME the period is a dispatch rather than a span of time. With dispatches 250 ms apart
// and interval 1, every second one gives a block: 0, 500 and 1000, and the next would be at 1500,
// past the row's end at 1250.
INSTANTIATE_TEST_SUITE_P(
    SimConnectSession, ScheduleTable,
    ::testing::Values(
        ScheduleCase{"second_interval_1_every_two_seconds", SIMCONNECT_PERIOD_SECOND, 0, 1, 0, 6000,
                     {0, 2000, 4000, 6000}},
        ScheduleCase{"second_interval_0_every_second", SIMCONNECT_PERIOD_SECOND, 0, 0, 0, 4000,
                     {0, 1000, 2000, 3000, 4000}},
        ScheduleCase{"second_interval_2", SIMCONNECT_PERIOD_SECOND, 0, 2, 0, 7000, {0, 3000, 6000}},
        ScheduleCase{"second_origin_2", SIMCONNECT_PERIOD_SECOND, 2, 0, 0, 4000, {2000, 3000, 4000}},
        ScheduleCase{"second_limit_3", SIMCONNECT_PERIOD_SECOND, 0, 0, 3, 6000, {0, 1000, 2000}},
        ScheduleCase{"once", SIMCONNECT_PERIOD_ONCE, 0, 0, 0, 3000, {0}},
        ScheduleCase{"sim_frame_every_other_dispatch", SIMCONNECT_PERIOD_SIM_FRAME, 0, 1, 0, 1250,
                     {0, 500, 1000}},
        ScheduleCase{"never_sends_nothing", SIMCONNECT_PERIOD_NEVER, 0, 0, 0, 3000, {}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

// Request 0 repeats every second and request 1 every two seconds. Coalescing is done per request,
// so each gives its own newest block, and the dispatch orders them by due time, not by request id.
TEST(SimConnectSession, LateDispatchGetsOnlyTheNewestBlockAndTheScheduleMovesOn)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);
    SimConnect_RequestDataOnSimObject(h, 1, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    EXPECT_EQ(BlockTimes(sim.Dispatch(h)), (std::vector<double>{0, 0}));

    sim.Clock().SetNow(5500);  // five periods late for request 0, two for request 1
    std::vector<CapturedRecord> late = OfId(sim.Dispatch(h), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].Field(12), 1u) << "in the order they fell due";
    EXPECT_EQ(late[0].Value(0), 4000.0);
    EXPECT_EQ(late[1].Field(12), 0u);
    EXPECT_EQ(late[1].Value(0), 5000.0);
    // Two transmissions at time 0 and two at 5500. The endpoint must not be asked for the skipped
    // blocks either.
    EXPECT_EQ(sim.Script().transmitMs.size(), 4u) << "missed periods are skipped, not transmitted";

    // The schedule stays on multiples of its period from the request: the next block is due at
    // 6000, not at 5500 + 1000 = 6500. One millisecond earlier there must be nothing.
    sim.Clock().SetNow(5999);
    EXPECT_TRUE(BlockTimes(sim.Dispatch(h)).empty());
    sim.Clock().SetNow(6000);
    EXPECT_EQ(BlockTimes(sim.Dispatch(h)), (std::vector<double>{6000, 6000}));
    SimConnect_Close(h);
}

TEST(SimConnectSession, RequestingTheSameIdAgainRestartsItsTiming)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    EXPECT_EQ(BlockTimes(sim.Dispatch(h)), (std::vector<double>{0}));

    // Half way between the blocks of 0 and 2000. A request that kept its old timing would go on
    // with 2000 and 4000, and two requests side by side would give a block every second.
    sim.Clock().SetNow(1000);
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    std::vector<double> times;
    for (std::int64_t t = 1000; t <= 5000; t += 500) {
        sim.Clock().SetNow(t);
        for (double blockMs : BlockTimes(sim.Dispatch(h)))
            times.push_back(blockMs);
    }
    EXPECT_EQ(times, (std::vector<double>{1000, 3000, 5000})) << "one request, timed from its second making";

    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_NEVER);
    // Blocks would have been due at 7000 and 9000 had the request survived.
    sim.Clock().SetNow(9000);
    EXPECT_TRUE(BlockTimes(sim.Dispatch(h)).empty()) << "period NEVER ends the request";
    SimConnect_Close(h);
}

TEST(SimConnectSession, SilentEndpointSendsNothingAndEndedSendsOneQuit)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);
    SimConnect_RequestDataOnSimObject(h, 1, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);
    sim.Dispatch(h);

    // Both requests have a block due at 1000, so the empty result comes from the endpoint's
    // silence and not from the schedule.
    sim.Script().frame = SimEndpoint::Frame::Silent;
    sim.Clock().SetNow(1000);
    EXPECT_TRUE(sim.Dispatch(h).empty());

    sim.Script().frame = SimEndpoint::Frame::Ended;
    sim.Clock().SetNow(2000);
    std::vector<CapturedRecord> records = sim.Dispatch(h);
    ASSERT_EQ(records.size(), 1u) << "one quit, however many requests stand";
    EXPECT_EQ(records[0].Id(), SIMCONNECT_RECV_ID_QUIT);
    // A quit has no fields of its own; the record is the bare common header.
    EXPECT_EQ(records[0].cbData, sizeof(SIMCONNECT_RECV));

    // These counts are compared after the next dispatch to show that a session that has quit no
    // longer touches its endpoint.
    int advances = sim.Script().advances;
    std::size_t transmits = sim.Script().transmitMs.size();
    // The script would deliver values again, so only the session's own state can keep the last
    // dispatch empty.
    sim.Script().frame = SimEndpoint::Frame::Values;
    sim.Clock().SetNow(10000);
    EXPECT_TRUE(sim.Dispatch(h).empty()) << "the requests ended with the quit";
    EXPECT_EQ(sim.Script().advances, advances);
    EXPECT_EQ(sim.Script().transmitMs.size(), transmits);
    EXPECT_LT(SimConnect_RequestDataOnSimObject(h, 0, 0, 0, SIMCONNECT_PERIOD_SECOND), 0);
    EXPECT_EQ(SimConnect_Close(h), S_OK) << "a session that quit is still closed by its owner";
}

TEST(SimConnectSession, RequestForAnUnknownDefinitionOrObjectIsRefused)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    // Takes the open record out of the queue, so that the next dispatch holds just the two
    // refusals.
    sim.Dispatch(h);
    SimConnect_RequestDataOnSimObject(h, 0, 9, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    SimConnect_RequestDataOnSimObject(h, 1, 0, 42, SIMCONNECT_PERIOD_SECOND);

    std::vector<CapturedRecord> records = sim.Dispatch(h);
    ASSERT_EQ(records.size(), 2u);
    for (const CapturedRecord& record : records) {
        EXPECT_EQ(record.Id(), SIMCONNECT_RECV_ID_EXCEPTION);
        EXPECT_EQ(record.Field(12), SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    }
    // Definition 9 is argument 3 of its call and object 42 is argument 4, again counting the
    // handle as 1.
    EXPECT_EQ(records[0].Field(20), 3u);
    EXPECT_EQ(records[1].Field(20), 4u);
    EXPECT_NE(records[0].Field(16), records[1].Field(16)) << "each names the call it answers";
    SimConnect_Close(h);
}

TEST(SimConnectSession, PendingRecordsAreBoundedAndTheUserIsTold)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    for (int i = 0; i < 200; ++i)
        SimConnect_AddToDataDefinition(h, 0, "No Such Variable", "feet");

    std::vector<CapturedRecord> records = sim.Dispatch(h);
    // The open and 200 refusals make 201 records, of which 64 are kept: the open and the first 63
    // refusals.
    EXPECT_EQ(records.size(), 64u);
    EXPECT_EQ(records[0].Id(), SIMCONNECT_RECV_ID_OPEN) << "the oldest records are kept";
    ASSERT_EQ(sim.Diagnostics().size(), 1u) << "told once, not 136 times";
    EXPECT_NE(sim.Diagnostics()[0].find("dropped"), std::string::npos);
    // What did not fit is gone for good; it does not turn up once the queue has room.
    EXPECT_TRUE(sim.Dispatch(h).empty());
    SimConnect_Close(h);
}

TEST(SimConnectSession, CallsOnAClosedOrUnknownHandleFail)
{
    ScriptedSimulator sim;
    HANDLE h = OpenSession();
    ASSERT_EQ(SimConnect_Close(h), S_OK);
    EXPECT_EQ(sim.Script().closes, 1);
    EXPECT_EQ(sim.Script().destroyed, 1) << "the close frees the session and its endpoint";

    std::vector<CapturedRecord> records;
    // A closed handle, a null one and one that was never issued must be told apart from a live
    // session without being dereferenced. The cast on nullptr gives the list a single element
    // type.
    for (HANDLE bad : {h, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0xDEAD)}) {
        EXPECT_LT(SimConnect_AddToDataDefinition(bad, 0, "Plane Altitude", "feet"), 0);
        EXPECT_LT(SimConnect_SubscribeToSystemEvent(bad, 0, "SimStart"), 0);
        EXPECT_LT(SimConnect_RequestDataOnSimObject(bad, 0, 0, 0, SIMCONNECT_PERIOD_SECOND), 0);
        EXPECT_LT(SimConnect_CallDispatch(bad, CaptureRecord, &records), 0);
        EXPECT_LT(SimConnect_Close(bad), 0);
    }
    EXPECT_TRUE(records.empty());
    // The failed second close of h must not reach the endpoint again.
    EXPECT_EQ(sim.Script().closes, 1);

    // Opened after the close, when the old session's storage is free. A different handle value
    // keeps a stale copy of h from reaching the new session.
    HANDLE other = OpenSession();
    EXPECT_NE(other, h) << "handles are not reused";
    EXPECT_LT(SimConnect_CallDispatch(other, nullptr, nullptr), 0) << "no callback, no dispatch";
    EXPECT_LT(SimConnect_Open(nullptr, "test client", nullptr, 0, nullptr, 0), 0);
    SimConnect_Close(other);
}

// Four records are waiting, the open and three starts, when the callback closes the session on the
// first. The dispatch then has to stop without using the freed session, and still returns S_OK.
TEST(SimConnectSession, CallbackMayCloseTheSessionMidDispatch)
{
    ScriptedSimulator sim;
    sim.Script().startsAtNextAdvance = 3;
    HANDLE h = OpenSession();
    SimConnect_SubscribeToSystemEvent(h, 0, "SimStart");

    struct Context {
        HANDLE h;
        int seen;
    } context{h, 0};
    // Captures nothing, so it converts to the plain function pointer the call takes; its state
    // travels through the context pointer.
    auto closeOnFirst = [](SIMCONNECT_RECV*, DWORD, void* p) {
        auto* c = static_cast<Context*>(p);
        ++c->seen;
        SimConnect_Close(c->h);
    };
    EXPECT_EQ(SimConnect_CallDispatch(h, closeOnFirst, &context), S_OK);
    EXPECT_EQ(context.seen, 1) << "no record is handed over after the close";
    EXPECT_EQ(sim.Script().destroyed, 1);
    EXPECT_LT(SimConnect_CallDispatch(h, closeOnFirst, &context), 0);
}

// The request is timed from the moment it is made, 700, but its first block waits for the
// following dispatch. At 1700 the blocks due are 700 and no other, as the next is at 2700; timing
// from the second dispatch would have given 1700.
TEST(SimConnectSession, RequestMadeInsideTheCallbackStartsAtTheNextDispatch)
{
    ScriptedSimulator sim;
    sim.Script().startsAtNextAdvance = 1;
    HANDLE h = OpenSession();
    DefineBlock(h, 0);
    SimConnect_SubscribeToSystemEvent(h, 0, "SimStart");
    sim.Clock().SetNow(700);

    struct Context {
        HANDLE h;
        std::vector<CapturedRecord> records;
    } context{h, {}};
    auto requestOnEvent = [](SIMCONNECT_RECV* pData, DWORD cbData, void* p) {
        auto* c = static_cast<Context*>(p);
        CaptureRecord(pData, cbData, &c->records);
        // Only the start event makes the request. The second dispatch brings no event, so the
        // request is not made again and its timing is not restarted.
        if (pData->dwID == SIMCONNECT_RECV_ID_EVENT)
            SimConnect_RequestDataOnSimObject(c->h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    };
    SimConnect_CallDispatch(h, requestOnEvent, &context);
    EXPECT_TRUE(BlockTimes(context.records).empty());

    sim.Clock().SetNow(1700);
    context.records.clear();
    SimConnect_CallDispatch(h, requestOnEvent, &context);
    EXPECT_EQ(BlockTimes(context.records), (std::vector<double>{700})) << "the first block is the request moment's";
    SimConnect_Close(h);
}

TEST(SimVarTable, NamesAndUnitsFindTheirVariableIgnoringCase)
{
    for (int i = 0; i < kSimVarCount; ++i) {
        SimVar var = static_cast<SimVar>(i);
        // Starts at the last variable so that, for those before it, the comparison shows that the
        // lookup wrote its result.
        SimVar found = SimVar::GroundVelocity;
        std::string upperName = SimVarName(var);
        for (char& ch : upperName)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        EXPECT_TRUE(FindSimVar(upperName.c_str(), SimVarUnits(var), found)) << upperName;
        EXPECT_EQ(found, var);
    }
    SimVar found = SimVar::Altitude;
    EXPECT_FALSE(FindSimVar("Plane Altitude ", "feet", found)) << "no trimming";
    EXPECT_FALSE(FindSimVar("Plane Altitude", "meters", found));
    EXPECT_FALSE(FindSimVar("Plane Altitude", nullptr, found));
    // "Wiskey" is SimConnect's own spelling of this variable; correcting it would make the name
    // unknown to the simulator.
    EXPECT_STREQ(SimVarName(SimVar::CompassHeading), "Wiskey Compass Indication Degrees");
    EXPECT_STREQ(SimVarUnits(SimVar::GroundAltitude), "meters");
}

}  // namespace
