// The program with --serve: it serves while the console panel runs, and a port that is taken
// ends it with exit code 2 before the panel opens.
#include "LiveServerTestSupport.h"

#include "platform/system/HostAddresses.h"

#include <string>
#include <thread>
#include <vector>

using namespace livetest;

TEST(ServeProcess, PortInUseEndsTheProgramBeforeThePanelOpens)
{
    testfiles::CTempWorkingDir dir("vantrel_serve");
    CLiveFeed feed;
    CLiveServer holder(feed);
    std::string why;
    ASSERT_TRUE(holder.Bind("127.0.0.1", 0, why)) << why;
    std::string out, err;
    EXPECT_EQ(RunProgram(dir.Path(), "--headless --serve " + std::to_string(holder.Port()), "loop\n", out, err), 2);
    EXPECT_EQ(out, "") << "the panel opened";
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(holder.Port()) + ": the port is in use"), std::string::npos)
        << err;

    EXPECT_EQ(RunProgram(dir.Path(), "--headless --serve 99999", "", out, err), 2);
    EXPECT_NE(err.find("not a port"), std::string::npos) << err;
}

TEST(ServeProcess, ServesWhileTheConsolePanelRuns)
{
    testfiles::CTempWorkingDir dir("vantrel_serve");
    const int port = FreePort();
    ASSERT_NE(port, 0);
    std::string out, err;
    int code = -1;
    std::thread program([&] {
        code = RunProgram(dir.Path(), "--headless --sim demo --serve 127.0.0.1:" + std::to_string(port),
                          "loop\ntrack\nwait 6\n", out, err);
    });
    // Wait for the first block, then compare the route with the live file on disk.
    Reply live;
    Reply json;
    std::string file;
    for (int i = 0; i < 160; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        json = Request(port, "GET", "/position.json");
        if (json.body.find("\"valid\":true") == std::string::npos)
            continue;
        live = Request(port, "GET", "/live.kml");
        file = ReadBytes(dir.Path() / "test_track_path.kml");
        if (!file.empty() && live.body == file)
            break;
    }
    program.join();
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(live.status, 200) << json.body << "\n" << err << "\n" << out.substr(0, 300);
    EXPECT_EQ(live.body.size(), 736u);
    EXPECT_EQ(live.body, file);
    EXPECT_NE(err.find("serving on http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos) << err;
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
}

// What --serve makes of its value: where it says it serves (the address as the user wrote it),
// whether it warns that others can see the aircraft (judged by the address the socket got), and
// which values are usage errors (exit 2, before the panel opens).
TEST(ServeProcess, ServeValueTable)
{
    testfiles::CTempWorkingDir dir("vantrel_serve");
    const std::string port = std::to_string(FreePort());
    struct ServeCase {
        const char* name;
        std::string args;
        int exitCode;
        std::string said;  // a line of standard error holds this
        bool bWarns = false;  // that others can see the aircraft
    };
    // Listening everywhere, the line names an address another computer can use: this one's own.
    const std::vector<std::string> own = HostNetworkAddresses(false);
    const std::string anyAddressSaid = own.empty() ? "(ip addr, or ipconfig on Windows, lists them)"
                                                   : "vantrel: serving on http://" + own[0] + ":" + port + "/";
    const ServeCase cases[] = {
        {"OtherLoopbackAddress", "--serve 127.0.0.2:" + port, 0, "vantrel: serving on http://127.0.0.2:" + port + "/"},
        {"LocalhostAsWritten", "--serve localhost:" + port, 0, "vantrel: serving on http://localhost:" + port + "/"},
        {"MappedLoopback", "--serve [::ffff:127.0.0.1]:" + port, 0,
         "vantrel: serving on http://[::ffff:127.0.0.1]:" + port + "/"},
        {"AnyAddress", "--serve 0.0.0.0:" + port, 0, anyAddressSaid, true},
        {"Empty", "--serve " + std::string(kEmptyArgument), 2, "vantrel: --serve: give [ADDR:]PORT"},
        {"Ipv6WithoutBrackets", "--serve ::1", 2, "vantrel: --serve: \"::1\" is not [ADDR:]PORT"},
        {"NoPort", "--serve 127.0.0.1:", 2, "vantrel: --serve: \"\" is not a port"},
    };
    for (const ServeCase& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunProgram(dir.Path(), "--headless " + c.args, "", out, err), c.exitCode) << c.name << ": " << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find("warning") != std::string::npos, c.bWarns) << c.name << ": " << err;
        EXPECT_EQ(err.find("[:]"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find("http://0.0.0.0"), std::string::npos) << c.name << ": no other computer can use it: " << err;
        if (c.exitCode != 0) {
            EXPECT_EQ(out, "") << c.name << ": the panel opened";
        }
    }
}

TEST(ServeProcess, BareServeMeansPort8127)
{
    testfiles::CTempWorkingDir dir("vantrel_serve");
    std::string out, err;
    const int code = RunProgram(dir.Path(), "--headless --serve", "", out, err);
    // Another program may hold 8127 on this machine: then the message names it all the same.
    const std::string said = code == 0 ? "vantrel: serving on http://127.0.0.1:8127/" : "127.0.0.1:8127: the port is in use";
    EXPECT_NE(err.find(said), std::string::npos) << err;
}
