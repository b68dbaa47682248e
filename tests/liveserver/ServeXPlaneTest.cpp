// The program on --sim xplane with --serve: the stand-in X-Plane's position reaches the live
// view (/position.json) as the panel shows it, RPOS's doubles included.
#include "LiveServerTestSupport.h"

#include "tests/support/XPlaneStandin.h"

#include <thread>

using namespace livetest;

TEST(ServeProcess, XPlanesPositionReachesTheLiveView)
{
    testfiles::CTempWorkingDir dir("vantrel_serve_xplane");
    xptest::CStandin standin;
    ASSERT_TRUE(standin.Open());
    standin.Run(xptest::Flight(), true);
    const int port = FreePort();
    ASSERT_NE(port, 0);
    std::string out, err;
    int code = -1;
    // RunProgram hands back the exit code, so it needs a thread of its own while this one polls
    // the route. It fills code, out and err by reference: read them only after the join.
    std::thread program([&] {
        code = RunProgram(dir.Path(),
                          "--headless --sim xplane:127.0.0.1:" + std::to_string(standin.Port()) + " --serve 127.0.0.1:" +
                              std::to_string(port),
                          "loop\nwait 5\n", out, err);
    });
    Reply json;
    // Up to 160 pauses of 50 ms, 8 s in sleeps alone; json keeps the last reply for the checks
    // below.
    for (int i = 0; i < 160; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        json = Request(port, "GET", "/position.json");
        if (json.body.find("\"valid\":true") != std::string::npos)
            break;
    }
    program.join();
    standin.Stop();
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(json.body.find("\"valid\":true"), std::string::npos) << json.body << "\n" << err;
    // RPOS's double, not RREF's float (47.51234436...).
    EXPECT_NE(json.body.find("\"latitude_deg\":47.51234567"), std::string::npos) << json.body;
    EXPECT_NE(json.body.find("\"ground_altitude_m\":100"), std::string::npos) << json.body;
    // The same latitude in degrees and minutes: 0.51234567 * 60 = 30.7407, shown as 30.741.
    EXPECT_NE(json.body.find("Lat = 47 30.741"), std::string::npos) << json.body;
}
