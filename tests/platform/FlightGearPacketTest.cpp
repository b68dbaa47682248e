// Tests of the FlightGear packet parser: a table of packets good and bad, and every packet of a
// real capture from FlightGear 2020.3.
#include "platform/simconnect/FlightGearPacket.h"

#include "FlightGearTestSupport.h"

#include "tests/support/SimValuesOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Feeds byte strings to ParseFlightGearPacket and ParseFlightGearTraffic and compares the result
// code, the six values, the live state and the traffic records with what is expected. Two tables
// drive parameterized tests whose bodies run once per row; two plain tests check a line with two
// slots field by field and walk through the recorded session. Many rows append to kLine, whose
// numbers are also those of kSfo, so the two have to change together. A packet row that expects a
// refusal is judged by its result code alone.
struct PacketCase {
    const char* name;
    std::string text;
    FgPacketResult expected;
    SimValues values;  // checked when expected is Ok
    FgLiveState live{};  // likewise: the default for a six-field line
};

// In the order of the line's fields: altitude, latitude, longitude, heading, ground altitude,
// ground speed.
const SimValues kSfo = SimValuesOf(3007.671, 37.61353724, -122.35781008, 350.706, -0.695, 99.331);

// One traffic slot in use: id, callsign, latitude, longitude, altitude, heading, airspeed, in use.
const std::string kSlotInUse = "17,UAL123,37.5000000,-122.2500000,31000.0,271.5,450.0,1";

// Pads a line with trailing blanks to an exact length for the two size-limit rows. kLine has 56
// characters, so kFlightGearPacketMaxBytes - 56 blanks give the longest packet accepted and one
// blank more gives Oversize. The subtraction is unsigned, so kLine must stay shorter than the
// limit.
std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

// Row names in failure messages, in place of the bytes of the row.
void PrintTo(const PacketCase& c, std::ostream* os)
{
    *os << c.name;
}

class PacketTable : public ::testing::TestWithParam<PacketCase> {};

// A wrong result code ends the row at once, since values from a parse that went another way would
// only add noise.
TEST_P(PacketTable, ParsesOrRefuses)
{
    const PacketCase& c = GetParam();
    SimValues out;
    FgLiveState live;
    // LiveStatePaused expects true, so it starts from false; a six-field row starts from the
    // opposite of the default, so the parser has to reset the flag itself and not just skip the
    // live state.
    live.bPresent = !c.live.bPresent;  // so that a parse that leaves it alone shows
    // The length goes along with the pointer, so a zero byte does not end the text: in EmbeddedNul
    // the first field reaches the parser as "3007", a zero byte and "671", and is refused as a
    // whole.
    FgPacketResult result = ParseFlightGearPacket(c.text.data(), c.text.size(), out, &live);
    ASSERT_EQ(result, c.expected) << "got \"" << FgPacketResultText(result) << "\"";
    if (c.expected != FgPacketResult::Ok)
        return;
    // Exact comparison, with no tolerance: the parser must arrive at the same double as the
    // compiler does for the literal, also across spellings, as with "1e-2" against 0.01 and
    // "1.5E1" against 15.0.
    for (int i = 0; i < kSimVarCount; ++i)
        EXPECT_EQ(out.v[i], c.values.v[i]) << "field " << i;
    EXPECT_EQ(live.bPresent, c.live.bPresent);
    // Only LiveStateThenMoreFields sends two different flags (0, then 1), so it is the one row
    // that would notice the two being exchanged.
    EXPECT_EQ(live.bFreezeMaster, c.live.bFreezeMaster);
    EXPECT_EQ(live.bFreezeClock, c.live.bFreezeClock);
    EXPECT_EQ(live.elapsedSec, c.live.elapsedSec);
}

// Without a line end, so that a row can append its own or go on with further fields.
const std::string kLine = "3007.671,37.61353724,-122.35781008,350.706,-0.695,99.331";

// Six fields pass, and so do nine or more; seven and eight are FieldCount, which is why a trailing
// comma, making an empty seventh field, is not NotNumber. Only one line end is taken off. Two
// lines in one packet make 6 + 6 - 1 = 11 fields, enough to pass the count, but the sixth is then
// "99.331", a newline and "3007.671", which is no number. A written "inf" is NotFinite, while
// "1e999", a well-formed number too big for a double, is OutOfRange.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketTable,
    ::testing::Values(
        PacketCase{"Normal", kLine + "\n", FgPacketResult::Ok, kSfo},
        PacketCase{"NoLineEnd", kLine, FgPacketResult::Ok, kSfo},
        PacketCase{"TrailingCrLf", kLine + "\r\n", FgPacketResult::Ok, kSfo},
        PacketCase{"TrailingCr", kLine + "\r", FgPacketResult::Ok, kSfo},
        PacketCase{"BlanksAroundFields", " 3007.671 ,\t37.61353724,-122.35781008 ,350.706,-0.695,99.331 \n",
                   FgPacketResult::Ok, kSfo},
        PacketCase{"NegativeCoordinates", "120.5,-33.94611111,-151.17722222,12.25,5.5,0.5\n",
                   FgPacketResult::Ok, SimValuesOf(120.5, -33.94611111, -151.17722222, 12.25, 5.5, 0.5)},
        PacketCase{"LoadingZeros", "3000.000,37.61354020,-122.35721916,0.000,0.000,0.000\n",
                   FgPacketResult::Ok, SimValuesOf(3000.0, 37.6135402, -122.35721916, 0.0, 0.0, 0.0)},
        PacketCase{"Exponent", "3e3,37.5,-122.25,90,1e-2,1.5E1\n", FgPacketResult::Ok,
                   SimValuesOf(3000.0, 37.5, -122.25, 90.0, 0.01, 15.0)},
        PacketCase{"RangeLimitsInclusive", "100000,-90,180,360,-500,2000\n", FgPacketResult::Ok,
                   SimValuesOf(100000.0, -90.0, 180.0, 360.0, -500.0, 2000.0)},
        PacketCase{"RangeLowLimits", "-2000,90,-180,0,10000,0\n", FgPacketResult::Ok,
                   SimValuesOf(-2000.0, 90.0, -180.0, 0.0, 10000.0, 0.0)},

        PacketCase{"Empty", "", FgPacketResult::FieldCount, {}},
        PacketCase{"OnlyNewline", "\n", FgPacketResult::FieldCount, {}},
        PacketCase{"FiveFields", "3007.671,37.61353724,-122.35781008,350.706,-0.695\n",
                   FgPacketResult::FieldCount, {}},
        PacketCase{"SevenFields", kLine + ",1.0\n", FgPacketResult::FieldCount, {}},
        PacketCase{"TrailingComma", kLine + ",\n", FgPacketResult::FieldCount, {}},
        PacketCase{"TwoLinesInOnePacket", kLine + "\n" + kLine + "\n", FgPacketResult::NotNumber, {}},
        // The live state: two freeze flags and the elapsed time; the traffic slots follow.
        PacketCase{"LiveStatePaused", kLine + ",1,1,812.250\n", FgPacketResult::Ok, kSfo, {true, true, true, 812.25}},
        PacketCase{"LiveStateRunning", kLine + ",0,0,3.5\n", FgPacketResult::Ok, kSfo, {true, false, false, 3.5}},
        PacketCase{"LiveStateThenMoreFields", kLine + ",0,1,0.000,anything,else\n", FgPacketResult::Ok, kSfo,
                   {true, false, true, 0.0}},
        PacketCase{"EightFields", kLine + ",0,0\n", FgPacketResult::FieldCount, {}},
        PacketCase{"FreezeFlagNeitherZeroNorOne", kLine + ",2,0,1.0\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"FreezeFlagAWord", kLine + ",true,0,1.0\n", FgPacketResult::NotNumber, {}},
        PacketCase{"ElapsedTimeNegative", kLine + ",0,0,-0.5\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"LiveStateAndASlot", kLine + ",0,0,1.0," + kSlotInUse + "\n", FgPacketResult::Ok, kSfo,
                   {true, false, false, 1.0}},
        PacketCase{"SlotsThatDoNotFitKeepTheSixValues", kLine + ",0,0,1.0,7,A,B,1,2,3,4,5,1\n", FgPacketResult::Ok,
                   kSfo, {true, false, false, 1.0}},
        PacketCase{"EmptyField", "3007.671,,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotNumber, {}},
        PacketCase{"Text", "hello,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotNumber, {}},
        PacketCase{"NumberWithUnit", "3007.671ft,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotNumber, {}},
        PacketCase{"CommaDecimalSeparator", "3007;671,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotNumber, {}},
        PacketCase{"Hex", "0x10,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotNumber, {}},
        PacketCase{"EmbeddedNul", [] { std::string s = kLine + "\n"; s[4] = '\0'; return s; }(),
                   FgPacketResult::NotNumber, {}},
        PacketCase{"DoubleLineEnd", kLine + "\n\n", FgPacketResult::NotNumber, {}},
        PacketCase{"NaN", "3007.671,nan,-122.35781008,350.706,-0.695,99.331\n", FgPacketResult::NotFinite, {}},
        PacketCase{"MinusNaN", "3007.671,37.6,-NaN,350.706,-0.695,99.331\n", FgPacketResult::NotFinite, {}},
        PacketCase{"Infinity", "inf,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::NotFinite, {}},
        PacketCase{"MinusInfinity", "3007.671,37.6,-122.3,350.706,-infinity,99.331\n",
                   FgPacketResult::NotFinite, {}},
        PacketCase{"HugeExponent", "1e999,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::OutOfRange, {}},
        PacketCase{"LatitudeAbove90", "3007.671,90.00000001,-122.35781008,350.706,-0.695,99.331\n",
                   FgPacketResult::OutOfRange, {}},
        PacketCase{"LongitudeBelowMinus180", "3007.671,37.6,-180.5,350.706,-0.695,99.331\n",
                   FgPacketResult::OutOfRange, {}},
        PacketCase{"HeadingAbove360", "3007.671,37.6,-122.3,360.001,-0.695,99.331\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"NegativeHeading", "3007.671,37.6,-122.3,-0.5,-0.695,99.331\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"AltitudeTooHigh", "100000.5,37.6,-122.3,350.706,-0.695,99.331\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"GroundTooLow", "3007.671,37.6,-122.3,350.706,-500.1,99.331\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"NegativeSpeed", "3007.671,37.6,-122.3,350.706,-0.695,-0.001\n", FgPacketResult::OutOfRange, {}},
        PacketCase{"LongestAccepted",
                   "3007.671,37.61353724,-122.35781008,350.706,-0.695,99.331" + Repeat(' ', kFlightGearPacketMaxBytes - kLine.size()),
                   FgPacketResult::Ok, kSfo},
        PacketCase{"Oversize", kLine + Repeat(' ', kFlightGearPacketMaxBytes + 1 - kLine.size()), FgPacketResult::Oversize, {}}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

// The slots of a line, as records: fields 7 to 9 skipped, one record per eight fields.
TEST(FlightGearTraffic, SlotsBecomeRecords)
{
    // Nine leading fields and two slots of eight: (25 - 9) / 8 = 2 records.
    const std::string line = kLine + ",1,0,45.5," + kSlotInUse + ",-1,,0.0000000,0.0000000,0.0,0.0,0.0,0\n";
    std::vector<TrafficRecord> records;
    ASSERT_TRUE(ParseFlightGearTraffic(line.data(), line.size(), records));
    // Must stop the test on failure, because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].bValid);
    EXPECT_EQ(records[0].id, 17);
    EXPECT_EQ(records[0].callsign, "UAL123");
    EXPECT_DOUBLE_EQ(records[0].latDeg, 37.5);
    EXPECT_DOUBLE_EQ(records[0].lonDeg, -122.25);
    EXPECT_DOUBLE_EQ(records[0].altFt, 31000.0);
    EXPECT_DOUBLE_EQ(records[0].headingDeg, 271.5);
    EXPECT_DOUBLE_EQ(records[0].airspeedKt, 450.0);
    // NaN compares unequal even to itself, so an equality check could not express this.
    EXPECT_TRUE(std::isnan(records[0].groundSpeedKt)) << "FlightGear sends no ground speed";
    // A slot not in use (id -1, no callsign, last field 0) still yields a record, marked as not
    // valid, and is not dropped from the list.
    EXPECT_FALSE(records[1].bValid) << "an empty slot";
}

struct TrafficLineCase {
    const char* name;
    std::string line;
    bool bTraffic;           // ParseFlightGearTraffic's answer
    std::size_t records;     // how many, when it answers true
    // Looked at only when there is a record; rows that expect none carry false as a filler.
    bool bFirstValid;
};

// googletest finds this overload through the argument's namespace, so it has to stay in the same
// one as TrafficLineCase.
void PrintTo(const TrafficLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrafficLineTable : public ::testing::TestWithParam<TrafficLineCase> {};

TEST_P(TrafficLineTable, SlotsAreReadOnlyWhenTheyFit)
{
    const TrafficLineCase& c = GetParam();
    SimValues values;
    // Called without a live state, which the parser takes as optional. A failure here does not
    // stop the row, so the slots are still checked.
    EXPECT_EQ(ParseFlightGearPacket(c.line.data(), c.line.size(), values), FgPacketResult::Ok)
        << "the six values stand whatever the slots are";
    std::vector<TrafficRecord> records;
    ASSERT_EQ(ParseFlightGearTraffic(c.line.data(), c.line.size(), records), c.bTraffic);
    // Holds for the answer false too: those rows expect 0, so a refused line must not leave
    // half-read slots in the list.
    ASSERT_EQ(records.size(), c.records);
    if (!records.empty()) {
        EXPECT_EQ(records[0].bValid, c.bFirstValid);
    }
}

// A callsign containing a comma splits its slot into nine fields; 9 + 9 = 18 leaves 9 after the
// leading fields, not a multiple of eight, so no slot is read. Where the count fits, a bad field
// (NaN, the id 9.5, the word "yes") costs only its own record's validity and the answer stays
// true. The row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, TrafficLineTable,
    ::testing::Values(
        TrafficLineCase{"SixFields", kLine + "\n", false, 0, false},
        TrafficLineCase{"NineFields", kLine + ",0,0,12.5\n", false, 0, false},
        TrafficLineCase{"CallsignWithTheSeparator", kLine + ",0,0,1," + "17,UAL,123,37.5,-122.25,31000.0,271.5,450.0,1\n",
                        false, 0, false},
        TrafficLineCase{"CallsignWithMarkup", kLine + ",0,0,1,9,<a&b>,37.5,-122.25,300.0,10.0,0.0,1\n", true, 1, true},
        TrafficLineCase{"SlotWithNaN", kLine + ",0,0,1,9,X,nan,-122.25,300.0,10.0,0.0,1\n", true, 1, false},
        TrafficLineCase{"SlotWithAFractionalId", kLine + ",0,0,1,9.5,X,37.5,-122.25,300.0,10.0,0.0,1\n", true, 1, false},
        TrafficLineCase{"SlotInUseWordIsNotANumber", kLine + ",0,0,1,9,X,37.5,-122.25,300.0,10.0,0.0,yes\n", true, 1,
                        false}),
    [](const ::testing::TestParamInfo<TrafficLineCase>& info) { return std::string(info.param.name); });

// Every datagram of a real FlightGear session parses, near San Francisco as the capture says.
TEST(FlightGearCapture, EveryPacketParses)
{
    std::vector<fgtest::CapturedPacket> packets = fgtest::LoadCapture();
    // LoadCapture returns an empty list when it cannot read the file, and the loop below would
    // then pass without checking anything.
    ASSERT_FALSE(packets.empty()) << "the capture is part of the test data: " << fgtest::CapturePath();
    // Catches a capture cut short; the packets that are there are still parsed.
    EXPECT_GT(packets.size(), 200u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const std::string& datagram = packets[i].datagram;
        SimValues out;
        FgPacketResult result = ParseFlightGearPacket(datagram.data(), datagram.size(), out);
        ASSERT_EQ(result, FgPacketResult::Ok) << "packet " << i << ": " << FgPacketResultText(result);
        // A tenth of a degree of latitude is about 11 km: wide enough for a flight around the
        // airport, narrow enough to notice exchanged or shifted fields.
        EXPECT_NEAR(out[SimVar::Latitude], 37.61, 0.1) << "packet " << i;
        EXPECT_NEAR(out[SimVar::Longitude], -122.36, 0.1) << "packet " << i;
    }
}

} // namespace
