// Tests of the recorded-flight reader (a table of files good and bad), of choosing an endpoint
// from the --sim text, and of the replay endpoint's timing and quit through a real session.
#include "platform/simconnect/ReplayFile.h"

#include "tests/platform/ScriptedEndpoint.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks recorded flights at three levels: text or a file turned into rows, the --sim text turned
// into an endpoint, and that endpoint played through SimConnect calls. Small builders put together
// the header and rows, so that a table case spells out just what it is about. The playing tests
// keep one order: SelectSimEndpoint, SimConnect_Open, data definitions, request, then a dispatch
// after each move of the clock. The chosen endpoint is state shared through the process, which
// SimConnect_Open picks up; ScriptedSimulator supplies the clock that the tests move by hand and
// collects the diagnostics.
const std::string kHeader = kReplayHeader;

// A row of the seven columns, spelled as given.
std::string Row(const std::vector<std::string>& fields)
{
    std::string line;
    // The comma goes in front of each field but the first, so the line has as many values as
    // fields has entries, empty ones included: {"1", "", "3"} gives "1,,3".
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + fields[i];
    // The newline belongs to the row, so rows can be joined with a plain +.
    return line + "\n";
}

// Each value lies inside its column's range, so a case made with RowWith can fail on the replaced
// column alone.
const std::vector<std::string> kGoodFields = {"0", "1200.5", "47.53", "-122.30", "315", "6.4", "95"};

// The good row with column `column` (0 = time_s) replaced.
std::string RowWith(std::size_t column, const std::string& value)
{
    // Works on a copy; the good row is shared by the whole table.
    std::vector<std::string> fields = kGoodFields;
    // The index is not checked, so column must be 0 to 6.
    fields[column] = value;
    return Row(fields);
}

std::string File(const std::string& rows)
{
    return kHeader + "\n" + rows;
}

struct ReaderCase {
    const char* name;
    // A std::string rather than a C string because one case holds a zero byte, which would end a C
    // string early.
    std::string text;
    bool ok;
    std::string expected;  // ok: "rows=N"; otherwise the start of the error
};

// Failures and test lists show the row by its name.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds nothing to the base class; it gives the table a suite name of its own.
class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// Each row is read twice: as text in memory and as a file, which the reader takes in chunks
// through a buffer of its own; both must give the same rows and the same error.
TEST_P(ReaderTable, AcceptsTheFormatAndNamesFileAndLineOfEachFault)
{
    const ReaderCase& c = GetParam();
    // Makes a temporary directory the working one, so the bare name "f.csv" serves both reads and
    // the two error texts can be compared with the same expected string.
    testfiles::CTempWorkingDir dir("vantrel_replay_table");
    ASSERT_FALSE(dir.Path().empty());
    {
        // Binary mode keeps the bytes as the case spells them; text mode on Windows would turn
        // each \n into \r\n. The inner block closes the file, and so writes it out, before it is
        // read back.
        std::ofstream file("f.csv", std::ios::binary);
        file << c.text;
    }
    for (const bool bFile : {false, true}) {
        SCOPED_TRACE(bFile ? "read from a file" : "read from memory");
        // Both are new for each read, so the second cannot pass on what the first left behind.
        std::vector<ReplayRow> rows;
        std::string error;
        const bool ok = bFile ? LoadReplayFile("f.csv", rows, error) : ParseReplayText(c.text, "f.csv", rows, error);
        // Stops here on a mismatch, since the checks below are chosen by ok and would compare the
        // wrong things.
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ("rows=" + std::to_string(rows.size()), c.expected);
            EXPECT_TRUE(error.empty());
        } else {
            // Compares just as many characters as the case gives, so a case may stop at the part
            // it cares about, as "f.csv:2: expected 7" does.
            EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << error;
            EXPECT_TRUE(rows.empty());
        }
    }
}

// The lambda at the end makes each case's name part of the test name, so names must be unique and
// hold only letters, digits and underscores. In the length cases the subtracted number pays for
// the other bytes of the line: '#', kMaxLineBytes - 2 letters and the newline make exactly 4096
// bytes. A decimal comma is caught by counting, since "47,5" splits into two values and the row
// then has 8. Accepted cases state the number of rows, which shows that comments and the header
// are not counted.
INSTANTIATE_TEST_SUITE_P(
    Replay, ReaderTable,
    ::testing::Values(
        // What is accepted.
        ReaderCase{"one_row", File(Row(kGoodFields)), true, "rows=1"},
        ReaderCase{"crlf_lines", kHeader + "\r\n" + "0,1,2,3,4,5,6\r\n1,1,2,3,4,5,6\r\n", true, "rows=2"},
        ReaderCase{"no_final_newline", kHeader + "\n0,1,2,3,4,5,6", true, "rows=1"},
        ReaderCase{"comments_anywhere", "# recorded by hand\n" + kHeader + "\n#\n0,1,2,3,4,5,6\n# end\n", true, "rows=1"},
        ReaderCase{"equal_times", File("2,1,2,3,4,5,6\n2,1,2,3,4,5,6\n"), true, "rows=2"},
        ReaderCase{"signs_exponents_blanks", File(" +0.5 ,-1.2e3,\t-9E1,1.8e+2,.5,5.,0\n"), true, "rows=1"},
        ReaderCase{"range_ends_inclusive",
                   File("0,-2000,-90,-180,0,-500,0\n1,100000,90,180,360,10000,2000\n"), true, "rows=2"},
        ReaderCase{"byte_order_mark", "\xEF\xBB\xBF" + File(Row(kGoodFields)), true, "rows=1"},
        ReaderCase{"start_comment", "# start_utc 2026-12-21T12:45:55.123Z\n" + File(Row(kGoodFields)), true, "rows=1"},
        // Only a comment before the first row dates the file; a later one, even a bad one, is a comment.
        ReaderCase{"start_comment_after_first_row", File(Row(kGoodFields)) + "# start_utc yesterday\n" + RowWith(0, "1"),
                   true, "rows=2"},
        ReaderCase{"longest_line", File(Row(kGoodFields)) + "#" + std::string(CReplayReader::kMaxLineBytes - 2, 'c') + "\n",
                   true, "rows=1"},
        ReaderCase{"longest_last_line_without_its_end",
                   File(Row(kGoodFields)) + "#" + std::string(CReplayReader::kMaxLineBytes - 2, 'c'), true, "rows=1"},
        // The file as a whole.
        ReaderCase{"empty_file", "", false, "f.csv: no header line"},
        ReaderCase{"only_comments", "# nothing\n", false, "f.csv: no header line"},
        ReaderCase{"start_comment_bad", "# start_utc 2026-02-30T00:00:00Z\n" + File(Row(kGoodFields)), false,
                   "f.csv:1: start_utc: '2026-02-30T00:00:00Z' is not a UTC time"},
        ReaderCase{"line_too_long", File(Row(kGoodFields)) + "#" + std::string(CReplayReader::kMaxLineBytes, 'c'), false,
                   "f.csv:3: line longer than 4096 bytes"},
        // The limit counts the line end: 4095 bytes and a newline is the longest (above), one more
        // is refused, with its newline or as the file's last line without one.
        ReaderCase{"line_one_byte_too_long",
                   File(Row(kGoodFields)) + "#" + std::string(CReplayReader::kMaxLineBytes - 1, 'c') + "\n", false,
                   "f.csv:3: line longer than 4096 bytes"},
        ReaderCase{"last_line_one_byte_too_long",
                   File(Row(kGoodFields)) + "#" + std::string(CReplayReader::kMaxLineBytes - 1, 'c'), false,
                   "f.csv:3: line longer than 4096 bytes"},
        ReaderCase{"partial_last_row", File(Row(kGoodFields) + "1,1200.5,47.5"), false,
                   "f.csv:3: expected 7 comma-separated values, found 3"},
        ReaderCase{"header_without_rows", kHeader + "\n# nothing yet\n", false, "f.csv: no data rows"},
        ReaderCase{"header_wrong", "time,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,"
                                   "ground_velocity_kt\n0,1,2,3,4,5,6\n",
                   false, "f.csv:1: expected the header line"},
        ReaderCase{"header_late_after_comment", "# a\n0,1,2,3,4,5,6\n", false, "f.csv:2: expected the header line"},
        ReaderCase{"header_with_trailing_blank", kHeader + " \n0,1,2,3,4,5,6\n", false,
                   "f.csv:1: expected the header line"},
        // Malformed lines; line numbers count comment lines too.
        ReaderCase{"too_few_values", File("0,1,2,3,4,5\n"), false, "f.csv:2: expected 7 comma-separated values, found 6"},
        ReaderCase{"too_many_values", File("0,1,2,3,4,5,6,7\n"), false, "f.csv:2: expected 7 comma-separated values, found 8"},
        ReaderCase{"decimal_comma", File("0,1,47,5,3,4,5,6\n"), false, "f.csv:2: expected 7"},
        ReaderCase{"empty_line", File("0,1,2,3,4,5,6\n\n1,1,2,3,4,5,6\n"), false, "f.csv:3: empty line"},
        ReaderCase{"after_comments", "#\n" + kHeader + "\n#\n0,1,2,3,x,5,6\n", false,
                   "f.csv:4: heading_deg: 'x' is not a decimal number"},
        ReaderCase{"empty_value", File(RowWith(2, "")), false, "f.csv:2: latitude_deg: '' is not a decimal number"},
        ReaderCase{"trailing_garbage", File(RowWith(2, "47.5x")), false, "f.csv:2: latitude_deg: '47.5x'"},
        ReaderCase{"hex_value", File(RowWith(1, "0x1A")), false, "f.csv:2: altitude_ft: '0x1A' is not a decimal"},
        ReaderCase{"hex_float", File(RowWith(1, "0x1p3")), false, "f.csv:2: altitude_ft: '0x1p3' is not a decimal"},
        ReaderCase{"inf", File(RowWith(1, "inf")), false, "f.csv:2: altitude_ft: 'inf' is not a decimal"},
        ReaderCase{"minus_infinity", File(RowWith(6, "-infinity")), false, "f.csv:2: ground_velocity_kt: '-infinity'"},
        ReaderCase{"nan", File(RowWith(3, "nan")), false, "f.csv:2: longitude_deg: 'nan' is not a decimal"},
        ReaderCase{"overflow", File(RowWith(1, "1e999")), false, "f.csv:2: altitude_ft: '1e999' is too large"},
        ReaderCase{"bare_exponent", File(RowWith(1, "1e")), false, "f.csv:2: altitude_ft: '1e' is not a decimal"},
        ReaderCase{"double_sign", File(RowWith(1, "+-1")), false, "f.csv:2: altitude_ft: '+-1' is not a decimal"},
        ReaderCase{"control_bytes_escaped", File(RowWith(4, std::string("27\0\x1b[2J\\\xff", 9))), false,
                   "f.csv:2: heading_deg: '27\\0\\x1b[2J\\\\xff' is not a decimal number"},
        ReaderCase{"delete_escaped", File(RowWith(4, "27\x7f")), false, "f.csv:2: heading_deg: '27\\x7f' is not a decimal"},
        ReaderCase{"carriage_return_inside", File("0,1,2\r,3,4,5,6\n"), false, "f.csv:2: latitude_deg:"},
        ReaderCase{"time_decreasing", File("2,1,2,3,4,5,6\n1.5,1,2,3,4,5,6\n"), false,
                   "f.csv:3: time_s 1.5 is before the previous row's 2"},
        // Each row is held to the one before it, not to the first.
        ReaderCase{"time_decreasing_after_a_later_row", File("0,1,2,3,4,5,6\n5,1,2,3,4,5,6\n3,1,2,3,4,5,6\n"), false,
                   "f.csv:4: time_s 3 is before the previous row's 5"},
        // Each column's range, just outside either end.
        ReaderCase{"time_negative", File(RowWith(0, "-0.001")), false, "f.csv:2: time_s -0.001 is outside its range"},
        ReaderCase{"altitude_low", File(RowWith(1, "-2000.1")), false, "f.csv:2: altitude_ft -2000.1 is outside its range -2000..100000"},
        ReaderCase{"altitude_high", File(RowWith(1, "100000.1")), false, "f.csv:2: altitude_ft 100000.1 is outside"},
        ReaderCase{"latitude_low", File(RowWith(2, "-90.0001")), false, "f.csv:2: latitude_deg -90.0001 is outside its range -90..90"},
        ReaderCase{"latitude_high", File(RowWith(2, "95")), false, "f.csv:2: latitude_deg 95 is outside"},
        ReaderCase{"longitude_low", File(RowWith(3, "-180.5")), false, "f.csv:2: longitude_deg -180.5 is outside its range -180..180"},
        ReaderCase{"longitude_high", File(RowWith(3, "181")), false, "f.csv:2: longitude_deg 181 is outside"},
        ReaderCase{"heading_low", File(RowWith(4, "-0.1")), false, "f.csv:2: heading_deg -0.1 is outside its range 0..360"},
        ReaderCase{"heading_high", File(RowWith(4, "360.01")), false, "f.csv:2: heading_deg 360.01 is outside"},
        ReaderCase{"ground_low", File(RowWith(5, "-501")), false, "f.csv:2: ground_altitude_m -501 is outside its range -500..10000"},
        ReaderCase{"ground_high", File(RowWith(5, "10000.5")), false, "f.csv:2: ground_altitude_m 10000.5 is outside"},
        ReaderCase{"velocity_low", File(RowWith(6, "-1")), false, "f.csv:2: ground_velocity_kt -1 is outside its range 0..2000"},
        ReaderCase{"velocity_high", File(RowWith(6, "2000.001")), false, "f.csv:2: ground_velocity_kt 2000.001 is outside"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(Replay, ReaderKeepsEveryValueInVariableOrder)
{
    std::vector<ReplayRow> rows;
    std::string error;
    // The seven values all differ, so two columns swapped by the reader would show.
    ASSERT_TRUE(ParseReplayText(File("1.25,1200.5,47.99999999,-122.3,359.7,100,36.9\n"), "f.csv", rows, error))
        << error;
    ASSERT_EQ(rows.size(), 1u);
    // The time is kept apart from the six variables, which are indexed by SimVar.
    EXPECT_EQ(rows[0].timeS, 1.25);
    EXPECT_EQ(rows[0].values[SimVar::Altitude], 1200.5);
    // Shows that values are kept as doubles: a float would round 47.99999999 to 48.
    EXPECT_EQ(rows[0].values[SimVar::Latitude], 47.99999999);
    EXPECT_EQ(rows[0].values[SimVar::Longitude], -122.3);
    EXPECT_EQ(rows[0].values[SimVar::CompassHeading], 359.7);
    EXPECT_EQ(rows[0].values[SimVar::GroundAltitude], 100.0);
    EXPECT_EQ(rows[0].values[SimVar::GroundVelocity], 36.9);
}

// A file in the test's working directory, removed afterwards.
class TempFile {
public:
    // The path is made absolute at once, so the destructor removes the right file even if the
    // working directory has changed since.
    TempFile(const std::string& name, const std::string& text) : m_path(std::filesystem::absolute(name).string())
    {
        // The unnamed stream is destroyed at the end of this statement, which closes the file, so
        // it can be read as soon as the constructor is done.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    // Absolute, so error texts that start with the path do not start with the short name given to
    // the constructor.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A file is read through a buffer of its own, so its line limit is checked apart from text's:
// the longest line is taken, one byte more is refused.
TEST(Replay, FileLinesLongerThanTheLimitAreRefused)
{
    // Takes the limit itself and one byte more, 4096 and 4097, to pin down the edge.
    for (const std::size_t lineBytes : {CReplayReader::kMaxLineBytes, CReplayReader::kMaxLineBytes + 1}) {
        TempFile file("long_line.csv", File(Row(kGoodFields)) + "#" + std::string(lineBytes - 2, 'c') + "\n" +
                                           RowWith(0, "1"));
        std::vector<ReplayRow> rows;
        std::string error;
        const bool ok = LoadReplayFile(file.Path(), rows, error);
        if (lineBytes == CReplayReader::kMaxLineBytes) {
            EXPECT_TRUE(ok) << error;
            // The second row stands after the long comment, so it is counted only if reading goes
            // on correctly behind a line of the full length.
            EXPECT_EQ(rows.size(), 2u);
        } else {
            EXPECT_FALSE(ok);
            // Searched for rather than compared from the start, because the message begins with
            // the file's absolute path.
            EXPECT_NE(error.find(":3: line longer than 4096 bytes"), std::string::npos) << error;
        }
    }
}

TEST(Replay, MissingFileIsNamed)
{
    std::vector<ReplayRow> rows;
    std::string error;
    EXPECT_FALSE(LoadReplayFile("no/such/flight.csv", rows, error));
    // rfind with position 0 tests whether the text starts with this; what follows it is left open.
    EXPECT_EQ(error.rfind("no/such/flight.csv: cannot open the file", 0), 0u) << error;
}

struct SimChoiceCase {
    const char* name;
    std::string choice;
    bool ok;
    // Looked for anywhere in the error, and read only when ok is false.
    std::string errorPart;
};

// Failures and test lists show the row by its name.
void PrintTo(const SimChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimChoiceTable : public ::testing::TestWithParam<SimChoiceCase> {};

TEST_P(SimChoiceTable, ChoiceIsUnderstoodOrExplained)
{
    const SimChoiceCase& c = GetParam();
    std::string error;
    // The error text is streamed so that an unexpected refusal shows its reason.
    EXPECT_EQ(SelectSimEndpoint(c.choice, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    // Takes back the choice made by an accepted row, so that it does not carry over into a later
    // test in the same process.
    SetSimEndpointFactory(nullptr);
}

// The replay rows name files that the test never creates, so a choice must be accepted without
// opening the file. Only the first colon separates the kind from its argument; the one in
// "C:\\flights\\a.csv" belongs to the path. 70000 is refused because a port ends at 65535, and
// "pc.local" because a host is taken as a numeric address, not as a name. "demo" takes no
// argument, so "demo:1" counts as unknown.
INSTANTIATE_TEST_SUITE_P(
    Replay, SimChoiceTable,
    ::testing::Values(SimChoiceCase{"demo", "demo", true, ""}, SimChoiceCase{"replay_file", "replay:flight.csv", true, ""},
                      SimChoiceCase{"replay_windows_path", "replay:C:\\flights\\a.csv", true, ""},
                      SimChoiceCase{"replay_without_file", "replay:", false, "needs a file"},
                      SimChoiceCase{"replay_without_colon", "replay", false, "needs a file"},
                      SimChoiceCase{"empty", "", false, "expected demo, replay:FILE, flightgear"},
                      SimChoiceCase{"flightgear_default", "flightgear", true, ""},
                      SimChoiceCase{"flightgear_address_port", "flightgear:127.0.0.1:5600", true, ""},
                      SimChoiceCase{"flightgear_bad_port", "flightgear:70000", false, "--sim flightgear:70000"},
                      SimChoiceCase{"xplane_host", "xplane:192.168.1.20", true, ""},
                      SimChoiceCase{"xplane_bad_host", "xplane:pc.local", false, "--sim xplane:pc.local"},
                      SimChoiceCase{"unknown", "nowhere", false, "nowhere: unknown simulator"},
                      SimChoiceCase{"case_matters", "Demo", false, "unknown simulator"},
                      SimChoiceCase{"demo_with_argument", "demo:1", false, "unknown simulator"}),
    [](const ::testing::TestParamInfo<SimChoiceCase>& info) { return info.param.name; });

TEST(Replay, FileNameMayHoldColonsAndAFaultBeforeTheFirstRowFailsTheOpen)
{
    ScriptedSimulator sim;  // clock, diagnostics; the choice below replaces its endpoint
    TempFile bad("replay:bad.csv", "# a\n" + kHeader + "x\n0,1,2,3,4,5,6\n");
    std::string error;
    // Choosing succeeds although the file is bad; the fault comes out at SimConnect_Open.
    ASSERT_TRUE(SelectSimEndpoint("replay:" + bad.Path(), error)) << error;

    HANDLE h = nullptr;
    // SimConnect calls return an HRESULT, negative on failure, hence the comparisons with 0 here
    // and below.
    EXPECT_LT(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(sim.Diagnostics().size(), 1u);
    // The path itself contains "replay:", so finding it whole in the message shows that the name
    // was not cut at its second colon.
    EXPECT_NE(sim.Diagnostics()[0].find(bad.Path() + ":2: expected the header line"), std::string::npos)
        << sim.Diagnostics()[0];

    TempFile good("replay:good.csv", File("0,1,2,3,4,5,6\n"));
    // Replaces the earlier choice, so the next open reads the good file.
    ASSERT_TRUE(SelectSimEndpoint("replay:" + good.Path(), error)) << error;
    EXPECT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    SimConnect_Close(h);
}

// Opens the replay of path, asks for the six variables at `requestMs`, and dispatches every
// 500 ms up to untilMs; returns "t=MS ALT" per block and "t=MS quit".
std::vector<std::string> PlayReplay(ScriptedSimulator& sim, const std::string& path, std::int64_t untilMs,
                                    std::vector<std::int64_t> requestsMs = {0})
{
    std::string error;
    EXPECT_TRUE(SelectSimEndpoint("replay:" + path, error)) << error;
    HANDLE h = nullptr;
    // Entries hold the time in ms and the altitude or the word quit, such as "1000 200" and "4000
    // quit".
    std::vector<std::string> seen;
    // The empty list makes the caller's comparison fail, as each case expects blocks.
    if (SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0) < 0)
        return seen;
    // Adds the variables in SimVar order, which puts the altitude first in the block; Value(0)
    // below relies on it.
    for (int i = 0; i < kSimVarCount; ++i)
        SimConnect_AddToDataDefinition(h, 0, SimVarName(static_cast<SimVar>(i)), SimVarUnits(static_cast<SimVar>(i)));
    // Goes on to untilMs even after a quit, so anything sent behind the quit would turn up in the
    // list.
    for (std::int64_t t = 0; t <= untilMs; t += 500) {
        sim.Clock().SetNow(t);
        // The request is made before the dispatch of the same moment, so its first block can
        // arrive at once, as "0 100". A time that is not a multiple of 500 up to untilMs would
        // never match, and its request would not be made.
        if (std::find(requestsMs.begin(), requestsMs.end(), t) != requestsMs.end())
            SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);
        // Records of other kinds, such as the open, are passed over. The altitude is cut to a
        // whole number, which loses nothing with the round values in the table.
        for (const CapturedRecord& record : sim.Dispatch(h)) {
            if (record.Id() == SIMCONNECT_RECV_ID_SIMOBJECT_DATA)
                seen.push_back(std::to_string(t) + " " + std::to_string(static_cast<int>(record.Value(0))));
            else if (record.Id() == SIMCONNECT_RECV_ID_QUIT)
                seen.push_back(std::to_string(t) + " quit");
        }
    }
    SimConnect_Close(h);
    return seen;
}

// A flight played through a session: its blocks, then what the replay says on standard error
// (PATH stands for the file's path).
struct PlaybackCase {
    const char* name;
    // Data rows without the header, which the test adds through File.
    std::string rows;
    std::vector<std::int64_t> requestsMs;
    // Lies past the expected quit in every case, so that the quit is seen and silence after it is
    // checked.
    std::int64_t untilMs;
    std::vector<std::string> blocks;       // as PlayReplay gives them
    std::vector<std::string> diagnostics;
};

void PrintTo(const PlaybackCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaybackTable : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(PlaybackTable, PlaysTheRowsAndSaysHowTheFlightEnded)
{
    const PlaybackCase& c = GetParam();
    ScriptedSimulator sim;
    // The case name makes the file name unique, so cases run at the same time do not write over
    // each other's file.
    TempFile flight(std::string("replay_") + c.name + ".csv", File(c.rows));
    EXPECT_EQ(PlayReplay(sim, flight.Path(), c.untilMs, c.requestsMs), c.blocks);
    std::vector<std::string> expected;
    for (const std::string& line : c.diagnostics) {
        std::string text = line;
        // Each expected line must contain PATH: without it find gives npos and replace throws. The
        // 4 is the length of that word.
        text.replace(text.find("PATH"), 4, flight.Path());
        expected.push_back(text);
    }
    // Compares the whole list, so a message said twice, missing or out of order fails.
    EXPECT_EQ(sim.Diagnostics(), expected);
}

// Blocks come once a second from the request and carry the latest row whose time has been reached.
// In to_its_end the block at 2000 repeats 200, as the next row is due at 2.5 s; the one at 3000
// carries 300, and the quit takes the place of the block at 4000. In new_request the first pass
// has already sent its last row at 1000, but the request at 1500 comes before its quit at 2000, so
// the list has a single quit, at 3500, while the end is reported twice.
INSTANTIATE_TEST_SUITE_P(
    Replay, PlaybackTable,
    ::testing::Values(
        // The end is said once, as the last row goes out, with the last row's time.
        PlaybackCase{"to_its_end", "0,100,1,1,1,1,1\n1,200,1,1,1,1,1\n2.5,300,1,1,1,1,1\n", {0}, 6000,
                     {"0 100", "1000 200", "2000 200", "3000 300", "4000 quit"},
                     {"replay: PATH: the flight ended after 3 rows, 2.5 s"}},
        PlaybackCase{"one_row", "0,100,1,1,1,1,1\n", {0}, 2000, {"0 100", "1000 quit"},
                     {"replay: PATH: the flight ended after 1 row, 0 s"}},
        // A fault further on ends the flight at the row before it: the fault, then the end.
        PlaybackCase{"fault_later", "0,100,1,1,1,1,1\n1,200,1,1,1,1,1\n2,300,1,1,400,1,1\n3,400,1,1,1,1,1\n", {0},
                     6000, {"0 100", "1000 200", "2000 quit"},
                     {"replay: PATH:4: heading_deg 400 is outside its range 0..360; the flight ends here",
                      "replay: PATH: the flight ended after 2 rows, 1 s"}},
        // A new request plays the file from its start again, and that pass's end is said too.
        PlaybackCase{"new_request", "0,100,1,1,1,1,1\n1,200,1,1,1,1,1\n", {0, 1500}, 4000,
                     {"0 100", "1000 200", "1500 100", "2500 200", "3500 quit"},
                     {"replay: PATH: the flight ended after 2 rows, 1 s",
                      "replay: PATH: the flight ended after 2 rows, 1 s"}},
        // The new request comes before the end: only the pass that ends says so.
        PlaybackCase{"new_request_midway", "0,100,1,1,1,1,1\n1,200,1,1,1,1,1\n2,300,1,1,1,1,1\n", {0, 1500}, 5000,
                     {"0 100", "1000 200", "1500 100", "2500 200", "3500 300", "4500 quit"},
                     {"replay: PATH: the flight ended after 3 rows, 2 s"}}),
    [](const ::testing::TestParamInfo<PlaybackCase>& info) { return info.param.name; });

TEST(Replay, UtcTimesReadAndSpelled)
{
    // Digits past the millisecond are cut, not rounded: .9996 stays .999, where rounding would
    // carry into the next day. A time before 1970 gives a negative number and must still be
    // spelled correctly: 1969-12-31T23:59:59Z is -1000 ms. 2027 has no 29 February, hour 24 is
    // refused, and the closing Z is required, so neither a missing zone nor an offset will do.
    const struct {
        const char* text;
        bool ok;
        const char* spelled;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, "1970-01-01T00:00:00.000Z"},
        {"2024-02-29T23:59:59.9996Z", true, "2024-02-29T23:59:59.999Z"},
        {"2026-12-21 12:45:55.5Z", true, "2026-12-21T12:45:55.500Z"},
        {"1969-12-31T23:59:59Z", true, "1969-12-31T23:59:59.000Z"},
        {"2027-02-29T00:00:00Z", false, ""},
        {"2026-12-21T24:00:00Z", false, ""},
        {"2026-12-21T12:45:55", false, ""},
        {"2026-12-21T12:45:55+01:00", false, ""},
        {"2026-12-21T12:45:55.Z", false, ""},
    };
    for (const auto& c : cases) {
        std::int64_t utcMs = 0;
        EXPECT_EQ(ParseUtcMs(c.text, utcMs), c.ok) << c.text;
        if (c.ok) {
            // Checks reading and spelling together; a mistake shared by both could cancel out,
            // which the fixed number below would catch.
            EXPECT_EQ(FormatUtcMs(utcMs), c.spelled) << c.text;
        }
    }
    std::int64_t utcMs = 0;
    ASSERT_TRUE(ParseUtcMs("2026-12-21T12:00:02Z", utcMs));
    // 20808 days of 86400 s since 1970 plus 43202 s for 12:00:02, in milliseconds.
    EXPECT_EQ(utcMs, 1797854402000);
}

TEST(Replay, RowsCountFromTheRequestAndTheTransmissionAfterTheLastRowQuits)
{
    ScriptedSimulator sim;
    // Starts away from zero, so row times counted from the clock's own zero would give different
    // results.
    sim.Clock().SetNow(10000);
    TempFile flight("replay_timing.csv", File("0,100,1,1,1,1,1\n"
                                              "1,200,1,1,1,1,1\n"
                                              "2.5,300,1,1,1,1,1\n"
                                              "3,400,1,1,1,1,1\n"));
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("replay:" + flight.Path(), error)) << error;
    HANDLE h = nullptr;
    ASSERT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    for (int i = 0; i < kSimVarCount; ++i)
        SimConnect_AddToDataDefinition(h, 0, SimVarName(static_cast<SimVar>(i)), SimVarUnits(static_cast<SimVar>(i)));
    SimConnect_SubscribeToSystemEvent(h, 0, "SimStart");

    std::vector<CapturedRecord> first = sim.Dispatch(h);
    // No data has been requested yet, so just the open and the SimStart event may arrive. The
    // assert guards the two indexes below.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].Id(), SIMCONNECT_RECV_ID_OPEN);
    EXPECT_EQ(first[1].Id(), SIMCONNECT_RECV_ID_EVENT) << "the flight starts right behind the open";

    // Moves half a second past the open, which tells counting from the request apart from counting
    // from the open.
    sim.Clock().SetNow(10500);
    // The last argument is the interval: one period is skipped between transmissions, so they come
    // every 2 s instead of every second. The row at 2.5 s is therefore never sent, because at +4 s
    // the row at 3 s has already replaced it.
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 1);
    std::vector<std::string> seen;  // "t=ms alt" per block, "t=ms quit"
    // Runs on for 13.5 s after the expected quit at 16500 to show that nothing more follows.
    for (std::int64_t t = 10500; t <= 30000; t += 500) {
        sim.Clock().SetNow(t);
        // Unlike PlayReplay, this notes records of every other kind by their id, so an unexpected
        // one breaks the comparison.
        for (const CapturedRecord& record : sim.Dispatch(h)) {
            if (record.Id() == SIMCONNECT_RECV_ID_SIMOBJECT_DATA)
                seen.push_back(std::to_string(t) + " " + std::to_string(static_cast<int>(record.Value(0))));
            else
                seen.push_back(std::to_string(t) + " id " + std::to_string(record.Id()));
        }
    }
    // Request at 10.5 s: transmissions at +0 (row 0 s), +2 (row 1 s), +4 (the last row, 3 s),
    // then +6 s is the quit.
    EXPECT_EQ(seen, (std::vector<std::string>{"10500 100", "12500 200", "14500 400", "16500 id 3"}));
    SimConnect_Close(h);
}

TEST(Replay, NothingIsSentBeforeTheFirstRowsTime)
{
    ScriptedSimulator sim;
    // The only row is due at 3 s, so the transmissions due at 0, 1 and 2 s have no row to send.
    TempFile flight("replay_late.csv", File("3,100,1,1,1,1,1\n"));
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("replay:" + flight.Path(), error)) << error;
    HANDLE h = nullptr;
    ASSERT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    // A single variable is enough, since the test looks at when blocks arrive and not at what they
    // hold.
    SimConnect_AddToDataDefinition(h, 0, "Plane Altitude", "feet");
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);

    std::vector<std::string> seen;
    for (std::int64_t t = 0; t <= 8000; t += 1000) {
        sim.Clock().SetNow(t);
        for (const CapturedRecord& record : sim.Dispatch(h)) {
            // Leaves out the open and any event; whatever remains and is not a quit is noted as a
            // block.
            if (record.Id() != SIMCONNECT_RECV_ID_OPEN && record.Id() != SIMCONNECT_RECV_ID_EVENT)
                seen.push_back(std::to_string(t) + (record.Id() == SIMCONNECT_RECV_ID_QUIT ? " quit" : " block"));
        }
    }
    // The first block comes when the row's time is reached, and as it is also the last row, the
    // next transmission is the quit.
    EXPECT_EQ(seen, (std::vector<std::string>{"3000 block", "4000 quit"}));
    SimConnect_Close(h);
}

}  // namespace
