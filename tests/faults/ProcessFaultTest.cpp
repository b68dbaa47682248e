// Faults that only a whole process shows, one row each: signals, a closed output pipe, closed
// standard descriptors, a FIFO where a file is written, and hostile standard input. Each row
// runs `vantrel --headless` in a folder of its own with pipes for its standard streams and checks
// how it ends and what it leaves behind.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a test waits for the child to do what it should: what takes it milliseconds may take
// seconds on a busy machine (under the sanitizers too), and a wait that holds ends at once.
constexpr int kChildWaitMs = 30000;

// How the child's standard descriptors are set up.
struct ChildStreams {
    bool bCloseStderr = false;  // started with 2>&-
};

// One run of the program with pipes on its standard input, output and error.
class CChild {
public:
    // Starts the program in dir with args; false when it cannot be started.
    bool Start(const fs::path& dir, const std::vector<std::string>& args, const ChildStreams& streams)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return false;
        // VANTREL_TEST_PROGRAM runs the rows against another build of the program.
        const char* program = std::getenv("VANTREL_TEST_PROGRAM");
        std::vector<std::string> argv = {program != nullptr && *program != '\0' ? program : VANTREL_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            // The child: only async-signal-safe calls until exec.
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (streams.bCloseStderr)
                ::close(2);
            else
                ::dup2(err[1], 2);
            ::signal(SIGPIPE, SIG_DFL);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
        return true;
    }

    ~CChild()
    {
        if (m_pid > 0 && !m_bExited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0)
                ::close(fd);
    }

    // Writes all of text to the child's standard input; false when the pipe refused.
    bool Send(const std::string& text)
    {
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(m_in, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void CloseInput()
    {
        ::close(m_in);
        m_in = -1;
    }
    void CloseOutput()
    {
        ::close(m_out);
        m_out = -1;
    }
    int Input() const { return m_in; }
    pid_t Pid() const { return m_pid; }

    // Reads what the child has written so far, waiting at most waitMs for something.
    void Drain(int waitMs)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 2, waitMs) <= 0)
            return;
        char buffer[65536];
        for (auto [fd, text] : {std::pair{m_out, &m_strOut}, std::pair{m_err, &m_strErr}}) {
            if (fd < 0)
                continue;
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                text->append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits up to timeoutMs for done to hold, reading the output meanwhile.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() >= end)
                return false;
            Drain(10);
            Reap();
        }
        return true;
    }

    // Waits up to timeoutMs for the child to end; its wait status in m_nStatus.
    bool WaitExit(int timeoutMs)
    {
        return WaitFor([this] { return m_bExited; }, timeoutMs);
    }

    // Whether the child ended with exit code 0 (not by a signal).
    bool ExitedCleanly() const { return m_bExited && WIFEXITED(m_nStatus) && WEXITSTATUS(m_nStatus) == 0; }
    std::string HowItEnded() const
    {
        if (!m_bExited)
            return "still running";
        if (WIFSIGNALED(m_nStatus))
            return std::string("killed by ") + ::strsignal(WTERMSIG(m_nStatus));
        return "exit code " + std::to_string(WEXITSTATUS(m_nStatus));
    }

    std::string m_strOut;
    std::string m_strErr;

private:
    void Reap()
    {
        if (!m_bExited && ::waitpid(m_pid, &m_nStatus, WNOHANG) == m_pid)
            m_bExited = true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_bExited = false;
    int m_nStatus = 0;
};

class ProcessFaultTest;

struct ProcessCase {
    const char* name;
    const char* fault;
    const char* expected;
    void (ProcessFaultTest::*run)();
};

void PrintTo(const ProcessCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessFaultTest : public ::testing::TestWithParam<ProcessCase> {
public:
    void StopSignalWhileFifosStandAtTheFileNames();
    void HangupEndsThePanelWithItsCleanUp();
    void ClosedOutputPipeEndsThePanelWithItsCleanUp();
    void ClosedStandardErrorGetsNoFile();
    void FastInputIsHeldBackByThePipe();
    void OverlongLineAndControlBytesAreRefusedAndEscaped();

protected:
    bool Exists(const char* name) const { return fs::exists(m_dir / name); }
    bool Start(const std::vector<std::string>& args, const ChildStreams& streams = {})
    {
        return m_child.Start(m_dir, args, streams);
    }
    // Sends the signal and checks that the program ends cleanly. It takes milliseconds; the wait
    // is a bound no busy machine comes near, while a program that missed the signal runs on for good.
    void ExpectStopOn(int nSignal)
    {
        ASSERT_EQ(::kill(m_child.Pid(), nSignal), 0);
        const bool bEnded = m_child.WaitExit(kChildWaitMs);
        ASSERT_TRUE(bEnded) << "still running " << kChildWaitMs / 1000 << " s after " << ::strsignal(nSignal) << "\n"
                            << m_child.m_strErr;
        EXPECT_TRUE(m_child.ExitedCleanly()) << m_child.HowItEnded();
    }

    testfiles::CTempWorkingDir m_workDir{"vantrel_process"};
    fs::path m_dir = m_workDir.Path();
    CChild m_child;
};

TEST_P(ProcessFaultTest, BehavesAsTheRowSays)
{
    const ProcessCase& c = GetParam();
    RecordProperty("fault", c.fault);
    RecordProperty("expected", c.expected);
    ASSERT_FALSE(m_dir.empty());
    (this->*c.run)();
}

void ProcessFaultTest::StopSignalWhileFifosStandAtTheFileNames()
{
    for (const char* name : {"test_.kml", "test_track_path.kml"})
        ASSERT_EQ(::mkfifo((m_dir / name).c_str(), 0644), 0);
    ASSERT_TRUE(Start({"--headless"}));
    // The snapshot's box is answered; the live track's is left open when the signal comes.
    ASSERT_TRUE(m_child.Send("loop\nprint\nok\ntrack\n"));
    const bool bBoth = m_child.WaitFor(
        [&] {
            return m_child.m_strOut.find("message: Cannot write test_track_path.kml: it is a FIFO") != std::string::npos;
        },
        kChildWaitMs);
    ASSERT_TRUE(bBoth) << "out:\n" << m_child.m_strOut << "err:\n" << m_child.m_strErr;
    // There was no previous file, so the box speaks of none.
    EXPECT_NE(m_child.m_strOut.find(
                  "message: Cannot write test_.kml: it is a FIFO, not a regular file. Nothing at that name was changed.\n"),
              std::string::npos)
        << m_child.m_strOut;
    EXPECT_NE(m_child.m_strErr.find("vantrel: cannot write test_.kml: it is a FIFO"), std::string::npos)
        << m_child.m_strErr;
    ExpectStopOn(SIGTERM);
    for (const char* name : {"test_.kml", "test_track_path.kml"}) {
        struct stat st {};
        EXPECT_EQ(::lstat((m_dir / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << " is left as it was";
    }
}

void ProcessFaultTest::HangupEndsThePanelWithItsCleanUp()
{
    ASSERT_TRUE(Start({"--headless"}));
    ASSERT_TRUE(m_child.Send("loop\ntrack\n"));
    ASSERT_TRUE(m_child.WaitFor([&] { return Exists("test_track_path.kml"); }, kChildWaitMs)) << m_child.m_strErr;
    ExpectStopOn(SIGHUP);
    EXPECT_FALSE(Exists("test_track_path.kml")) << "the panel's end removed the live file";
}

void ProcessFaultTest::ClosedOutputPipeEndsThePanelWithItsCleanUp()
{
    // As `vantrel --headless | head -1`: the reader goes after the first line.
    ASSERT_TRUE(Start({"--headless"}));
    ASSERT_TRUE(m_child.Send("loop\ntrack\n"));
    ASSERT_TRUE(m_child.WaitFor([&] { return Exists("test_track_path.kml"); }, kChildWaitMs)) << m_child.m_strErr;
    m_child.CloseOutput();
    // The position line changes on every tick of 1 s, so the next write comes within a second.
    ASSERT_TRUE(m_child.WaitExit(kChildWaitMs)) << "still running with nobody reading its output";
    EXPECT_TRUE(m_child.ExitedCleanly()) << m_child.HowItEnded();
    EXPECT_FALSE(Exists("test_track_path.kml")) << "the panel's end removed the live file";
}

void ProcessFaultTest::ClosedStandardErrorGetsNoFile()
{
    // Started with 2>&-: the recording is the first file opened, and an error line follows.
    ASSERT_TRUE(Start({"--headless", "--clock", "virtual", "--record", "rec.csv"}, ChildStreams{true}));
    ASSERT_TRUE(m_child.Send("bogus\nloop\nwait 5\n"));
    m_child.CloseInput();
    ASSERT_TRUE(m_child.WaitExit(kChildWaitMs));
    EXPECT_TRUE(m_child.ExitedCleanly()) << m_child.HowItEnded();
    const std::string recorded = testfiles::ReadBytes(m_dir / "rec.csv");
    EXPECT_EQ(recorded.rfind("time_s,", 0), 0u) << recorded;
    EXPECT_EQ(recorded.find("error"), std::string::npos) << "the diagnostics went into the recording:\n" << recorded;
}

void ProcessFaultTest::FastInputIsHeldBackByThePipe()
{
    ASSERT_TRUE(Start({"--headless"}));
    // The panel is up, and its stop signal handled, once it names its dialog; a loaded machine
    // may take longer than the second below to get there.
    ASSERT_TRUE(m_child.WaitFor([&] { return m_child.m_strOut.find("dialog: Vantrel") != std::string::npos; }, kChildWaitMs))
        << m_child.m_strErr;
    ASSERT_TRUE(m_child.Send("wait 3\n"));
    // As `yes show`, for a second while the panel waits: only what the pipe and one read buffer
    // hold may be taken.
    ::fcntl(m_child.Input(), F_SETFL, O_NONBLOCK);
    std::string shows;
    for (int i = 0; i < 4096; ++i)
        shows += "show\n";
    std::size_t taken = 0;
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end) {
        const ssize_t n = ::write(m_child.Input(), shows.data(), shows.size());
        if (n > 0)
            taken += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_child.Drain(0);
    }
    EXPECT_LT(taken, 1024u * 1024u) << "input read ahead of the commands";
    ExpectStopOn(SIGTERM);
}

void ProcessFaultTest::OverlongLineAndControlBytesAreRefusedAndEscaped()
{
    ASSERT_TRUE(Start({"--headless", "--clock", "virtual"}));
    std::string bad = "bogus\x1b[31m";
    bad += std::string(1, '\0');
    bad += std::string(100, 'y');
    const std::string input = std::string(1 << 20, 'x') + "\n" + bad + "\nhelp\n";
    std::thread writer([&] {
        m_child.Send(input);
        m_child.CloseInput();
    });
    const bool bEnded = m_child.WaitExit(kChildWaitMs);
    writer.join();
    ASSERT_TRUE(bEnded);
    EXPECT_TRUE(m_child.ExitedCleanly()) << m_child.HowItEnded();
    EXPECT_NE(m_child.m_strErr.find("error: a line longer than 4096 bytes was refused, the rest of it dropped: \"" +
                                    std::string(80, 'x') + "...\"\n"),
              std::string::npos)
        << m_child.m_strErr.substr(0, 400);
    // The first 80 bytes of the word are quoted, with the control bytes escaped.
    EXPECT_NE(m_child.m_strErr.find("error: unknown command \"bogus\\x1b[31m\\0" + std::string(69, 'y') +
                                    "...\"; type help for the list\n"),
              std::string::npos)
        << m_child.m_strErr.substr(0, 400);
    EXPECT_LT(m_child.m_strErr.size(), 1000u) << "no line is echoed whole";
    EXPECT_NE(m_child.m_strOut.find("commands:"), std::string::npos) << "the next line is carried out";
}

const ProcessCase kProcessFaults[] = {
    {"StopSignalWhileFifosStandAtTheFileNames", "FIFOs named test_.kml and test_track_path.kml, then SIGTERM",
     "Print Position and Track Path say the file is a FIFO; SIGTERM with the box open ends the program within a second",
     &ProcessFaultTest::StopSignalWhileFifosStandAtTheFileNames},
    {"HangupEndsThePanelWithItsCleanUp", "SIGHUP (the terminal closed) while tracking",
     "ends within a second with exit code 0; the live file is removed", &ProcessFaultTest::HangupEndsThePanelWithItsCleanUp},
    {"ClosedOutputPipeEndsThePanelWithItsCleanUp", "standard output's reader goes away (| head -1) while tracking",
     "ends with exit code 0, not by SIGPIPE; the live file is removed",
     &ProcessFaultTest::ClosedOutputPipeEndsThePanelWithItsCleanUp},
    {"ClosedStandardErrorGetsNoFile", "started with standard error closed (2>&-) and --record",
     "the error line goes nowhere; the recording holds only rows", &ProcessFaultTest::ClosedStandardErrorGetsNoFile},
    {"FastInputIsHeldBackByThePipe", "commands written as fast as possible (yes show) while a wait runs",
     "less than 1 MiB of input is taken ahead of the commands", &ProcessFaultTest::FastInputIsHeldBackByThePipe},
    {"OverlongLineAndControlBytesAreRefusedAndEscaped",
     "a 1 MiB line without a line end, then a command word with control bytes and 100 more characters",
     "one error line for the long line; the unknown word quoted to 80 characters with \\x1b and \\0; the next line runs",
     &ProcessFaultTest::OverlongLineAndControlBytesAreRefusedAndEscaped},
};

INSTANTIATE_TEST_SUITE_P(Faults, ProcessFaultTest, ::testing::ValuesIn(kProcessFaults),
                         [](const ::testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.name); });

}  // namespace
