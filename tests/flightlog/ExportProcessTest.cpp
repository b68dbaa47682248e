// vantrel export run as a user runs it, with what is at OUT varied: standard output's name, a
// FIFO, /dev/null, links, a private file, a folder, two names for one file, the recording itself,
// a name of the longest length, a stop signal half-way, a recording whose name XML must escape.
// Each row checks the exit, the message and what is on disk afterwards. Linux only (FIFOs,
// devices, signals). As root, rows reach what only root can spoil (/dev/null, another user's
// file); as a plain user the same rows run on what that user may touch.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

constexpr const char* kStart = "# start_utc 2026-12-21T12:00:00.000Z\n";
constexpr const char* kHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n";
const std::string kOld = "the old file, which must stay whole\n";

std::string Rows(int from, int to)
{
    std::string text;
    for (int i = from; i < to; ++i)
        text += std::to_string(i) + ",1000,47.5,-122.25,270,100,100\n";
    return text;
}

const std::string kRecording = std::string(kStart) + kHeader + Rows(0, 3);

// The names in the working folder, sorted.
std::vector<std::string> Listing()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TemporaryFiles()
{
    std::vector<std::string> names;
    for (const std::string& name : Listing())
        if (name.find(".vantrel-") != std::string::npos)
            names.push_back(name);
    return names;
}

bool HasTemporaryFile()
{
    return !TemporaryFiles().empty();
}

// Waits up to 10 s for the export's temporary file to appear; false if it never did.
bool WaitForTemporaryFile()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HasTemporaryFile()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Opens the FIFO's writing end once the program has opened it for reading (up to 10 s); -1 if
// it never did.
int OpenFifoWriter(const char* path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// Reads the FIFO at path until the program closes its end, or until it ends without ever
// opening it (then what was read, likely nothing).
std::string ReadFifoWhileRunning(const char* path, pid_t pid)
{
    std::string got;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return got;
    bool bWriterCame = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            bWriterCame = true;
            continue;
        }
        if (n == 0 && bWriterCame)
            break;  // the writer closed its end
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;  // the program ended without writing
    }
    ::close(fd);
    return got;
}

void WriteAll(int fd, const std::string& text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool IsWellFormedXml(const std::string& path)
{
    return std::system(("xmllint --noout '" + path + "' 2>>xmllint.txt").c_str()) == 0;
}

// The owner a test may give a file of its own that is not the one a new file gets: as root,
// nobody (65534); otherwise this user with another of their groups, or with their own group
// when they have no other.
struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner OwnerToGive()
{
    if (::geteuid() == 0)
        return {65534, 65534};
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    for (const gid_t gid : groups) {
        if (gid != ::getegid())
            return {::geteuid(), gid};
    }
    return {::geteuid(), ::getegid()};
}

struct Outcome {
    int exitCode = -1;   // -1 when a signal ended it
    int signal = 0;
    std::string out;     // standard output (a regular file)
    std::string err;
};

struct ExportCase {
    const char* name;
    std::function<void()> setUp;          // in the working folder, before the run
    std::vector<std::string> args;        // after "export"
    std::function<void(pid_t)> during;    // while the program runs, if given
    int exitCode;                         // -SIGNAL when it must end by that signal
    std::string errPart;                  // in standard error ("" when it must be empty)
    std::function<void(const Outcome&)> check;
};

void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExportProcessTable : public ::testing::TestWithParam<ExportCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        fs::create_directory("w");
        fs::current_path("w");
    }

    // Runs the program in the working folder, its standard output and error in files beside it.
    Outcome Run(const ExportCase& c)
    {
        std::vector<std::string> argv = {VANTREL_EXE, "export"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string outPath = (m_dir.Path() / "stdout.txt").string();
        const std::string errPath = (m_dir.Path() / "stderr.txt").string();
        Outcome outcome;
        const pid_t pid = ::fork();
        if (pid < 0)
            return outcome;
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0)
                ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        if (c.during)
            c.during(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
        outcome.out = ReadBytes(outPath);
        outcome.err = ReadBytes(errPath);
        return outcome;
    }

    testfiles::CTempWorkingDir m_dir{"vantrel_export_process"};
};

TEST_P(ExportProcessTable, WritesWhereOutLeadsAndLeavesNothingElse)
{
    const ExportCase& c = GetParam();
    if (c.setUp)
        c.setUp();
    // Temporary files the set-up made stand for other processes' (checked by their row).
    const std::vector<std::string> othersTemporary = TemporaryFiles();
    const Outcome outcome = Run(c);
    if (c.exitCode < 0) {
        EXPECT_EQ(outcome.signal, -c.exitCode) << outcome.err;
    } else {
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    }
    if (c.errPart.empty())
        EXPECT_EQ(outcome.err, "");
    else
        EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
    for (const std::string& name : TemporaryFiles())
        EXPECT_NE(std::find(othersTemporary.begin(), othersTemporary.end(), name), othersTemporary.end())
            << name << ": a temporary file is left behind";
    if (c.check)
        c.check(outcome);
}

// The id of a process that has ended (a child that exits at once, waited for); the same one on
// every call.
pid_t DeadPid()
{
    static const pid_t s_pid = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }();
    return s_pid;
}

void Recording()
{
    WriteBytes("rec.csv", kRecording);
}

void RecordingAndOld(const char* name)
{
    Recording();
    WriteBytes(name, kOld);
}

bool IsGpx(const std::string& text)
{
    return text.rfind("<?xml", 0) == 0 && text.size() > 8 && text.substr(text.size() - 7) == "</gpx>\n";
}

mode_t KindOf(const char* path)
{
    struct stat st {};
    return ::lstat(path, &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The recording whole and nothing beside it but the names given.
void OnlyTheseAndTheRecordingWhole(const std::vector<std::string>& names)
{
    EXPECT_EQ(ReadBytes("rec.csv"), kRecording);
    EXPECT_EQ(Listing(), names);
}

// Writes the recording into the FIFO rec.csv in two halves; between them, once the export's
// temporary files exist, does what `middle` says.
std::function<void(pid_t)> FeedingHalves(std::function<void(pid_t)> middle)
{
    return [middle](pid_t pid) {
        const int fd = OpenFifoWriter("rec.csv");
        ASSERT_GE(fd, 0) << "the program never opened its input";
        WriteAll(fd, std::string(kStart) + kHeader + Rows(0, 100));
        EXPECT_TRUE(WaitForTemporaryFile()) << "the export made no temporary file";
        middle(pid);
        // A program that has ended makes the write fail with EPIPE, which is ignored here.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string rest = Rows(100, 200);
        (void)!::write(fd, rest.data(), rest.size());
        ::close(fd);
        std::signal(SIGPIPE, SIG_DFL);
    };
}

std::vector<ExportCase> ExportCases()
{
    const std::string longName(254, 'g');
    std::vector<ExportCase> cases = {
        // Standard output's name is written as "-" is; the system's link stays a link.
        {"dev_stdout", Recording, {"rec.csv", "--gpx", "/dev/stdout"}, {}, 0, "",
         [](const Outcome& o) {
             EXPECT_TRUE(IsGpx(o.out)) << o.out;
             EXPECT_EQ(KindOf("/dev/stdout"), S_IFLNK);
             OnlyTheseAndTheRecordingWhole({"rec.csv"});
         }},
        // A FIFO at OUT gets the document through it and is still a FIFO afterwards.
        {"fifo_out",
         [] {
             Recording();
             ASSERT_EQ(::mkfifo("out.gpx", 0644), 0);
         },
         {"rec.csv", "--gpx", "out.gpx"},
         [](pid_t pid) { EXPECT_TRUE(IsGpx(ReadFifoWhileRunning("out.gpx", pid))); },
         0, "",
         [](const Outcome&) {
             EXPECT_EQ(KindOf("out.gpx"), S_IFIFO);
             OnlyTheseAndTheRecordingWhole({"out.gpx", "rec.csv"});
         }},
        // A FIFO that nobody opens for reading is refused after a short wait, and stays a FIFO.
        {"fifo_out_without_reader",
         [] {
             Recording();
             ASSERT_EQ(::mkfifo("out.gpx", 0644), 0);
         },
         {"rec.csv", "--gpx", "out.gpx"}, {}, 1,
         "out.gpx: cannot replace it (it is a FIFO that no program opened for reading within",
         [](const Outcome&) {
             EXPECT_EQ(KindOf("out.gpx"), S_IFIFO);
             OnlyTheseAndTheRecordingWhole({"out.gpx", "rec.csv"});
         }},
        // A temporary file that a killed export left is removed by the next export to that name;
        // one of a process that still runs (this test's) is not.
        {"leftover_temporary_file",
         [] {
             Recording();
             WriteBytes(".out.gpx.vantrel-" + std::to_string(DeadPid()) + "-0.tmp", "half a GPX");
             WriteBytes(".out.gpx.vantrel-" + std::to_string(::getpid()) + "-3.tmp", "still being written");
             WriteBytes(".other.gpx.vantrel-" + std::to_string(DeadPid()) + "-0.tmp", "another name's");
         },
         {"rec.csv", "--gpx", "out.gpx"}, {}, 0, "",
         [](const Outcome&) {
             EXPECT_TRUE(IsGpx(ReadBytes("out.gpx")));
             OnlyTheseAndTheRecordingWhole({".other.gpx.vantrel-" + std::to_string(DeadPid()) + "-0.tmp",
                                            ".out.gpx.vantrel-" + std::to_string(::getpid()) + "-3.tmp", "out.gpx",
                                            "rec.csv"});
         }},
        // As root a rename over /dev/null would replace the system's; it must be written in place.
        {"dev_null", Recording, {"rec.csv", "--kml", "/dev/null", "--gpx", "out.gpx"}, {}, 0, "",
         [](const Outcome&) {
             EXPECT_EQ(KindOf("/dev/null"), S_IFCHR);
             for (const auto& entry : fs::directory_iterator("/dev"))
                 EXPECT_EQ(entry.path().filename().string().find(".vantrel-"), std::string::npos) << entry.path();
             EXPECT_TRUE(IsGpx(ReadBytes("out.gpx")));
         }},
        // A link at OUT: the file it leads to is replaced, the link kept.
        {"link_out",
         [] {
             RecordingAndOld("real.gpx");
             fs::create_symlink("real.gpx", "out.gpx");
         },
         {"rec.csv", "--gpx", "out.gpx"}, {}, 0, "",
         [](const Outcome&) {
             EXPECT_EQ(KindOf("out.gpx"), S_IFLNK);
             EXPECT_TRUE(IsGpx(ReadBytes("real.gpx")));
             OnlyTheseAndTheRecordingWhole({"out.gpx", "real.gpx", "rec.csv"});
         }},
        // A private file stays private and keeps its owner: as root, another user's; as a plain
        // user, who may give a file only to a group of their own, that group when they have one
        // beside their first.
        {"private_file_out",
         [] {
             RecordingAndOld("out.gpx");
             ASSERT_EQ(::chmod("out.gpx", 0600), 0);
             const Owner owner = OwnerToGive();
             ASSERT_EQ(::chown("out.gpx", owner.uid, owner.gid), 0);
         },
         {"rec.csv", "--gpx", "out.gpx"}, {}, 0, "",
         [](const Outcome&) {
             struct stat st {};
             ASSERT_EQ(::stat("out.gpx", &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
             const Owner owner = OwnerToGive();
             EXPECT_EQ(st.st_uid, owner.uid);
             EXPECT_EQ(st.st_gid, owner.gid);
             EXPECT_TRUE(IsGpx(ReadBytes("out.gpx")));
         }},
        // One output that cannot be written: neither is.
        {"folder_for_one_output",
         [] {
             RecordingAndOld("out.gpx");
             fs::create_directory("out.kml");
         },
         {"rec.csv", "--gpx", "out.gpx", "--kml", "out.kml"}, {}, 1,
         "out.kml: cannot replace it (it is a folder, not a regular file)",
         [](const Outcome&) {
             EXPECT_EQ(ReadBytes("out.gpx"), kOld);
             OnlyTheseAndTheRecordingWhole({"out.gpx", "out.kml", "rec.csv"});
         }},
        // The second output becomes unwritable after the first is finished: the first gets its
        // old file back.
        {"second_output_fails_at_the_end",
         [] {
             WriteBytes("out.gpx", kOld);
             WriteBytes("out.kml", kOld);
             ASSERT_EQ(::mkfifo("rec.csv", 0644), 0);
         },
         {"rec.csv", "--gpx", "out.gpx", "--kml", "out.kml"}, FeedingHalves([](pid_t) {
             fs::remove("out.kml");
             fs::create_directory("out.kml");
         }),
         1, "out.kml: cannot replace it (it is now a folder, not a regular file); the old file is unchanged, and so is out.gpx",
         [](const Outcome&) {
             EXPECT_EQ(ReadBytes("out.gpx"), kOld);
             EXPECT_EQ(Listing(), (std::vector<std::string>{"out.gpx", "out.kml", "rec.csv"}));
         }},
        // Two names for one file, whether it is there yet or not.
        {"one_new_file_two_spellings", Recording, {"rec.csv", "--gpx", "new.x", "--kml", "./new.x"}, {}, 1,
         "./new.x: --gpx and --kml name the same file",
         [](const Outcome&) { OnlyTheseAndTheRecordingWhole({"rec.csv"}); }},
        {"one_old_file_and_a_link_to_it",
         [] {
             RecordingAndOld("old.x");
             fs::create_symlink("old.x", "link.x");
         },
         {"rec.csv", "--gpx", "old.x", "--kml", "link.x"}, {}, 1, "link.x: --gpx and --kml name the same file",
         [](const Outcome&) {
             EXPECT_EQ(ReadBytes("old.x"), kOld);
             OnlyTheseAndTheRecordingWhole({"link.x", "old.x", "rec.csv"});
         }},
        {"stdout_twice", Recording, {"rec.csv", "--gpx", "-", "--kml", "/dev/stdout"}, {}, 1,
         "/dev/stdout: --gpx and --kml name the same file", {}},
        // The recording itself as an output, by any name.
        {"input_as_output", Recording, {"rec.csv", "--gpx", "rec.csv"}, {}, 1, "rec.csv: is the recording being read",
         [](const Outcome&) { OnlyTheseAndTheRecordingWhole({"rec.csv"}); }},
        {"input_as_output_by_dot", Recording, {"rec.csv", "--kml", "./rec.csv"}, {}, 1,
         "./rec.csv: is the recording being read", [](const Outcome&) { OnlyTheseAndTheRecordingWhole({"rec.csv"}); }},
        {"input_as_output_by_link",
         [] {
             Recording();
             fs::create_symlink("rec.csv", "link.csv");
         },
         {"rec.csv", "--gpx", "link.csv"}, {}, 1, "link.csv: is the recording being read",
         [](const Outcome&) { OnlyTheseAndTheRecordingWhole({"link.csv", "rec.csv"}); }},
        // The longest name a file may have: the temporary name beside it must fit too.
        {"longest_name", Recording, {"rec.csv", "--gpx", longName}, {}, 0, "",
         [longName](const Outcome&) {
             EXPECT_TRUE(IsGpx(ReadBytes(longName)));
             OnlyTheseAndTheRecordingWhole({longName, "rec.csv"});
         }},
        // The start time: empty is a usage error; given, it makes a bad start comment harmless.
        {"start_empty", Recording, {"rec.csv", "--gpx", "out.gpx", "--start", ""}, {}, 2, "--start '':", {}},
        {"start_wins_over_a_bad_comment",
         [] { WriteBytes("rec.csv", std::string("# start_utc not a time\n") + kHeader + Rows(0, 2)); },
         {"rec.csv", "--gpx", "-", "--start", "2025-06-30T23:59:59Z"}, {}, 0, "",
         [](const Outcome& o) { EXPECT_NE(o.out.find("<time>2025-07-01T00:00:00.000Z</time>"), std::string::npos) << o.out; }},
        {"no_output", Recording, {"rec.csv"}, {}, 2, "give --gpx OUT.gpx, --kml OUT.kml or both",
         [](const Outcome&) { OnlyTheseAndTheRecordingWhole({"rec.csv"}); }},
        // A FIFO whose writer leaves without writing is no recording.
        {"input_fifo_without_data", [] { ASSERT_EQ(::mkfifo("rec.csv", 0644), 0); }, {"rec.csv", "--gpx", "out.gpx"},
         [](pid_t) {
             const int fd = OpenFifoWriter("rec.csv");
             ASSERT_GE(fd, 0);
             ::close(fd);
         },
         1, "rec.csv: is a FIFO that delivered no data",
         [](const Outcome&) { EXPECT_EQ(Listing(), std::vector<std::string>{"rec.csv"}); }},
    };
    // Names XML must escape, and names that are not UTF-8 (a bad byte, a surrogate, U+FFFE):
    // both documents stay well-formed and the name reads back as far as it is text.
    const std::pair<const char*, std::string> names[] = {
        {"name_with_markup", "a&b<c>.csv"},
        {"name_not_utf8", "r\xff\xed\xa0\x80\xef\xbf\xbe.csv"},
    };
    for (const auto& [rowName, fileName] : names) {
        cases.push_back(ExportCase{rowName, [fileName] { WriteBytes(fileName, kRecording); },
                                   {fileName, "--gpx", "out.gpx", "--kml", "out.kml"}, {}, 0, "",
                                   [fileName](const Outcome&) {
                                       EXPECT_TRUE(IsWellFormedXml("out.gpx")) << ReadBytes("xmllint.txt");
                                       EXPECT_TRUE(IsWellFormedXml("out.kml")) << ReadBytes("xmllint.txt");
                                       const std::string shown = fileName[0] == 'a'
                                                                     ? "a&amp;b&lt;c&gt;.csv"
                                                                     : "r\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.csv";
                                       EXPECT_NE(ReadBytes("out.gpx").find("<name>" + shown + "</name>"), std::string::npos);
                                       EXPECT_NE(ReadBytes("out.kml").find("<name>" + shown + "</name>"), std::string::npos);
                                   }});
    }
    // A stop signal half-way: the program ends by it and takes its temporary files along.
    for (const auto& [rowName, signalNumber] : {std::pair<const char*, int>{"sigterm_half_way", SIGTERM},
                                                {"sigint_half_way", SIGINT}, {"sighup_half_way", SIGHUP}}) {
        const int sig = signalNumber;
        cases.push_back(ExportCase{rowName,
                                   [] {
                                       WriteBytes("out.gpx", kOld);
                                       ASSERT_EQ(::mkfifo("rec.csv", 0644), 0);
                                   },
                                   {"rec.csv", "--gpx", "out.gpx", "--kml", "out.kml"},
                                   FeedingHalves([sig](pid_t pid) { ::kill(pid, sig); }), -sig, "",
                                   [](const Outcome&) {
                                       EXPECT_EQ(ReadBytes("out.gpx"), kOld);
                                       EXPECT_EQ(Listing(), (std::vector<std::string>{"out.gpx", "rec.csv"}));
                                   }});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Export, ExportProcessTable, ::testing::ValuesIn(ExportCases()),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

}  // namespace
