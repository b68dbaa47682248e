// The program with --serve over the simulator's own client library (Windows): the stand-in
// SimConnect.dll over the demo flight answers the by-type request, and its aircraft reach
// /traffic.json; a library without that request flies on without traffic and says so once.
#include "LiveServerTestSupport.h"

#include <atomic>
#include <thread>

using namespace livetest;

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// What the routes said while the program ran for a few seconds of the demo over library.
struct ServedRun {
    int code = -1;
    std::string err;
    bool bFlew = false;          // /position.json was valid at least once
    std::string trafficWith;     // the last /traffic.json that held an aircraft
    std::string trafficLast;     // the last /traffic.json
};

ServedRun ServeWithLibrary(const char* library)
{
    testfiles::CTempWorkingDir dir("vantrel_serve_library");
    const int port = FreePort();
    ServedRun run;
    if (port == 0)
        return run;
    const std::string dll = fs::absolute(library).make_preferred().string();
    std::atomic<bool> bDone{false};
    std::string out;
    std::thread program([&] {
        // The stand-in flies the demo when VANTREL_STANDIN_SIM is not set; the traffic is asked
        // for every 2 s, so 9 s hold several answers after the flight's start.
        run.code = RunProgram(dir.Path(), "--headless --sim \"simconnect:" + dll + "\" --serve 127.0.0.1:" +
                                              std::to_string(port),
                              "loop\nwait 9\n", out, run.err);
        bDone = true;
    });
    while (!bDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Reply position = Request(port, "GET", "/position.json");
        run.bFlew = run.bFlew || position.body.find("\"valid\":true") != std::string::npos;
        const Reply traffic = Request(port, "GET", "/traffic.json");
        if (traffic.status != 200)
            continue;
        run.trafficLast = traffic.body;
        if (traffic.body.find("\"id\":") != std::string::npos)
            run.trafficWith = traffic.body;
    }
    program.join();
    return run;
}

constexpr const char* kNoTraffic = "has no SimConnect_RequestDataOnSimObjectType: no traffic from it";

TEST(ServeWithLibrary, TheLibrarysTrafficIsServed)
{
    const ServedRun run = ServeWithLibrary(VANTREL_STANDIN_DLL);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.bFlew) << run.err;
    for (const char* callsign : {"VTL201", "VTL318", "N45KX", "N917PA"})
        EXPECT_NE(run.trafficWith.find("\"callsign\":\"" + std::string(callsign) + "\""), std::string::npos)
            << callsign << " in " << run.trafficWith << "\n" << run.err;
    EXPECT_EQ(Count(run.trafficWith, "\"id\":"), 4u) << "one entry per aircraft: " << run.trafficWith;
    EXPECT_EQ(run.err.find(kNoTraffic), std::string::npos) << run.err;
}

TEST(ServeWithLibrary, ALibraryWithoutTheByTypeRequestFliesWithoutTraffic)
{
    const ServedRun run = ServeWithLibrary(VANTREL_STANDIN_OLD_DLL);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.bFlew) << run.err;
    EXPECT_EQ(run.trafficWith, "");
    EXPECT_NE(run.trafficLast.find("\"aircraft\":[]"), std::string::npos) << run.trafficLast;
    EXPECT_EQ(Count(run.err, kNoTraffic), 1u) << run.err;
}

}  // namespace
