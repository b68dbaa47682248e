// Runs `vantrel --headless` as a process on a replayed flight and checks what it prints and what
// it leaves in its working folder; runs the README's sample console session and compares.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ConsolePanelProcess : public ::testing::Test {
protected:
    // The program, as an absolute path taken before any test changes folder. A cross build names
    // it from the root of the build machine ("/work/..."); made absolute where the tests start,
    // that gets Wine's drive for it.
    static const fs::path& Program()
    {
        static const fs::path s_program = fs::absolute(VANTREL_EXE);
        return s_program;
    }
    static void SetUpTestSuite() { Program(); }

    void SetUp() override
    {
        // A name of its own: another run of the suite (another build folder or checkout on the
        // same machine) may run the same test at the same time and remove its folder.
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vantrel-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(random()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // On Windows (under Wine above all, on a busy machine) the shell that ran the program can
        // hold its working folder for seconds after it returned. The folder's name is the test's
        // own, so one left behind there harms no later run: it is not this test's failure.
        std::error_code ec;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::remove_all(m_dir, ec);
            if (!ec)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
#if !defined(_WIN32)
        EXPECT_FALSE(ec) << m_dir << ": " << ec.message();
#endif
    }

    void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name, std::ios::binary) << text; }

    // Runs the program in the test folder with the commands on standard input; returns its exit code.
    // bNoDisplay clears the display variables (POSIX; Windows has no such thing).
    int Run(const std::string& args, const std::string& commands, bool bNoDisplay = false)
    {
        // Each run has files of its own: under Wine the run before can hold its output open for a
        // moment after it returned, and the shell then refuses the name ("Sharing violation").
        const std::string n = std::to_string(++m_nRuns);
        const std::string in = "commands-" + n + ".txt", out = "out-" + n + ".txt", err = "err-" + n + ".txt";
        Write(in, commands);
#if defined(_WIN32)
        (void)bNoDisplay;
        // cmd.exe: a drive change needs /d, and only double quotes quote.
        const std::string command = "cd /d \"" + m_dir.string() + "\" && \"" + Program().string() + "\" " + args +
                                    " < " + in + " > " + out + " 2> " + err;
#else
        const std::string command = "cd '" + m_dir.string() + "' && " + (bNoDisplay ? "DISPLAY= WAYLAND_DISPLAY= " : "") +
                                    "'" + Program().string() + "' " + args + " < " + in + " > " + out + " 2> " + err;
#endif
        const int status = std::system(command.c_str());
        m_out = testfiles::ReadText(m_dir / out);
        m_err = testfiles::ReadText(m_dir / err);
        return status;
    }

    fs::path m_dir;
    int m_nRuns = 0;
    std::string m_out;
    std::string m_err;
};

constexpr const char* kFlight =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n"
    "# a short flight west of Boeing Field\n"
    "0,1200.9,47.5,-122.25,273.4,100,120.5\n"
    "2,1300,47.51,-122.27,274,101,121\n"
    "4,1400,47.52,-122.29,275,102,122\n";

TEST_F(ConsolePanelProcess, ReplayedFlightShowsOnThePanelAndInTheFiles)
{
    Write("flight.csv", kFlight);
    const int status = Run("--headless --clock virtual --sim replay:flight.csv",
                           "loop\n"
                           "wait 1\n"  // the open acknowledgement and the flight start
                           "wait 1\n"  // the first block
                           "print\n"
                           "track\n"
                           "wait 1\n"
                           "show\n");
    ASSERT_EQ(status, 0) << m_err;
    const std::vector<std::string> lines = Lines(m_out);

    const std::vector<std::string> expectedStart = {
        "dialog: Vantrel",
        "status: test .... !",
        "position: test .... !",
        "status: Received:2  (re)Load a flight and WAIT ...",
        "position:  Lat = 0 0.000 \t Lon = 0 0.000 \t Alt = 0 \t GA = 000 \t Head = 000  \t Timer = 1000 ms \t spd = 0.00 "
        "ft/s \t\t\t range = 01524.02 m",
        "status: Object data received",
        "position:  Lat = 47 30.000 \t Lon = -122 -15.000 \t Alt = 1200 \t GA = 328 \t Head = 273  \t Timer = 1000 ms \t "
        "spd = 202.57 ft/s \t\t\t range = 01524.02 m",
    };
    ASSERT_GE(lines.size(), expectedStart.size()) << m_out;
    for (std::size_t i = 0; i < expectedStart.size(); ++i)
        EXPECT_EQ(lines[i], expectedStart[i]) << "line " << i + 1;

    // After "track" the sliders are enabled and "Loop" is not.
    EXPECT_NE(m_out.find("control 1000 IDC_LOOP disabled Loop"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("control 1009 IDC_TILT_SLIDER enabled position=0 Slider1"), std::string::npos) << m_out;

    const std::string snapshot = testfiles::ReadBytes(m_dir / "test_.kml");
    EXPECT_NE(snapshot.find("      <coordinates>-122.25000,47.50000,872</coordinates>\r\n"), std::string::npos);
    EXPECT_NE(snapshot.find("    Alt : 1200.0 ft</description>\r\n"), std::string::npos);
    // The end of input closed the panel, which removed the live-track file.
    EXPECT_FALSE(fs::exists(m_dir / "test_track_path.kml"));
    EXPECT_EQ(m_err, "");
}

// The interval typed at the console goes through the panel's own reading: a decimal comma is the
// point, and a number past the limits is refused, never cut.
TEST_F(ConsolePanelProcess, IntervalWithADecimalCommaIsReadWhole)
{
    struct Row {
        const char* typed;
        const char* expected;
    };
    for (const Row& row : {Row{"3,7", "position: timer : 3700 ms"}, Row{"0,25", "position: timer : 250 ms"},
                           Row{"5,5", "message: Out of limits !"}}) {
        const int status = Run("--headless --clock virtual --sim replay:missing.csv",
                               std::string("interval ") + row.typed + "\nset\nwait 4\n");
        ASSERT_EQ(status, 0) << row.typed << ": " << m_err;
        EXPECT_NE(m_out.find(row.expected), std::string::npos) << row.typed << ":\n" << m_out;
    }
}

TEST_F(ConsolePanelProcess, MissingReplayFileLeavesThePanelWithoutASession)
{
    const int status = Run("--headless --clock virtual --sim replay:missing.csv", "loop\nwait 1\n");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(m_err.rfind("vantrel: cannot connect to the simulator (replay of missing.csv): missing.csv", 0), 0u) << m_err;
    EXPECT_NE(m_out.find("status: Exit and Load FSX first !!!"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("position: timer : 1000 ms"), std::string::npos) << m_out;
}

TEST_F(ConsolePanelProcess, CommandLineErrorsAndVersion)
{
    EXPECT_NE(Run("--sim nowhere", ""), 0);
    EXPECT_NE(m_err.find("nowhere"), std::string::npos) << m_err;

    EXPECT_EQ(Run("--version", ""), 0);
    EXPECT_EQ(m_out, "Vantrel 1.0.0.1\n");

    EXPECT_EQ(Run("--help", ""), 0);
    for (const char* option : {"--sim", "--headless", "--clock", "--record", "--write-earth-loader", "export"})
        EXPECT_NE(m_out.find(option), std::string::npos) << option;
    EXPECT_NE(m_out.find("quit, exit"), std::string::npos) << m_out;
    EXPECT_EQ(Run("export --help", ""), 0);
    for (const char* option : {"FILE", "--gpx OUT", "--kml OUT", "--start TIME", "Exit codes: 0 every output written"})
        EXPECT_NE(m_out.find(option), std::string::npos) << option;
    // Only what applies to export: not the panel's commands, nor its exit code for a busy folder.
    for (const char* other : {"Console panel commands", "3 another Vantrel panel"})
        EXPECT_EQ(m_out.find(other), std::string::npos) << other;
}

// The program's exit code from std::system's status.
int ExitCode(int status)
{
#if defined(_WIN32)
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Every bad command line, of the panel and of export: exit code 2, nothing on standard output, and
// one "vantrel: " line on standard error that names what is wrong and points at --help.
TEST_F(ConsolePanelProcess, EveryCommandLineErrorExitsTwoWithOneLine)
{
    Write("flight.csv", std::string("# start_utc 2026-12-21T12:00:00Z\n") + kFlight);
    const struct {
        const char* name;
        const char* args;
        const char* names;  // what the line must mention
        const char* help;   // the --help it points at
    } cases[] = {
        {"unknown_option", "--bogus", "--bogus", "vantrel --help"},
        {"missing_value", "--clock", "--clock", "vantrel --help"},
        {"bad_value", "--clock sundial", "sundial", "vantrel --help"},
        {"value_given_twice", "--record a.csv --record b.csv", "--record", "vantrel --help"},
        {"flag_with_a_value", "--headless=maybe", "--headless", "vantrel --help"},
        {"unknown_simulator", "--sim nowhere", "nowhere", "vantrel --help"},
        {"extra_argument", "stray", "stray", "vantrel --help"},
        {"export_unknown_option", "export flight.csv --gpx a.gpx --bogus", "--bogus", "vantrel export --help"},
        {"export_missing_value", "export flight.csv --gpx", "--gpx", "vantrel export --help"},
        {"export_bad_start", "export flight.csv --gpx a.gpx --start yesterday", "yesterday", "vantrel export --help"},
        {"export_extra_argument", "export flight.csv other.csv --gpx a.gpx", "other.csv", "vantrel export --help"},
        {"export_without_file", "export --gpx a.gpx", "FILE", "vantrel export --help"},
        {"export_without_output", "export flight.csv", "--gpx", "vantrel export --help"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitCode(Run(c.args, "")), 2) << c.name << ": " << m_err;
        EXPECT_EQ(m_out, "") << c.name;
        const std::vector<std::string> lines = Lines(m_err);
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << m_err;
        EXPECT_EQ(lines[0].rfind("vantrel: ", 0), 0u) << c.name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.names), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.help), std::string::npos) << c.name << ": " << lines[0];
    }
    EXPECT_FALSE(fs::exists(m_dir / "a.gpx"));
}

TEST_F(ConsolePanelProcess, ExportWritesTheLogsWithoutStartingThePanel)
{
    Write("flight.csv", std::string("# start_utc 2026-12-21T12:00:00Z\n") + kFlight);
    ASSERT_EQ(Run("export flight.csv --kml flight.kml --gpx -", "loop\n"), 0) << m_err;
    EXPECT_EQ(m_err, "");
    EXPECT_EQ(m_out.find("dialog:"), std::string::npos) << "the panel did not start";
    EXPECT_NE(m_out.find("<time>2026-12-21T12:00:04.000Z</time>"), std::string::npos) << m_out;
    EXPECT_NE(testfiles::ReadBytes(m_dir / "flight.kml").find("<when>2026-12-21T12:00:02.000Z</when>"),
              std::string::npos);

    // Errors: what is missing, a start that is not a time, a recording without a start.
    EXPECT_EQ(ExitCode(Run("export flight.csv", "")), 2);
    EXPECT_NE(m_err.find("give --gpx OUT.gpx, --kml OUT.kml or both"), std::string::npos) << m_err;
    EXPECT_EQ(ExitCode(Run("export flight.csv --gpx a.gpx --start yesterday", "")), 2);
    EXPECT_NE(m_err.find("--start yesterday: not a UTC time"), std::string::npos) << m_err;
    Write("undated.csv", kFlight);
    EXPECT_EQ(ExitCode(Run("export undated.csv --gpx a.gpx", "")), 1);
    EXPECT_NE(m_err.find("vantrel: export: undated.csv:3: no start time before the first row"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_dir / "a.gpx"));
    EXPECT_EQ(Run("export undated.csv --gpx a.gpx --start 2026-12-21T12:00:00Z", ""), 0) << m_err;
    EXPECT_TRUE(fs::exists(m_dir / "a.gpx"));
}

TEST_F(ConsolePanelProcess, EarthLoaderPointsAtTheWorkingFoldersTrackFile)
{
    ASSERT_EQ(Run("--write-earth-loader follow.kml", ""), 0) << m_err;
    const std::string loader = testfiles::ReadBytes(m_dir / "follow.kml");
#if defined(_WIN32)
    // file:///C:/Users/.../test_track_path.kml
    const std::string href = "<href>file:///" + fs::canonical(m_dir).generic_string() + "/test_track_path.kml</href>";
#else
    const std::string href = "<href>file://" + fs::canonical(m_dir).string() + "/test_track_path.kml</href>";
#endif
    EXPECT_NE(loader.find(href), std::string::npos) << loader;
    EXPECT_NE(loader.find("<refreshMode>onInterval</refreshMode>"), std::string::npos);
    EXPECT_NE(loader.find("<flyToView>1</flyToView>"), std::string::npos);

    // A folder that is not there: the line gives the system's reason after the name.
    EXPECT_EQ(ExitCode(Run("--write-earth-loader missing/follow.kml", "")), 1);
    const std::string prefix = "vantrel: cannot write missing/follow.kml: ";
    ASSERT_EQ(m_err.rfind(prefix, 0), 0u) << m_err;
    EXPECT_GT(m_err.size(), prefix.size() + 1) << m_err;
}

#if !defined(_WIN32)
// Without --headless and without a display, the console panel runs and says why, once. (Windows
// always has its desktop: there the program opens its window.)
TEST_F(ConsolePanelProcess, NoDisplayRunsTheConsolePanelAndSaysSo)
{
    ASSERT_EQ(Run("", "show\n", true), 0) << m_err;
    EXPECT_EQ(Lines(m_out).at(0), "dialog: Vantrel") << m_out;
    const std::string start = "vantrel: no display (";
    const std::string end = "): the console panel runs; type help\n";
    ASSERT_GT(m_err.size(), start.size() + end.size()) << m_err;
    EXPECT_EQ(m_err.substr(0, start.size()), start) << m_err;
    EXPECT_EQ(m_err.substr(m_err.size() - end.size()), end) << m_err;
    EXPECT_EQ(m_err.find('\n'), m_err.size() - 1) << "one line: " << m_err;
}
#endif

// The README's sample session: its command line (printf 'COMMANDS' | build/release/app/vantrel
// ARGS) and the output block after it, run here and compared line by line.
struct ReadmeSession {
    std::string commands;
    std::string args;
    std::vector<std::string> output;
};

// Reads the sample from the README; empty commands when it is not found.
ReadmeSession ReadReadmeSession()
{
    ReadmeSession session;
    const std::vector<std::string> lines = Lines(testfiles::ReadText(VANTREL_README));
    const std::string program = "| build/release/app/vantrel ";
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("printf '", 0) == 0 && line.find(program) != std::string::npos)
            break;
    }
    if (i == lines.size())
        return session;
    const std::string& line = lines[i];
    const std::string quoted = line.substr(8, line.find('\'', 8) - 8);
    for (std::size_t k = 0; k < quoted.size(); ++k) {
        if (quoted[k] == '\\' && k + 1 < quoted.size() && quoted[k + 1] == 'n') {
            session.commands += '\n';
            ++k;
        } else {
            session.commands += quoted[k];
        }
    }
    session.args = line.substr(line.find(program) + program.size());
    // The sh block closes; the next block is the output.
    for (++i; i < lines.size() && lines[i] != "```"; ++i) {
    }
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) {
    }
    for (++i; i < lines.size() && lines[i] != "```"; ++i)
        session.output.push_back(lines[i]);
    return session;
}

TEST_F(ConsolePanelProcess, ReadmeSampleSessionIsWhatTheProgramPrints)
{
    const ReadmeSession session = ReadReadmeSession();
    ASSERT_FALSE(session.commands.empty()) << "no sample session in " << VANTREL_README;
    ASSERT_FALSE(session.output.empty());
    ASSERT_EQ(Run(session.args, session.commands), 0) << m_err;
    std::vector<std::string> printed = Lines(m_out);
    for (std::string& line : printed) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    EXPECT_EQ(printed, session.output) << "the README's session (" << session.args << ") printed:\n" << m_out;
}

// A panel left running in a folder: the console panel with an input that never ends, its
// output in a file, killed as a crash would end it (SIGKILL, TerminateProcess).
class RunningPanel {
public:
    RunningPanel(const fs::path& program, const fs::path& dir, const std::string& args) : m_out(dir / "first-out.txt")
    {
#if defined(_WIN32)
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE hRead = nullptr;
        if (!::CreatePipe(&hRead, &m_hInput, &inherit, 0))
            return;
        ::SetHandleInformation(m_hInput, HANDLE_FLAG_INHERIT, 0);
        HANDLE hOut = ::CreateFileW(m_out.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hRead;
        startup.hStdOutput = hOut;
        startup.hStdError = hOut;
        std::wstring command = L"\"" + program.wstring() + L"\" " + fs::path(args).wstring();
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.wstring().c_str(), &startup,
                             &info)) {
            ::CloseHandle(info.hThread);
            m_hProcess = info.hProcess;
        }
        ::CloseHandle(hRead);
        ::CloseHandle(hOut);
#else
        int input[2];
        if (::pipe(input) != 0)
            return;
        m_input = input[1];
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], 0);
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::close(input[1]);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(127);
            const std::string command = "exec '" + program.string() + "' " + args;
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
#endif
    }
    ~RunningPanel() { Kill(); }
    RunningPanel(const RunningPanel&) = delete;
    RunningPanel& operator=(const RunningPanel&) = delete;

    // What it printed so far.
    std::string Output() const { return testfiles::ReadText(m_out); }
    bool IsRunning()
    {
#if defined(_WIN32)
        return m_hProcess != nullptr && ::WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT;
#else
        return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
#endif
    }
    // Ends it at once, with no chance to clean up, and waits until it has gone.
    void Kill()
    {
#if defined(_WIN32)
        if (m_hProcess != nullptr) {
            ::TerminateProcess(m_hProcess, 9);
            ::WaitForSingleObject(m_hProcess, 10000);
            ::CloseHandle(m_hProcess);
            m_hProcess = nullptr;
        }
        if (m_hInput != nullptr) {
            ::CloseHandle(m_hInput);
            m_hInput = nullptr;
        }
#else
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
#endif
    }

private:
    fs::path m_out;
#if defined(_WIN32)
    HANDLE m_hProcess = nullptr;
    HANDLE m_hInput = nullptr;
#else
    pid_t m_pid = -1;
    int m_input = -1;
#endif
};

TEST_F(ConsolePanelProcess, OnePanelPerWorkingFolder)
{
    RunningPanel first(Program(), m_dir, "--headless --sim demo");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (first.Output().find("dialog: Vantrel") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(first.Output().find("dialog: Vantrel"), std::string::npos) << first.Output();

    // The second one ends before it opens, writes or records anything.
    EXPECT_EQ(ExitCode(Run("--headless --clock virtual --sim demo --record rec.csv", "loop\nwait 3\ntrack\nprint\n")), 3);
    EXPECT_NE(m_err.find("vantrel: Vantrel is already running in this folder ("), std::string::npos) << m_err;
    EXPECT_EQ(m_out, "");
    for (const char* name : {"rec.csv", "test_.kml", "test_track_path.kml"})
        EXPECT_FALSE(fs::exists(m_dir / name)) << name;
    EXPECT_TRUE(first.IsRunning());

    // Commands that start no panel take no lock.
    Write("flight.csv", kFlight);
    EXPECT_EQ(ExitCode(Run("export flight.csv --start 2026-12-21T12:00:00Z --gpx flight.gpx", "")), 0) << m_err;
    EXPECT_EQ(ExitCode(Run("--write-earth-loader follow.kml", "")), 0) << m_err;

    // A panel that died without its clean-up blocks no later start.
    first.Kill();
    EXPECT_EQ(ExitCode(Run("--headless --clock virtual --sim demo", "wait 1\n")), 0) << m_err;
}

}  // namespace
