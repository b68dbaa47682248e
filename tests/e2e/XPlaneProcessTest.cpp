// Runs the console program on `--sim xplane` against a stand-in X-Plane on loopback, with RPOS
// on and off: the panel's position line, the snapshot, the live-track file and the recording
// carry the flight's values and the cancels arrive at exit; an X-Plane that never answers is
// told about.
#include "tests/support/TestFiles.h"
#include "tests/support/XPlaneStandin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class XPlaneProcess : public ::testing::Test {
protected:
    static const fs::path& Program()
    {
        static const fs::path s_program = fs::absolute(VANTREL_EXE);
        return s_program;
    }
    static void SetUpTestSuite() { Program(); }

    void SetUp() override
    {
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vantrel-xplane-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // Under Wine the shell may hold the folder a moment; its name is this test's own.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Runs the program in the test folder with the commands on standard input; its exit code.
    int Run(const std::string& args, const std::string& commands, int n)
    {
        const std::string tag = std::to_string(n);
        const std::string in = "commands-" + tag + ".txt", out = "out-" + tag + ".txt", err = "err-" + tag + ".txt";
        std::ofstream(m_dir / in, std::ios::binary) << commands;
#if defined(_WIN32)
        const std::string command = "cd /d \"" + m_dir.string() + "\" && \"" + Program().string() + "\" " + args +
                                    " < " + in + " > " + out + " 2> " + err;
#else
        const std::string command =
            "cd '" + m_dir.string() + "' && '" + Program().string() + "' " + args + " < " + in + " > " + out + " 2> " + err;
#endif
        const int status = std::system(command.c_str());
        m_out = testfiles::ReadText(m_dir / out);
        m_err = testfiles::ReadText(m_dir / err);
        return status;
    }

    fs::path m_dir;
    std::string m_out;
    std::string m_err;
};

TEST_F(XPlaneProcess, StandinFlightShowsOnThePanelAndInTheFiles)
{
    const xptest::Flight flight;
    struct Case {
        const char* name;
        bool bRpos;
        double latitudeDeg;     // as the recording must hold it
        const char* coordinates; // in the snapshot: RREF's float is off in the fifth decimal
        const char* liveCoordinates;  // in the live-track file
    } cases[] = {
        {"rpos", true, flight.latitudeDeg, "-122.25679,47.51235,2953", "-122.25679,0047.51235,0.0"},
        {"rref_only", false, static_cast<double>(static_cast<float>(flight.latitudeDeg)), "-122.25679,47.51234,2953",
         "-122.25679,0047.51234,0.0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        xptest::CStandin standin;
        ASSERT_TRUE(standin.Open());
        standin.Run(flight, c.bRpos);
        const std::string record = std::string("flight-") + c.name + ".csv";
        // Real time: the stand-in answers every 50 ms, the panel's blocks come every second. The
        // live-track file is read while the panel runs (it is removed when the panel closes).
        const fs::path live = m_dir / "test_track_path.kml";
        std::atomic<bool> bDone{false};
        int status = -1;
        std::thread panel([&] {
            status = Run("--headless --sim xplane:127.0.0.1:" + std::to_string(standin.Port()) + " --record " + record,
                         "loop\nwait 2\ntrack\nwait 4\nprint\n", ++n);
            bDone = true;
        });
        const std::string wantLive = std::string("<coordinates>") + c.liveCoordinates + "</coordinates>";
        bool bLiveSeen = false;
        while (!bDone && !bLiveSeen) {
            bLiveSeen = testfiles::ReadBytes(live).find(wantLive) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        panel.join();
        standin.Stop();
        ASSERT_EQ(status, 0) << c.name << ": " << m_err;
        EXPECT_TRUE(bLiveSeen) << c.name << ": " << wantLive << " never in the live-track file";

        // 47.5123456789 is 47 deg 30.741 min; 1000.25 m is 3281 ft; ground at 100 m is 328 ft, so the
        // snapshot stands 2953 ft above it.
        EXPECT_NE(m_out.find("position:  Lat = 47 30.741 \t Lon = -122 -15.407 \t Alt = 3281 \t GA = 328 \t Head = 273 "),
                  std::string::npos)
            << c.name << ":\n" << m_out;
        const std::string snapshot = testfiles::ReadBytes(m_dir / "test_.kml");
        EXPECT_NE(snapshot.find(std::string("<coordinates>") + c.coordinates + "</coordinates>"), std::string::npos)
            << c.name << ":\n" << snapshot;
        char latitude[64];
        std::snprintf(latitude, sizeof latitude, ",%.17g,", c.latitudeDeg);
        const std::string rows = testfiles::ReadText(m_dir / record);
        EXPECT_NE(rows.find(latitude), std::string::npos) << c.name << ": " << latitude << " in\n" << rows;

        // Closing cancelled every subscription and stopped RPOS.
        EXPECT_TRUE(standin.Subscribed().empty()) << c.name;
        EXPECT_EQ(standin.RposHz(), 0) << c.name;
        EXPECT_NE(m_err.find("xplane: "), std::string::npos) << c.name << ": the closing count";
        EXPECT_EQ(m_err.find("bad datagrams"), std::string::npos) << c.name << ": " << m_err;
    }
}

TEST_F(XPlaneProcess, NoXPlaneIsToldAboutAfterFiveSeconds)
{
    xptest::CStandin silent;  // bound, so nothing else answers on its port, but never answering
    ASSERT_TRUE(silent.Open());
    ASSERT_EQ(Run("--headless --clock virtual --sim xplane:127.0.0.1:" + std::to_string(silent.Port()),
                  "loop\nwait 7\nprint\n", 1),
              0)
        << m_err;
    EXPECT_NE(m_err.find("xplane: no answer from X-Plane at UDP 127.0.0.1:" + std::to_string(silent.Port()) + " for 5 s"),
              std::string::npos)
        << m_err;
    EXPECT_EQ(m_out.find("Lat = 47"), std::string::npos) << m_out;
}

}  // namespace
