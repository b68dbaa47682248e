// Tests of the simulator link: the derivation examples and saturation as tables, the status
// texts and the data-valid flag record by record, and the session's life through a scripted
// endpoint, a recorded flight and the demo flight.
#include "simlink/SimLink.h"
#include "simlink/SimLinkState.h"

#include "tests/platform/ScriptedEndpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Both texts are compared verbatim, so a changed word or space in the link's status text fails the
// tests.
constexpr const char* kConnected = "Connected to Flight Simulator!";
constexpr const char* kDataReceived = "Object data received";
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNF = std::numeric_limits<float>::quiet_NaN();

// Builds the text expected after a record whose id has no handling of its own. %ld prints the id
// as signed, so id 0xFFFFFFFF is passed in as -1. The longest case, -2147483648, makes 52
// characters, well inside the 128-byte buffer.
std::string Waiting(long id)
{
    char text[128];
    std::snprintf(text, sizeof text, "Received:%ld  (re)Load a flight and WAIT ...", id);
    return text;
}

// The arguments follow the order in which the link defines its data: altitude in feet, latitude,
// longitude and heading in degrees, ground altitude in meters, ground velocity in knots. The two
// altitudes differ in unit, so swapping them changes the derived feet as well as the field.
SimDataBlock Block(double altitude, double latitude, double longitude, double heading, double groundAltitude,
                   double groundVelocity)
{
    return SimDataBlock{altitude, latitude, longitude, heading, groundAltitude, groundVelocity};
}

// Compares raw bytes and not values, so a stored block must be an exact copy: 0.0 and -0.0 differ
// here, while a NaN equals a copy of itself.
bool SameBytes(const SimDataBlock& a, const SimDataBlock& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record built by hand, in a heap buffer of exactly its claimed size so that the sanitizer
// catches any read past it.
class HandRecord {
public:
    // A bare header is three DWORDs, 12 bytes. Passing a smaller size gives a record cut short,
    // and a larger one pads it with zeros up to the size of the kind being imitated.
    static HandRecord Header(DWORD id, DWORD size = sizeof(SIMCONNECT_RECV))
    {
        SIMCONNECT_RECV full{};
        return HandRecord(&full, sizeof full, id, size);
    }
    // A whole event record is 24 bytes. A size of 23 still carries the requested id in its buffer
    // but loses the record's last byte.
    static HandRecord Event(DWORD eventId, DWORD size = sizeof(SIMCONNECT_RECV_EVENT))
    {
        SIMCONNECT_RECV_EVENT full{};
        full.uGroupID = SIMCONNECT_UNUSED;
        full.uEventID = eventId;
        return HandRecord(&full, sizeof full, SIMCONNECT_RECV_ID_EVENT, size);
    }
    // The default size is 88 bytes: 40 of fixed fields, then the 48 of the six doubles. Smaller
    // sizes cut the values or the fixed part, larger ones add zero bytes after the values.
    static HandRecord Data(DWORD requestId, const SimDataBlock& block, DWORD size = 40 + sizeof(SimDataBlock))
    {
        unsigned char full[40 + sizeof(SimDataBlock)] = {};
        SIMCONNECT_RECV_SIMOBJECT_DATA fields{};
        fields.dwRequestID = requestId;
        fields.dwentrynumber = 1;
        fields.dwoutof = 1;
        fields.dwDefineCount = 6;
        // Copies just the fixed fields. The library's struct ends in a placeholder member for the
        // data, which begins at offset 40, and the block itself has to start there.
        std::memcpy(full, &fields, 40);
        std::memcpy(full + 40, &block, sizeof block);
        return HandRecord(full, sizeof full, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, size);
    }

    // Hands the record to the link's callback, as a dispatch would.
    void Deliver() const { OnSimMessage(reinterpret_cast<SIMCONNECT_RECV*>(m_pBytes.get()), m_size, nullptr); }

private:
    // The allocation matches the claimed size, except that size 0 still gets one byte so that
    // Deliver has a real pointer to pass along with a size of 0.
    HandRecord(const void* full, std::size_t fullSize, DWORD id, DWORD size)
        : m_pBytes(new unsigned char[size > 0 ? size : 1]()), m_size(size)
    {
        // The staging buffer is as long as the larger of the two sizes, so neither copy overruns
        // it. With a full size of 12 and a claimed size of 11, all 12 bytes are staged and 11 are
        // kept; with 88 and 96, the last 8 bytes stay zero.
        std::vector<unsigned char> bytes(std::max<std::size_t>(fullSize, size), 0);
        std::memcpy(bytes.data(), full, fullSize);
        // Written after the body, because the body begins with a header of its own that would
        // overwrite this one. The size stored in the record therefore equals the size handed to
        // the callback.
        SIMCONNECT_RECV header{size, 1, id};
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(m_pBytes.get(), bytes.data(), size);
    }

    // Sole ownership makes a record movable but not copyable, which is why the message table holds
    // functions that build records and not the records themselves.
    std::unique_ptr<unsigned char[]> m_pBytes;
    DWORD m_size;
};

// Every test: a virtual clock, scripted endpoints, the link's state as at program start.
class SimLinkTest : public ::testing::Test {
protected:
    // The link keeps its status text, flags and last block in globals, so a test would otherwise
    // start with what the one before it left there.
    void SetUp() override { SimLinkResetState(); }
    void TearDown() override { SimLinkResetState(); }

    // Returns copies of the matching calls in the order they were made, so back() is the latest
    // one. No match gives an empty vector.
    std::vector<std::string> CallsNamed(const std::string& prefix)
    {
        std::vector<std::string> matching;
        for (const std::string& call : m_sim.Calls()) {
            // Searching backwards from position 0 can match at the start of the string and nowhere
            // else, which makes this a starts-with test.
            if (call.rfind(prefix, 0) == 0)
                matching.push_back(call);
        }
        return matching;
    }

    // Built before SetUp runs and destroyed after TearDown, so it outlives each CSimLink that a
    // test body creates.
    ScriptedSimulator m_sim;
};

// ---- Derivation of the sample and the fix ----

struct DerivationCase {
    // Also becomes part of the generated test name, so it must be unique within the table and use
    // just letters, digits and underscores.
    const char* name;
    std::optional<SimDataBlock> block;  // none: no block has arrived yet
    // The rows fill this in the order latitude degrees and minutes, longitude degrees and minutes,
    // altitude, ground altitude, heading, speed.
    AircraftSample sample;
    // The rows fill this in the order latitude, longitude, altitude, height above ground, heading,
    // speed.
    PositionFix fix;
    std::int32_t speedKt;
    // The link's heading keeps its fraction while the sample's is cut to whole degrees: 359.7 here
    // goes with 359 in the sample.
    double headingDeg;
};

// Failures and test lists show the row by its name.
void PrintTo(const DerivationCase& c, std::ostream* os)
{
    *os << c.name;
}

class DerivationTable : public SimLinkTest, public ::testing::WithParamInterface<DerivationCase> {};

// Follows one block along the whole path: the callback stores it, Refresh derives the link's
// members, GetSample copies them out and BuildPositionFix turns the sample into a fix. A row
// without a block checks that the same path yields zeros at program start.
TEST_P(DerivationTable, WorkedExamples)
{
    const DerivationCase& c = GetParam();
    CSimLink link;
    if (c.block)
        HandRecord::Data(0, *c.block).Deliver();

    // Delivering a block only stores it. The derived members change here, so GetSample has to come
    // after this call.
    link.Refresh();
    AircraftSample sample{};
    link.GetSample(sample);
    PositionFix fix = BuildPositionFix(sample);

    EXPECT_EQ(sample.latDeg, c.sample.latDeg);
    EXPECT_EQ(sample.latMin, c.sample.latMin);
    EXPECT_EQ(sample.lonDeg, c.sample.lonDeg);
    EXPECT_EQ(sample.lonMin, c.sample.lonMin);
    EXPECT_EQ(sample.altFt, c.sample.altFt);
    EXPECT_EQ(sample.groundAltFt, c.sample.groundAltFt);
    EXPECT_EQ(sample.heading, c.sample.heading);
    EXPECT_EQ(sample.speedFps, c.sample.speedFps);
    EXPECT_EQ(link.m_nSpeedKt, c.speedKt);
    EXPECT_EQ(link.m_dHeading, c.headingDeg);
    // Latitude and longitude are put together again from degrees plus minutes / 60, so they may
    // differ in the last bits and get a tolerance of a few units in the last place. The other
    // fields are compared exactly.
    EXPECT_DOUBLE_EQ(fix.lat, c.fix.lat);
    EXPECT_DOUBLE_EQ(fix.lon, c.fix.lon);
    EXPECT_EQ(fix.altFt, c.fix.altFt);
    EXPECT_EQ(fix.aglFt, c.fix.aglFt);
    EXPECT_EQ(fix.heading, c.fix.heading);
    EXPECT_EQ(fix.speedFps, c.fix.speedFps);
}

// Degrees are cut toward zero and the minutes carry the remainder with its sign, so -0.5 gives 0
// degrees and -30 minutes. For 47.99999999 the remainder is 59.9999994 minutes, which rounds to
// 60.0 as a float, and the fix becomes 47 + 60/60 = 48. Height above ground uses whole feet: 1200
// - 328 = 872. A negative difference such as 300 - 328 gives 5, while exactly 0 stays 0.
INSTANTIATE_TEST_SUITE_P(
    SimLink, DerivationTable,
    ::testing::Values(
        DerivationCase{"latitude_47_5", Block(0, 47.5, 0, 0, 0, 0), {47, 30.0f, 0, 0, 0, 0, 0, 0},
                       {47.5, 0, 0, 0, 0, 0}, 0, 0},
        DerivationCase{"latitude_just_below_48_gives_60_minutes", Block(0, 47.99999999, 0, 0, 0, 0),
                       {47, 60.0f, 0, 0, 0, 0, 0, 0}, {48.0, 0, 0, 0, 0, 0}, 0, 0},
        DerivationCase{"latitude_minus_half", Block(0, -0.5, 0, 0, 0, 0), {0, -30.0f, 0, 0, 0, 0, 0, 0},
                       {-0.5, 0, 0, 0, 0, 0}, 0, 0},
        DerivationCase{"longitude_west", Block(0, 0, -122.25, 0, 0, 0), {0, 0, -122, -15.0f, 0, 0, 0, 0},
                       {0, -122.25, 0, 0, 0, 0}, 0, 0},
        DerivationCase{"altitude_negative_truncates_toward_zero", Block(-12.7, 0, 0, 0, 0, 0),
                       {0, 0, 0, 0, -12, 0, 0, 0}, {0, 0, -12.0, 5.0, 0, 0}, 0, 0},
        DerivationCase{"ground_100_m_is_328_ft", Block(0, 0, 0, 0, 100.0, 0), {0, 0, 0, 0, 0, 328, 0, 0},
                       {0, 0, 0, 5.0, 0, 0}, 0, 0},
        DerivationCase{"speed_below_a_knot_is_0", Block(0, 0, 0, 0, 0, 0.9), {0, 0, 0, 0, 0, 0, 0, 0.0f},
                       {0, 0, 0, 0, 0, 0.0}, 0, 0},
        DerivationCase{"speed_36_9_kt_is_36_kt_60_77_fps", Block(0, 0, 0, 0, 0, 36.9),
                       {0, 0, 0, 0, 0, 0, 0, 60.77f}, {0, 0, 0, 0, 0, static_cast<double>(60.77f)}, 36, 0},
        DerivationCase{"heading_359_7_is_359", Block(0, 0, 0, 359.7, 0, 0), {0, 0, 0, 0, 0, 0, 359, 0},
                       {0, 0, 0, 0, 359, 0}, 0, 359.7},
        DerivationCase{"agl_872", Block(1200.9, 0, 0, 0, 100.0, 0), {0, 0, 0, 0, 1200, 328, 0, 0},
                       {0, 0, 1200.0, 872.0, 0, 0}, 0, 0},
        // 3048 m is 10000.0003 ft: the factor's fifth digit decides the whole foot.
        DerivationCase{"ground_3048_m_is_10000_ft", Block(12000.0, 0, 0, 0, 3048.0, 0),
                       {0, 0, 0, 0, 12000, 10000, 0, 0}, {0, 0, 12000.0, 2000.0, 0, 0}, 0, 0},
        DerivationCase{"agl_below_ground_is_5", Block(300.0, 0, 0, 0, 100.0, 0), {0, 0, 0, 0, 300, 328, 0, 0},
                       {0, 0, 300.0, 5.0, 0, 0}, 0, 0},
        DerivationCase{"agl_at_ground_is_0", Block(328.5, 0, 0, 0, 100.0, 0), {0, 0, 0, 0, 328, 328, 0, 0},
                       {0, 0, 328.0, 0.0, 0, 0}, 0, 0},
        DerivationCase{"all_zero_before_any_block", std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                       0, 0}),
    [](const ::testing::TestParamInfo<DerivationCase>& info) { return info.param.name; });

// Pins the order of the steps: the knots are cut to 36 first and then scaled, 36 * 6077 / 3600 =
// 60.77. Scaling 36.9 directly would give about 62.29, far outside the tolerance.
TEST_F(SimLinkTest, SpeedOf36_9KnotsReads60_77FeetPerSecond)
{
    CSimLink link;
    HandRecord::Data(0, Block(0, 0, 0, 0, 0, 36.9)).Deliver();
    link.Refresh();
    EXPECT_NEAR(link.m_fSpeedFps, 60.77f, 0.005f);
}

// What a block whose values are not finite or beyond the int32 range derives: NaN gives 0,
// values beyond the range saturate at its ends, float minutes beyond float become infinite.
struct SaturationCase {
    // The name doubles as the test name, as in the derivation table. The numbers after the block
    // are the link's derived values and not a fix, of which the test compares just altitude and
    // heading.
    const char* name;
    SimDataBlock block;
    std::int32_t latDeg;
    float latMin;  // NaN: expect NaN
    std::int32_t lonDeg;
    float lonMin;
    std::int32_t altFt;
    std::int32_t groundAltFt;
    std::int32_t heading;
    std::int32_t speedKt;
    float speedFps;
};

// Failures and test lists show the row by its name.
void PrintTo(const SaturationCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaturationTable : public SimLinkTest, public ::testing::WithParamInterface<SaturationCase> {};

// NaN is unequal to itself, so a plain comparison would fail on a correct NaN. Infinities compare
// equal to themselves and need no special case.
void ExpectSameFloat(float actual, float expected, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual;
    else
        EXPECT_EQ(actual, expected) << what;
}

TEST_P(SaturationTable, AnyBlockDerivesDefinedValues)
{
    const SaturationCase& c = GetParam();
    CSimLink link;
    HandRecord::Data(0, c.block).Deliver();
    // A block with NaN or infinite values still counts as valid data. Without this check a row
    // that expects all zeros, such as altitude_nan, would also pass if the block had been dropped.
    ASSERT_TRUE(SimLinkHasData());

    link.Refresh();
    AircraftSample sample{};
    link.GetSample(sample);
    PositionFix fix = BuildPositionFix(sample);

    EXPECT_EQ(sample.latDeg, c.latDeg);
    ExpectSameFloat(sample.latMin, c.latMin, "latMin");
    EXPECT_EQ(sample.lonDeg, c.lonDeg);
    ExpectSameFloat(sample.lonMin, c.lonMin, "lonMin");
    EXPECT_EQ(sample.altFt, c.altFt);
    EXPECT_EQ(sample.groundAltFt, c.groundAltFt);
    EXPECT_EQ(sample.heading, c.heading);
    EXPECT_EQ(link.m_nSpeedKt, c.speedKt);
    ExpectSameFloat(sample.speedFps, c.speedFps, "speedFps");
    // Every int32 value is exact as a double, so even the saturated ends can be compared for
    // equality.
    EXPECT_EQ(fix.altFt, static_cast<double>(c.altFt));
    EXPECT_EQ(fix.heading, c.heading);
}

// Minutes are the remainder after the saturated degrees, times 60. For longitude -3e9 the degrees
// stop at -2147483648 and the remainder of -852516352 gives about -5.1e10 minutes, which a float
// can hold; for 1e300 the product is beyond float and becomes infinite. Ground altitude 1e308 is
// finite, but overflows to infinity when scaled to feet and so saturates. Values just inside the
// range are cut as usual: 2147483646.9 gives 2147483646.
INSTANTIATE_TEST_SUITE_P(
    SimLink, SaturationTable,
    ::testing::Values(
        SaturationCase{"latitude_nan", Block(0, kNaN, 0, 0, 0, 0), 0, kNaNF, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"latitude_plus_inf", Block(0, kInf, 0, 0, 0, 0), kIntMax, kInfF, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"latitude_huge", Block(0, 1e300, 0, 0, 0, 0), kIntMax, kInfF, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"longitude_minus_inf", Block(0, 0, -kInf, 0, 0, 0), 0, 0, kIntMin, -kInfF, 0, 0, 0, 0, 0},
        SaturationCase{"longitude_beyond_int32", Block(0, 0, -3e9, 0, 0, 0), 0, 0, kIntMin,
                       static_cast<float>((-3e9 - kIntMin) * 60.0), 0, 0, 0, 0, 0},
        SaturationCase{"altitude_nan", Block(kNaN, 0, 0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"altitude_plus_inf", Block(kInf, 0, 0, 0, 0, 0), 0, 0, 0, 0, kIntMax, 0, 0, 0, 0},
        SaturationCase{"altitude_minus_huge", Block(-1e20, 0, 0, 0, 0, 0), 0, 0, 0, 0, kIntMin, 0, 0, 0, 0},
        SaturationCase{"altitude_just_beyond_int32", Block(2147483648.5, 0, 0, 0, 0, 0), 0, 0, 0, 0, kIntMax, 0, 0,
                       0, 0},
        SaturationCase{"altitude_int32_min_exactly", Block(-2147483648.0, 0, 0, 0, 0, 0), 0, 0, 0, 0, kIntMin, 0, 0,
                       0, 0},
        SaturationCase{"altitude_just_inside_int32", Block(2147483646.9, 0, 0, 0, 0, 0), 0, 0, 0, 0, 2147483646, 0,
                       0, 0, 0},
        SaturationCase{"ground_overflows_when_scaled", Block(0, 0, 0, 0, 1e308, 0), 0, 0, 0, 0, 0, kIntMax, 0, 0, 0},
        SaturationCase{"ground_nan", Block(0, 0, 0, 0, kNaN, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"heading_nan", Block(0, 0, 0, kNaN, 0, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        SaturationCase{"heading_huge", Block(0, 0, 0, 1e10, 0, 0), 0, 0, 0, 0, 0, 0, kIntMax, 0, 0},
        SaturationCase{"speed_nan", Block(0, 0, 0, 0, 0, kNaN), 0, 0, 0, 0, 0, 0, 0, 0, 0.0f},
        SaturationCase{"speed_plus_inf", Block(0, 0, 0, 0, 0, kInf), 0, 0, 0, 0, 0, 0, 0, kIntMax,
                       static_cast<float>(kIntMax * 6077.0 / 3600.0)},
        SaturationCase{"speed_minus_inf", Block(0, 0, 0, 0, 0, -kInf), 0, 0, 0, 0, 0, 0, 0, kIntMin,
                       static_cast<float>(kIntMin * 6077.0 / 3600.0)}),
    [](const ::testing::TestParamInfo<SaturationCase>& info) { return info.param.name; });

// ---- Status text and data-valid flag, record by record ----

struct MessageCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. The record is built
    // when the test runs, and the row stays copyable as the test framework needs.
    HandRecord (*record)();
    std::string status;  // "" : the text before the message stays
    bool hasData;
    // Tells which of the two blocks must be the last one afterwards: kNewBlock when true,
    // kOldBlock when false.
    bool storesBlock;
};

// Failures and test lists show the row by its name.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The two blocks differ in every field, so the comparison after delivery shows clearly which one
// is stored.
const SimDataBlock kNewBlock = Block(1500, 47.5, -122.3, 90, 10, 100);
const SimDataBlock kOldBlock = Block(1, 2, 3, 4, 5, 6);

class MessageTable : public SimLinkTest, public ::testing::WithParamInterface<MessageCase> {};

// Delivers one record to a link with a known state and checks all that it may change: text, flag,
// last block, library calls and quit flag.
TEST_P(MessageTable, StatusTextAndDataValidFlag)
{
    const MessageCase& c = GetParam();
    CSimLink link;
    // Set after the link is built, because a successful open writes its own status text. The flag
    // starts at 1, so a row that expects false shows that the message itself cleared it.
    g_strLinkStatus = "before";
    g_bHasData = 1;
    g_lastBlock = kOldBlock;
    // Counted after construction, which already made the open, definition and subscription calls.
    std::size_t callsBefore = m_sim.Calls().size();

    c.record().Deliver();

    ASSERT_NE(SimLinkStatusText(), nullptr);
    EXPECT_EQ(std::string(SimLinkStatusText()), c.status.empty() ? std::string("before") : c.status);
    EXPECT_EQ(SimLinkHasData(), c.hasData);
    SimDataBlock last{};
    SimLinkCopyLastBlock(last);
    EXPECT_TRUE(SameBytes(last, c.storesBlock ? kNewBlock : kOldBlock));
    EXPECT_EQ(m_sim.Calls().size(), callsBefore) << "only an event with id 0 makes a call";
    EXPECT_EQ(g_nQuit, 0);
}

// The short sizes each sit one byte below a limit: 11 under the 12-byte header, 23 under the
// 24-byte event, 39 under the 40 fixed bytes and 87 under the full 88. At 40 and 87 the fixed part
// is whole, so the text changes although the block is refused. Even an ignored record clears the
// data-valid flag; just a whole block of request 0 leaves it set.
INSTANTIATE_TEST_SUITE_P(
    SimLink, MessageTable,
    ::testing::Values(
        MessageCase{"open_2", [] { return HandRecord::Header(SIMCONNECT_RECV_ID_OPEN, sizeof(SIMCONNECT_RECV_OPEN)); },
                    Waiting(2), false, false},
        MessageCase{"exception_1",
                    [] { return HandRecord::Header(SIMCONNECT_RECV_ID_EXCEPTION, sizeof(SIMCONNECT_RECV_EXCEPTION)); },
                    Waiting(1), false, false},
        MessageCase{"null_0", [] { return HandRecord::Header(0); }, Waiting(0), false, false},
        MessageCase{"unknown_id_as_signed", [] { return HandRecord::Header(0xFFFFFFFFu); }, Waiting(-1), false, false},
        MessageCase{"longest_text", [] { return HandRecord::Header(0x80000000u); }, Waiting(-2147483648L), false,
                    false},
        MessageCase{"event_other_id", [] { return HandRecord::Event(5); }, "", false, false},
        MessageCase{"block_request_0", [] { return HandRecord::Data(0, kNewBlock); }, kDataReceived, true, true},
        MessageCase{"block_longer_than_48", [] { return HandRecord::Data(0, kNewBlock, 40 + 48 + 8); }, kDataReceived,
                    true, true},
        MessageCase{"block_other_request", [] { return HandRecord::Data(3, kNewBlock); }, kDataReceived, false, false},
        // Records shorter than the fixed part of their kind are ignored before any field is read.
        MessageCase{"header_cut_short", [] { return HandRecord::Header(7, 11); }, "", false, false},
        MessageCase{"empty_record", [] { return HandRecord::Header(7, 0); }, "", false, false},
        MessageCase{"event_cut_short", [] { return HandRecord::Event(0, 23); }, "", false, false},
        MessageCase{"data_cut_before_its_data", [] { return HandRecord::Data(0, kNewBlock, 39); }, "", false, false},
        // A data record with its fixed part but not the 48 bytes is not a valid block.
        MessageCase{"data_without_values", [] { return HandRecord::Data(0, kNewBlock, 40); }, kDataReceived, false,
                    false},
        MessageCase{"data_one_byte_short", [] { return HandRecord::Data(0, kNewBlock, 87); }, kDataReceived, false,
                    false}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST_F(SimLinkTest, QuitRecordSetsTheQuitFlagOnlyWhenWhole)
{
    CSimLink link;
    g_strLinkStatus = "before";
    HandRecord::Header(SIMCONNECT_RECV_ID_QUIT, 11).Deliver();
    EXPECT_EQ(g_nQuit, 0) << "cut short: ignored";
    // Set after the cut-short record, since that one clears the flag too. The check below then
    // shows that the whole quit record clears it by itself.
    g_bHasData = 1;
    HandRecord::Header(SIMCONNECT_RECV_ID_QUIT).Deliver();
    EXPECT_EQ(g_nQuit, 1);
    EXPECT_FALSE(SimLinkHasData());
    EXPECT_STREQ(SimLinkStatusText(), "before");
    OnSimMessage(nullptr, 0, nullptr);  // no record at all: nothing to read
    EXPECT_STREQ(SimLinkStatusText(), "before");
}

// Four events are delivered: id 0 with 24 bytes, id 0 with 23, id 1, and id 0 at its default size.
// The first and the last make a request, hence two.
TEST_F(SimLinkTest, EventIdZeroRequestsTheBlockEveryTimeAndOthersDoNot)
{
    CSimLink link;
    std::size_t before = CallsNamed("RequestDataOnSimObject").size();
    HandRecord::Event(0, 24).Deliver();
    HandRecord::Event(0, 23).Deliver();
    HandRecord::Event(1).Deliver();
    HandRecord::Event(0).Deliver();
    std::vector<std::string> requests = CallsNamed("RequestDataOnSimObject");
    ASSERT_EQ(requests.size() - before, 2u);
    // The arguments are request 0, definition 0, object 0 for the user's aircraft, period 4 for
    // seconds, no flags, origin 0, interval 1 and limit 0. Interval 1 skips one second between
    // transmissions, so blocks come every two seconds with no end.
    EXPECT_EQ(requests.back(), "RequestDataOnSimObject(0, 0, 0, 4, 0, 0, 1, 0)");
}

// ---- The session's life, through the scripted endpoint ----

TEST_F(SimLinkTest, FailedOpenLeavesTheStartTextAndMakesNoFurtherCall)
{
    // Must be set before the link is built, because the constructor makes the open call.
    m_sim.Script().openSucceeds = false;
    {
        CSimLink link;
        EXPECT_FALSE(link.m_bConnected);
        EXPECT_STREQ(SimLinkStatusText(), "Exit and Load FSX first !!!");
        link.Refresh();  // what the panel still does; it touches no library call
    }
    // Checked after the inner scope, so the list also covers the destructor: a link that did not
    // open has nothing to close.
    EXPECT_EQ(m_sim.Calls(), (std::vector<std::string>{"Open(Corvista v1.0)"})) << "not even the close";
    EXPECT_EQ(m_sim.Script().opens, 1);
    EXPECT_EQ(m_sim.Script().Calls(), 1);
    EXPECT_EQ(g_bConnected, 0);
    EXPECT_STREQ(SimLinkStatusText(), "Exit and Load FSX first !!!");
}

TEST_F(SimLinkTest, SuccessfulOpenConnectsDefinesAndSubscribesButRequestsNothing)
{
    // Declared outside the inner scope because the observer holds it by reference and is still
    // called for the close when the link is destroyed.
    std::vector<std::string> statusAtCall;
    // Adds each call to the list itself and notes the status text at that moment, which shows the
    // order of text and calls and not just their final result.
    SetSimCallObserver([&](const std::string& call) {
        m_sim.Calls().push_back(call);
        statusAtCall.push_back(SimLinkStatusText());
    });
    {
        CSimLink link;
        EXPECT_TRUE(link.m_bConnected);
        EXPECT_STREQ(SimLinkStatusText(), kConnected);
        // The six definitions stand in the order of the block's fields. The simulator packs values
        // in the order they were defined, so reordering these calls would put values in the wrong
        // fields. In each, 4 is the 64-bit float type, 0 the epsilon and 4294967295 the unused
        // datum id.
        const std::vector<std::string> expected = {
            "Open(Corvista v1.0)",
            "AddToDataDefinition(0, Plane Altitude, feet, 4, 0, 4294967295)",
            "AddToDataDefinition(0, Plane Latitude, degrees, 4, 0, 4294967295)",
            "AddToDataDefinition(0, Plane Longitude, degrees, 4, 0, 4294967295)",
            "AddToDataDefinition(0, Wiskey Compass Indication Degrees, degrees, 4, 0, 4294967295)",
            "AddToDataDefinition(0, Ground Altitude, meters, 4, 0, 4294967295)",
            "AddToDataDefinition(0, Ground Velocity, knots, 4, 0, 4294967295)",
            "SubscribeToSystemEvent(0, SimStart)",
        };
        EXPECT_EQ(m_sim.Calls(), expected);
        // Starts at 1 because the text at the open call itself comes before the connection is
        // known.
        for (std::size_t i = 1; i < statusAtCall.size(); ++i)
            EXPECT_EQ(statusAtCall[i], kConnected) << "already connected at " << expected[i];

        // A rejected definition would come back as an exception record with id 1 and change the
        // text to Waiting(1), so Waiting(2) also confirms the definitions.
        link.Poll();  // the open acknowledgement, and no exception: the endpoint knows all six
        EXPECT_EQ(std::string(SimLinkStatusText()), Waiting(2));
        m_sim.Clock().Advance(10000);
        link.Poll();
        EXPECT_TRUE(CallsNamed("RequestDataOnSimObject").empty()) << "no data before a flight starts";
        EXPECT_EQ(std::string(SimLinkStatusText()), Waiting(2));
    }
    EXPECT_EQ(m_sim.Calls().back(), "Close");
    EXPECT_EQ(m_sim.Script().closes, 1);
    EXPECT_EQ(g_bConnected, 0);
}

// The second start arrives while the first request is still running. The link keeps no note of
// having asked, so it sends the same request again.
TEST_F(SimLinkTest, EveryFlightStartRepeatsTheSameRequest)
{
    CSimLink link;
    m_sim.Script().startsAtNextAdvance = 1;
    link.Poll();
    m_sim.Clock().Advance(5000);
    m_sim.Script().startsAtNextAdvance = 1;
    link.Poll();

    std::vector<std::string> requests = CallsNamed("RequestDataOnSimObject");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "RequestDataOnSimObject(0, 0, 0, 4, 0, 0, 1, 0)");
    EXPECT_EQ(requests[1], requests[0]);
}

// Walks the data-valid flag through its changes on a two-second cycle: blocks are due at 0 and
// 2000 ms, and the poll at 1500 falls between them.
TEST_F(SimLinkTest, BlockStaysValidThroughQuietTicksUntilTheNextMessage)
{
    CSimLink link;
    m_sim.Script().startsAtNextAdvance = 1;
    link.Poll();  // at 0: the open acknowledgement and the flight start; the request is made at 0
    EXPECT_FALSE(SimLinkHasData());

    m_sim.Clock().SetNow(1000);
    link.Poll();  // the block due at 0
    EXPECT_TRUE(SimLinkHasData());
    EXPECT_STREQ(SimLinkStatusText(), kDataReceived);
    link.Refresh();
    EXPECT_EQ(link.m_nAltFt, 0) << "the script's altitude is the block's time";

    m_sim.Clock().SetNow(1500);
    link.Poll();  // nothing is due
    EXPECT_TRUE(SimLinkHasData()) << "a tick without a message keeps the block valid";

    m_sim.Clock().SetNow(2000);
    link.Poll();
    EXPECT_TRUE(SimLinkHasData());
    link.Refresh();
    EXPECT_EQ(link.m_nAltFt, 2000);

    m_sim.Clock().SetNow(2500);
    m_sim.Script().startsAtNextAdvance = 1;
    // A new flight start makes the link request again, and a block delivered in answer would set
    // the flag at once. With a silent frame the event is the one message in this poll.
    m_sim.Script().frame = SimEndpoint::Frame::Silent;  // a start that brings no values yet
    link.Poll();  // an event alone: any other message clears the flag
    EXPECT_FALSE(SimLinkHasData());
    link.Refresh();
    // The flag and the stored values are separate: clearing the flag does not reset the block, so
    // Refresh derives the same altitude again.
    EXPECT_EQ(link.m_nAltFt, 2000) << "the last block is kept";
    EXPECT_STREQ(SimLinkStatusText(), kDataReceived);
}

TEST_F(SimLinkTest, BlocksOfAnotherRequestSetTheTextButAreNotStored)
{
    CSimLink link;
    link.Poll();
    // Goes around the link with request id 7 but uses definition 0, so the block that arrives has
    // the right layout and differs in its request id alone.
    SimConnect_RequestDataOnSimObject(g_hSimConnect, 7, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0,
                                      0, 0);
    m_sim.Clock().SetNow(1000);
    link.Poll();

    // Shows that a block really was sent; otherwise the checks below could pass because nothing
    // had arrived.
    EXPECT_EQ(m_sim.Script().transmitMs.size(), 1u);
    EXPECT_STREQ(SimLinkStatusText(), kDataReceived);
    EXPECT_FALSE(SimLinkHasData());
    SimDataBlock last{};
    SimLinkCopyLastBlock(last);
    EXPECT_TRUE(SameBytes(last, SimDataBlock{}));
}

TEST_F(SimLinkTest, AfterTheQuitPollNeitherDispatchesNorSleepsAndShutDownStillCloses)
{
    {
        CSimLink link;
        m_sim.Script().startsAtNextAdvance = 1;
        link.Poll();
        m_sim.Clock().SetNow(1000);
        link.Poll();
        ASSERT_TRUE(SimLinkHasData());

        // Turns the transmission due at 2000 ms into the quit record.
        m_sim.Script().frame = SimEndpoint::Frame::Ended;
        m_sim.Clock().SetNow(2000);
        link.Poll();
        EXPECT_EQ(g_nQuit, 1);
        EXPECT_FALSE(SimLinkHasData());
        EXPECT_STREQ(SimLinkStatusText(), kDataReceived) << "the quit leaves the text";

        // Taken after the poll that received the quit, which may itself still have dispatched and
        // slept. The five polls that follow must leave all three values unchanged.
        long sleeps = m_sim.Clock().SleepCount();
        std::int64_t nowMs = m_sim.Clock().NowMs();
        std::size_t dispatches = CallsNamed("CallDispatch").size();
        for (int i = 0; i < 5; ++i)
            link.Poll();
        EXPECT_EQ(m_sim.Clock().SleepCount(), sleeps);
        EXPECT_EQ(m_sim.Clock().NowMs(), nowMs);
        EXPECT_EQ(CallsNamed("CallDispatch").size(), dispatches);
        EXPECT_FALSE(SimLinkHasData());
        // The quit does not end the session on the link's side. It stays connected until its
        // destructor runs, which is why the close still appears below.
        EXPECT_TRUE(link.m_bConnected);
        EXPECT_EQ(g_bConnected, 1);
    }
    EXPECT_EQ(m_sim.Calls().back(), "Close");
    EXPECT_EQ(m_sim.Script().closes, 1);
}

// The pause is one millisecond per poll whether or not a message was waiting: two polls give two
// sleeps and 2 ms in total.
TEST_F(SimLinkTest, PollSleepsOneMillisecondAfterEachDispatch)
{
    CSimLink link;
    m_sim.Clock().SetNow(100);
    link.Poll();
    link.Poll();
    EXPECT_EQ(CallsNamed("CallDispatch").size(), 2u);
    EXPECT_EQ(m_sim.Clock().SleepCount(), 2);
    EXPECT_EQ(m_sim.Clock().SleptMs(), 2);
}

// ---- Whole flights ----

TEST_F(SimLinkTest, RecordedFlightReachesTheSampleExactly)
{
    const std::string path = std::filesystem::absolute("simlink_exact.csv").string();
    // Binary mode keeps the line ends exactly as written; text mode on Windows would turn each
    // \r\n into \r\r\n. The stream is a temporary, so the file is flushed and closed at the end of
    // this statement, before the endpoint reads it.
    std::ofstream(path, std::ios::binary) << "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,"
                                             "ground_altitude_m,ground_velocity_kt\r\n"
                                             "# the worked examples in one row\r\n"
                                             "0,1200.9,47.99999999,-0.5,359.7,100,36.9\r\n";
    std::string error;
    // Chosen before the link is built, since the constructor opens whatever endpoint is selected
    // at that time.
    ASSERT_TRUE(SelectSimEndpoint("replay:" + path, error)) << error;
    {
        CSimLink link;
        ASSERT_TRUE(link.m_bConnected);
        std::vector<std::string> texts;
        AircraftSample sample{};
        for (int tick = 0; tick < 8; ++tick) {
            m_sim.Clock().SetNow(tick * 1000);
            link.Poll();
            link.Refresh();
            // Copies the sample just while the data is valid, so it still holds the recorded row
            // after the quit has cleared the flag. The remaining ticks run past the quit on
            // purpose of the same loop and change nothing in it.
            if (SimLinkHasData())
                link.GetSample(sample);
            texts.push_back(SimLinkStatusText());
        }
        EXPECT_EQ(texts[0], Waiting(2));  // the open acknowledgement, then the flight start's request
        EXPECT_EQ(texts[1], kDataReceived);
        EXPECT_EQ(g_nQuit, 1) << "one row: the second transmission is the quit";
        EXPECT_EQ(sample.latDeg, 47);
        EXPECT_EQ(sample.latMin, 60.0f);
        EXPECT_EQ(sample.lonDeg, 0);
        EXPECT_EQ(sample.lonMin, -30.0f);
        EXPECT_EQ(sample.altFt, 1200);
        EXPECT_EQ(sample.groundAltFt, 328);
        EXPECT_EQ(sample.heading, 359);
        EXPECT_EQ(sample.speedFps, 60.77f);
        PositionFix fix = BuildPositionFix(sample);
        // Exact equality holds because the minutes rounded to 60.0, and 47 + 60/60 is 48 without
        // any rounding.
        EXPECT_EQ(fix.lat, 48.0);
        EXPECT_EQ(fix.aglFt, 872.0);
    }
    std::remove(path.c_str());
}

TEST_F(SimLinkTest, DemoFlightShowsTheTextsAUserSeesAndFliesNearSeattle)
{
    // Removes the scripted endpoint so that the link opens the built-in demo flight. It has to
    // happen before the link is constructed.
    SetSimEndpointFactory(nullptr);
    CSimLink link;
    ASSERT_TRUE(link.m_bConnected);
    std::vector<std::string> texts;
    AircraftSample sample{};
    // Covers two minutes of virtual time in 121 ticks of one second, without any real waiting.
    for (int tick = 0; tick <= 120; ++tick) {
        m_sim.Clock().SetNow(tick * 1000);
        link.Poll();
        link.Refresh();
        if (SimLinkHasData())
            link.GetSample(sample);
        // Notes a text only when it differs from the last one noted, so 121 ticks shrink to the
        // changes a user would see. The connected text is missing from the list because the first
        // poll replaces it before it is read here.
        if (texts.empty() || texts.back() != SimLinkStatusText())
            texts.push_back(SimLinkStatusText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{Waiting(2), kDataReceived}));
    EXPECT_EQ(g_nQuit, 0);
    EXPECT_EQ(sample.latDeg, 47);
    EXPECT_EQ(sample.lonDeg, -122);
    // Speed derives from whole knots, so more than 50 feet per second means at least 30 knots: 29
    // knots would give 48.95 and 30 give 50.64.
    EXPECT_GT(sample.speedFps, 50.0f) << "two minutes in, the aircraft is flying";
}

}  // namespace
