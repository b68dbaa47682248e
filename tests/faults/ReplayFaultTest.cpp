// Faults of the replay file and the recording, one row each, run as a user runs the program: a
// FIFO or a device as the replay file, an endless or faulty file, the recording aimed at the
// file being replayed, a write that fails part-way through a row. Each row says what the user
// sees (exit code, standard error, the panel's lines, how long it took) and what is on disk.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n";

// A flight of n rows, one a second, heading west from Boeing Field.
std::string Flight(int n)
{
    std::string text = kHeader;
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + ",1500," + std::to_string(47.5 + i * 1e-4) + ",-122.25,270,100,120\n";
    return text;
}

struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

class ReplayFaultTest;

struct ReplayFaultCase {
    const char* name;
    const char* fault;
    const char* userSees;
    void (ReplayFaultTest::*run)();
};

class ReplayFaultTest : public ::testing::TestWithParam<ReplayFaultCase> {
public:
    void ReplayFifoWithoutWriter();
    void ReplayPipeThatDeliversData();
    void ReplayDevice();
    void ReplayEndlessPipe();
    void ReplayFaultLaterInTheFile();
    void StopWhileReadingAnEndlessPipe();
    void RecordIntoTheReplayFile();
    void NulAndEscapeInARow();
    void RecordWriteFailsMidRow();
    void RecordIntoAFifo();

protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    // Runs `vantrel ARGS` in the test folder through the shell, with the commands on standard
    // input; shellBefore runs first in the same shell (a background writer, a limit). The
    // timeout command (by default a hard 20 s) keeps a hanging program from hanging the suite.
    // Standard output goes to outFile.
    ProcessRun Run(const std::string& args, const std::string& commands, const std::string& shellBefore = "",
                   const std::string& timeout = "timeout -s KILL 20", const std::string& outFile = "out.txt")
    {
        testfiles::WriteBytes("commands.txt", commands);
        const std::string command = "cd '" + m_dir.Path().string() + "' && " + shellBefore + " " + timeout + " '" +
                                    fs::absolute(VANTREL_EXE).string() + "' " + args + " < commands.txt > " +
                                    outFile + " 2> err.txt";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        ProcessRun run;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = testfiles::ReadBytes("out.txt");
        run.err = testfiles::ReadBytes("err.txt");
        return run;
    }

    static void ExpectHas(const std::string& text, const std::string& part, const char* why = "")
    {
        EXPECT_NE(text.find(part), std::string::npos) << why << "\nmissing: " << part << "\nin:\n" << text;
    }

    testfiles::CTempWorkingDir m_dir{"vantrel_replay_fault"};
};

TEST_P(ReplayFaultTest, BehavesAsTheRowSays)
{
    const ReplayFaultCase& c = GetParam();
    RecordProperty("fault", c.fault);
    RecordProperty("user_sees", c.userSees);
    (this->*c.run)();
}

constexpr const char* kVirtual = "--headless --clock virtual ";
constexpr const char* kNoSession = "status: Exit and Load FSX first !!!";

void ReplayFaultTest::ReplayFifoWithoutWriter()
{
    ASSERT_EQ(::mkfifo("f.csv", 0600), 0);
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:f.csv", "loop\nwait 2\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, 5) << "the open gives up after a second";
    ExpectHas(run.err, "f.csv: is a FIFO that delivered no data within 1000 ms");
    ExpectHas(run.out, kNoSession);
}

void ReplayFaultTest::ReplayPipeThatDeliversData()
{
    testfiles::WriteBytes("flight.txt", Flight(5));
    ASSERT_EQ(::mkfifo("f.csv", 0600), 0);
    const ProcessRun run =
        Run(std::string(kVirtual) + "--sim replay:f.csv", "loop\nwait 1\nwait 1\nshow\n", "(cat flight.txt > f.csv &) &&");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectHas(run.out, "position:  Lat = 47 30.000");
}

void ReplayFaultTest::ReplayDevice()
{
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:/dev/zero", "loop\nwait 2\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, 5);
    ExpectHas(run.err, "/dev/zero: is a device, not a regular file");
    ExpectHas(run.out, kNoSession);
}

void ReplayFaultTest::ReplayEndlessPipe()
{
    // An endless line through a pipe: refused at the line limit, memory stays small.
    ASSERT_EQ(::mkfifo("f.csv", 0600), 0);
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:f.csv", "loop\nwait 2\n",
                               "(head -c 100000000 /dev/zero > f.csv 2>/dev/null &) &&");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, 5);
    ExpectHas(run.err, "f.csv:1: line longer than 4096 bytes");
    ExpectHas(run.out, kNoSession);
}

void ReplayFaultTest::ReplayFaultLaterInTheFile()
{
    std::string text = Flight(3);
    text += "3,1500,47.5,-122.25,400,100,120\n";  // line 5: heading out of range
    text += Flight(2).substr(std::string(kHeader).size());
    testfiles::WriteBytes("f.csv", text);
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:f.csv", "loop\nwait 1\nwait 10\n");
    EXPECT_EQ(run.exitCode, 0);
    ExpectHas(run.err, "replay: f.csv:5: heading_deg 400 is outside its range 0..360; the flight ends here");
    ExpectHas(run.out, "status: Object data received");
    ExpectHas(run.out, "Lat = 47 30.012", "the rows before the fault were played");
}

void ReplayFaultTest::StopWhileReadingAnEndlessPipe()
{
    // A writer that never ends: a row every 50 ms, for as long as someone reads.
    ASSERT_EQ(::mkfifo("f.csv", 0600), 0);
    // SIGTERM 3.5 s after the start, while the rows come in; the status is the program's own.
    const ProcessRun run = Run("--headless --sim replay:f.csv", "loop\nwait 30\n",
                               std::string("(printf '") + kHeader +
                                   "' && while :; do echo 0,1500,47.5,-122.25,270,100,120; sleep 0.05; done) > f.csv "
                                   "2>/dev/null & ",
                               "timeout --preserve-status -k 5 -s TERM 3.5");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The stop ends the program in milliseconds; one that missed it would run the wait's 30 s,
    // and timeout's KILL 5 s after the stop would end it with another status.
    EXPECT_LT(run.seconds, 8.0) << "the stop did not end the program";
    ExpectHas(run.out, "status: Object data received");
}

void ReplayFaultTest::RecordIntoTheReplayFile()
{
    const std::string flight = Flight(4);
    testfiles::WriteBytes("a.csv", flight);
    fs::create_symlink("a.csv", "link.csv");
    fs::create_directory("sub");
    for (const char* record : {"a.csv", "link.csv", "./sub/../a.csv"}) {
        SCOPED_TRACE(record);
        const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:a.csv --record " + record, "loop\nwait 3\n");
        EXPECT_EQ(run.exitCode, 2);
        ExpectHas(run.err, std::string("vantrel: --record: ") + record + " is the replay file a.csv");
        EXPECT_EQ(run.out, "") << "refused before the panel starts";
        EXPECT_EQ(testfiles::ReadBytes("a.csv"), flight) << "the replay file is untouched";
    }
}

void ReplayFaultTest::NulAndEscapeInARow()
{
    testfiles::WriteBytes("nul.csv", std::string(kHeader) + std::string("0,1500,47.5,-122.25,27\0\x1b[31m5,100,120\n", 38));
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:nul.csv", "loop\nwait 1\n");
    ExpectHas(run.err, "nul.csv:2: heading_deg: '27\\0\\x1b[31m5' is not a decimal number");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
}

void ReplayFaultTest::RecordWriteFailsMidRow()
{
    // A file size limit of 1 KiB (ulimit -f counts 512-byte blocks; SIGXFSZ ignored): the write that crosses it is cut short and
    // the next one fails, as on a full disk.
    testfiles::WriteBytes("flight.csv", Flight(200));
    // The panel's lines go to the null device, which the limit does not touch.
    testfiles::WriteBytes("out.txt", "");
    const ProcessRun run = Run(std::string(kVirtual) + "--sim replay:flight.csv --record rec.csv",
                               "loop\nwait 100\n", "trap '' XFSZ; ulimit -f 2;", "timeout -s KILL 20", "/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectHas(run.err, "record: cannot write rec.csv: File too large");
    const std::string recorded = testfiles::ReadBytes("rec.csv");
    ASSERT_GT(recorded.size(), 500u);
    EXPECT_LE(recorded.size(), 1024u);
    EXPECT_EQ(recorded.back(), '\n') << "no partial row is left";
    // The recording replays: its last row is the last position reached.
    const ProcessRun replay = Run(std::string(kVirtual) + "--sim replay:rec.csv", "loop\nwait 1\nwait 1\n");
    EXPECT_EQ(replay.err, "");
    ExpectHas(replay.out, "status: Object data received");
}

void ReplayFaultTest::RecordIntoAFifo()
{
    ASSERT_EQ(::mkfifo("rec.csv", 0600), 0);
    const ProcessRun run = Run(std::string(kVirtual) + "--record rec.csv", "loop\nwait 3\n");
    EXPECT_EQ(run.exitCode, 2);
    ExpectHas(run.err, "vantrel: --record: cannot record into rec.csv: it is not a regular file");
    EXPECT_LT(run.seconds, 10.0) << "the open does not wait for a reader";
}

const ReplayFaultCase kFaults[] = {
    {"ReplayFifoWithoutWriter", "--sim replay:f.csv where f.csv is a FIFO nobody writes to",
     "after a second: 'f.csv: is a FIFO that delivered no data within 1000 ms'; the panel without a session",
     &ReplayFaultTest::ReplayFifoWithoutWriter},
    {"ReplayPipeThatDeliversData", "the replay file is a FIFO that a writer fills",
     "the flight replays as from a file", &ReplayFaultTest::ReplayPipeThatDeliversData},
    {"ReplayDevice", "--sim replay:/dev/zero", "'/dev/zero: is a device, not a regular file'; no memory growth",
     &ReplayFaultTest::ReplayDevice},
    {"ReplayEndlessPipe", "an endless line of NUL bytes through a FIFO",
     "'f.csv:1: line longer than 4096 bytes' within a second; the panel without a session",
     &ReplayFaultTest::ReplayEndlessPipe},
    {"ReplayFaultLaterInTheFile", "a row out of range in the middle of the replay file",
     "the rows before it play; then 'f.csv:5: ...; the flight ends here' and the simulator quits",
     &ReplayFaultTest::ReplayFaultLaterInTheFile},
    {"StopWhileReadingAnEndlessPipe", "SIGTERM while the replay reads a FIFO whose writer never stops",
     "the rows play as they come; the panel closes within a second of the signal, exit 0",
     &ReplayFaultTest::StopWhileReadingAnEndlessPipe},
    {"RecordIntoTheReplayFile", "--record names the replay file (itself, a link, another spelling)",
     "exit 2: '--record: X is the replay file a.csv'; a.csv untouched", &ReplayFaultTest::RecordIntoTheReplayFile},
    {"NulAndEscapeInARow", "a NUL byte and an escape sequence in a row",
     "the whole field in the message, as \\0 and \\x1b", &ReplayFaultTest::NulAndEscapeInARow},
    {"RecordWriteFailsMidRow", "a recording write fails part-way through a row (file size limit)",
     "'record: cannot write rec.csv: ...'; rec.csv ends with a whole row and replays",
     &ReplayFaultTest::RecordWriteFailsMidRow},
    {"RecordIntoAFifo", "--record names a FIFO nobody reads", "exit 2 at once: 'cannot record into rec.csv: it is not a regular file'",
     &ReplayFaultTest::RecordIntoAFifo},
};

INSTANTIATE_TEST_SUITE_P(Faults, ReplayFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<ReplayFaultCase>& info) { return std::string(info.param.name); });

}  // namespace
