// The program with --serve over the simulator's own client library (Windows): the stand-in
// SimConnect.dll over the demo flight answers the by-type request, and its aircraft reach
// /traffic.json; a library without that request flies on without traffic and says so once.
#include "LiveServerTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// What the routes said while the program served the demo over a library.
struct ServedRun {
    int code = -1;
    std::string out;
    std::string err;
    long blocks = 0;          // the last /position.json's seq, while valid
    std::string trafficWith;  // the last /traffic.json that held an aircraft
    std::string trafficLast;  // the last /traffic.json
};

// How long the program may take to reach the state a test waits for; far longer than it takes on
// a loaded machine, and within the test's time limit.
constexpr int kStateWaitS = 30;

// Runs the program over library (the stand-in flies the demo when VANTREL_STANDIN_SIM is not
// set), serving on a free port, and reads the routes until done holds for what they said (at most
// kStateWaitS); then ends its input, which ends it.
ServedRun ServeWithLibrary(const char* library, const std::function<bool(const ServedRun&)>& done)
{
    testfiles::CTempWorkingDir dir("vantrel_serve_library");
    ServedRun run;
    const int port = FreePort();
    if (port == 0)
        return run;
    const std::string command = "cd /d \"" + dir.Path().string() + "\" && \"" + kProgram.string() +
                                "\" --headless --sim \"simconnect:" + fs::absolute(library).make_preferred().string() +
                                "\" --serve 127.0.0.1:" + std::to_string(port) + " > out.txt 2> err.txt";
    FILE* pInput = _popen(command.c_str(), "wb");
    if (pInput == nullptr)
        return run;
    std::fputs("loop\n", pInput);
    std::fflush(pInput);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStateWaitS);
    while (!done(run) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Reply position = Request(port, "GET", "/position.json");
        const std::size_t seq = position.body.find("{\"seq\":");
        if (seq != std::string::npos && position.body.find("\"valid\":true") != std::string::npos)
            run.blocks = std::atol(position.body.c_str() + seq + 7);
        const Reply traffic = Request(port, "GET", "/traffic.json");
        if (traffic.status != 200)
            continue;
        run.trafficLast = traffic.body;
        if (traffic.body.find("\"id\":") != std::string::npos)
            run.trafficWith = traffic.body;
    }
    run.code = _pclose(pInput);
    run.out = testfiles::ReadBytes(dir.Path() / "out.txt");
    run.err = testfiles::ReadBytes(dir.Path() / "err.txt");
    return run;
}

constexpr const char* kNoTraffic = "has no SimConnect_RequestDataOnSimObjectType: no traffic from it";

TEST(ServeWithLibrary, TheLibrarysTrafficIsServed)
{
    const ServedRun run =
        ServeWithLibrary(VANTREL_STANDIN_DLL, [](const ServedRun& r) { return Count(r.trafficWith, "\"id\":") >= 4; });
    EXPECT_EQ(run.code, 0) << run.err;
    for (const char* callsign : {"VTL201", "VTL318", "N45KX", "N917PA"})
        EXPECT_NE(run.trafficWith.find("\"callsign\":\"" + std::string(callsign) + "\""), std::string::npos)
            << callsign << " in " << run.trafficWith << "\n" << run.err;
    EXPECT_EQ(Count(run.trafficWith, "\"id\":"), 4u) << "one entry per aircraft: " << run.trafficWith;
    EXPECT_EQ(run.out.find("Received:9"), std::string::npos) << "the panel saw the answers: " << run.out;
    EXPECT_EQ(run.err.find(kNoTraffic), std::string::npos) << run.err;
}

TEST(ServeWithLibrary, ALibraryWithoutTheByTypeRequestFliesWithoutTraffic)
{
    // Five blocks of the flight: time enough for a library with the request to have answered it
    // more than once.
    const ServedRun run = ServeWithLibrary(VANTREL_STANDIN_OLD_DLL, [](const ServedRun& r) { return r.blocks >= 5; });
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_GE(run.blocks, 5) << run.err;
    EXPECT_EQ(run.trafficWith, "");
    EXPECT_NE(run.trafficLast.find("\"aircraft\":[]"), std::string::npos) << run.trafficLast;
    EXPECT_EQ(Count(run.err, kNoTraffic), 1u) << run.err;
}

}  // namespace
