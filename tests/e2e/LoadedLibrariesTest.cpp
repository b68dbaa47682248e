// Which shared libraries the program loads, as the dynamic loader lists them (LD_DEBUG=files,
// one file per process): no command but the desktop panel may load the window toolkit, and a
// desktop module that is missing or cannot be used leaves the console panel running with one
// line that says why.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A display named but never reachable: a program that loaded the toolkit for it would show.
constexpr const char* kUnreachableDisplay = ":65000";

// A library of the window toolkit, or the module that brings it.
bool IsToolkitLibrary(const std::string& file)
{
    const std::string name = fs::path(file).filename().string();
    for (const char* prefix : {"libwx", "libgtk", "libgdk", "vantrel-wx"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A loopback port that was free a moment ago, below the ports the system hands out for outgoing
// connections (from 32768), so that no other test's client end takes it before the program binds.
int FreePort()
{
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> candidates(20000, 32767);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int port = candidates(pick);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool bFree = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bFree)
            return port;
    }
    return 0;
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::set<std::string> libraries;  // every file the loader opened, as it named them

    std::string Toolkit() const
    {
        std::string found;
        for (const std::string& library : libraries)
            if (IsToolkitLibrary(library))
                found += library + " ";
        return found;
    }
};

class LoadedLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Inside the build folder, on the program's own file system, so that a copy of the
        // program can be a hard link.
        std::random_device random;
        m_dir = fs::absolute("loaded-libraries-" +
                             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                             std::to_string(random()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Runs program in work/ with the commands on standard input and display as DISPLAY (none
    // when empty), the loader listing what it opens.
    ProgramRun RunProgram(const fs::path& program, const std::string& args, const std::string& commands,
                   const std::string& display = kUnreachableDisplay)
    {
        const std::string n = std::to_string(++m_nRuns);
        const fs::path work = m_dir / "work", listing = m_dir / ("ld-" + n);
        fs::create_directories(listing);
        testfiles::WriteBytes(m_dir / ("in-" + n), commands);
        const std::string command = "cd '" + work.string() + "' && env -u WAYLAND_DISPLAY -u DISPLAY " +
                                    (display.empty() ? "" : "DISPLAY=" + display + " ") +
                                    "LD_DEBUG=files LD_DEBUG_OUTPUT='" + (listing / "ld").string() + "' '" +
                                    program.string() + "' " + args + " < '" + (m_dir / ("in-" + n)).string() + "' > '" +
                                    (m_dir / ("out-" + n)).string() + "' 2> '" + (m_dir / ("err-" + n)).string() + "'";
        ProgramRun run;
        const int status = std::system(command.c_str());
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = testfiles::ReadText(m_dir / ("out-" + n));
        run.err = testfiles::ReadText(m_dir / ("err-" + n));
        // "     PID:\tfile=NAME [0];  needed by ..." or "...;  dynamically loaded by ...".
        for (const auto& entry : fs::directory_iterator(listing)) {
            std::stringstream in(testfiles::ReadText(entry.path()));
            for (std::string line; std::getline(in, line);) {
                const std::size_t at = line.find("file=");
                if (at != std::string::npos)
                    run.libraries.insert(line.substr(at + 5, line.find(' ', at) - at - 5));
            }
        }
        return run;
    }

    // The program's file in a folder of this test's (bin/ by default), with nothing beside it.
    fs::path PlacedProgram(const std::string& folder = "bin")
    {
        const fs::path copy = m_dir / folder / "vantrel";
        fs::create_directories(copy.parent_path());
        std::error_code ec;
        fs::create_hard_link(VANTREL_EXE, copy, ec);
        if (ec)
            fs::copy_file(VANTREL_EXE, copy);
        return copy;
    }

    fs::path m_dir;
    int m_nRuns = 0;
};

struct CommandCase {
    const char* name;
    std::string args;
    std::string commands;
    std::string display;
};

const std::vector<CommandCase>& CommandCases()
{
    static const std::vector<CommandCase> s_cases = {
        {"Version", "--version", "", kUnreachableDisplay},
        {"Help", "--help", "", kUnreachableDisplay},
        {"Export", "export ../flight.csv --gpx - --kml flight.kml", "", kUnreachableDisplay},
        {"EarthLoader", "--write-earth-loader follow.kml", "", kUnreachableDisplay},
        {"Headless", "--headless --sim demo", "loop\nwait 0.2\nprint\n", kUnreachableDisplay},
        {"HeadlessServing", "--headless --serve 127.0.0.1:PORT", "show\n", kUnreachableDisplay},
        {"VirtualClock", "--clock virtual", "loop\nwait 5\n", kUnreachableDisplay},
        {"NoDisplay", "", "show\n", ""},
    };
    return s_cases;
}

class LoadedLibrariesPerCommand : public LoadedLibraries, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LoadedLibrariesPerCommand, NoToolkitLibraryIsLoaded)
{
    testfiles::WriteBytes(m_dir / "flight.csv",
                          "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n"
                          "# start_utc 2026-12-21T12:45:55Z\n"
                          "0,1200.9,47.5,-122.25,273.4,100,120.5\n"
                          "2,1300,47.51,-122.27,274,101,121\n");
    const CommandCase& c = GetParam();
    std::string args = c.args;
    // A port free now, not when the cases were listed.
    if (const std::size_t at = args.find("PORT"); at != std::string::npos)
        args.replace(at, 4, std::to_string(FreePort()));
    const ProgramRun run = RunProgram(VANTREL_EXE, args, c.commands, c.display);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.out.empty()) << run.err;
    // The listing is there (the C library is in every one), and names no toolkit library.
    EXPECT_TRUE(std::any_of(run.libraries.begin(), run.libraries.end(),
                            [](const std::string& library) { return library.find("libc.so") != std::string::npos; }))
        << "no loader listing";
    EXPECT_EQ(run.Toolkit(), "") << args;
}

INSTANTIATE_TEST_SUITE_P(Commands, LoadedLibrariesPerCommand, ::testing::ValuesIn(CommandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

#if defined(VANTREL_WINDOW_MODULE_FILE)
// A desktop module that cannot be used, wherever the program looks: the console panel runs, and
// one line says why. The stand-ins are small modules of the tests' own (WindowModuleStandIn.cpp).
struct FallbackCase {
    const char* name;
    const char* placed;   // the stand-in put in the module's place; null for none
    const char* folder;   // where, relative to the test's folder: beside the program or as installed
    const char* reason;   // a part of the line that says why
};

class ModuleFallback : public LoadedLibraries, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ModuleFallback, ConsolePanelRunsAndOneLineSaysWhy)
{
    const FallbackCase& c = GetParam();
    const fs::path program = PlacedProgram();
    if (c.placed != nullptr) {
        const fs::path place = m_dir / c.folder / VANTREL_WINDOW_MODULE_FILE;
        fs::create_directories(place.parent_path());
        if (std::string(c.placed) == "text")
            testfiles::WriteBytes(place, "not a library\n");
        else
            fs::copy_file(c.placed, place);
    }
    const ProgramRun run = RunProgram(program, "--sim demo", "show\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "dialog: Vantrel") << run.out;
    const std::string start = "vantrel: the desktop window is not available (";
    const std::string end = "): the console panel runs; type help\n";
    ASSERT_GT(run.err.size(), start.size() + end.size()) << run.err;
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleFallback,
    ::testing::Values(
        FallbackCase{"Missing", nullptr, "bin", VANTREL_WINDOW_MODULE_FILE " is in neither "},
        FallbackCase{"NotALibrary", "text", "bin", "cannot load "},
        FallbackCase{"ItsLibraryMissing", VANTREL_STANDIN_NEEDS_ABSENT, "bin",
                     "libvantrel_absent_standin.so: cannot open shared object file"},
        FallbackCase{"AnotherBuildBeside", VANTREL_STANDIN_OTHER_BUILD, "bin", "belongs to another build of Vantrel"},
        FallbackCase{"AnotherBuildInstalled", VANTREL_STANDIN_OTHER_BUILD, VANTREL_INSTALLED_MODULE_DIR,
                     VANTREL_INSTALLED_MODULE_DIR "/" VANTREL_WINDOW_MODULE_FILE " belongs to another build"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// The working folder is never looked in: a module there is not loaded.
TEST_F(LoadedLibraries, ModuleInTheWorkingFolderIsNotLoaded)
{
    const fs::path program = PlacedProgram();
    fs::copy_file(VANTREL_STANDIN_OTHER_BUILD, m_dir / "work" / VANTREL_WINDOW_MODULE_FILE);
    const ProgramRun run = RunProgram(program, "--sim demo", "show\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(VANTREL_WINDOW_MODULE_FILE " is in neither "), std::string::npos) << run.err;
    for (const std::string& library : run.libraries)
        EXPECT_EQ(library.find("/work/"), std::string::npos) << library;
}
#endif

}  // namespace
