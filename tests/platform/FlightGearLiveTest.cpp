// Slow test against a real FlightGear: starts fgfs under Xvfb with our protocol file,
// listens with the FlightGear endpoint and checks that the aircraft's coordinates move.
// Skipped when FlightGear (or Xvfb, D-Bus) is not installed; run with the label "slow".
#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Debian's FlightGear, unless VANTREL_FGFS names another build.
const char* FgfsPath()
{
    // A variable set to an empty string counts as unset, so the default path is used.
    const char* path = std::getenv("VANTREL_FGFS");
    return path != nullptr && path[0] != '\0' ? path : "/usr/games/fgfs";
}
constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";
constexpr const char* kDbusRunSession = "/usr/bin/dbus-run-session";

// The started FlightGear and everything it started, ended together when this goes.
class CFlightGearProcess {
public:
    // Returns true as soon as the fork works. A failed exec shows only as exit code 127 in the
    // child, which the test notices as packets that never come.
    bool Start(int port, const std::string& logPath)
    {
        std::string dataArg = std::string("--data=") + VANTREL_FLIGHTGEAR_DATA_DIR;
        std::string genericArg = "--generic=socket,out,2,127.0.0.1," + std::to_string(port) + ",udp,vantrel";
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        // Child and parent both set the process group, so it exists whichever of them runs first;
        // the destructor signals that group by its negative id.
        if (m_pid == 0) {
            ::setpgid(0, 0);
            // If the log can't be opened, the child keeps the test's own output streams.
            int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
            ::execl(kDbusRunSession, kDbusRunSession, "--", kXvfbRun, "-a", "-s", "-screen 0 1024x768x24", FgfsPath(),
                    dataArg.c_str(), genericArg.c_str(), "--aircraft=c172p", "--airport=KSFO", "--in-air",
                    "--altitude=3000", "--vc=100", "--heading=270", "--disable-sound", "--timeofday=noon",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
        return true;
    }

    // Asks the whole group to end, gives its leader 100 waits of 100 ms, about 10 s, then kills
    // the group and reaps the leader so that no zombie stays.
    ~CFlightGearProcess()
    {
        // Without a child there is nothing to signal: negating -1 would address process 1, and 0
        // the test's own group.
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

TEST(FlightGearLive, CoordinatesMove)
{
    for (const char* tool : {FgfsPath(), kXvfbRun, kDbusRunSession}) {
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is not installed; this test needs FlightGear, Xvfb and D-Bus";
    }

    SteadyClock clock;
    // Port 0 lets the system pick a free port. The endpoint must be open before FlightGear starts,
    // because the counters supply the port for its command line.
    std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
    std::string why;
    ASSERT_TRUE(endpoint->Open(clock.NowMs(), why)) << why;
    FlightGearCounters counters;
    ASSERT_TRUE(GetFlightGearCounters(*endpoint, counters));

    const std::string logPath = ::testing::TempDir() + "fgfs_live.log";
    // Ends FlightGear on every way out of the test, a failed assertion included.
    CFlightGearProcess fgfs;
    ASSERT_TRUE(fgfs.Start(counters.port, logPath));

    // FlightGear takes about a minute to fly; while it loads it sends speed 0.
    bool haveFirst = false;
    SimValues first;
    double movedDeg = 0.0;
    int starts = 0;
    // Gives up after 300000 ms, five minutes.
    const std::int64_t endMs = clock.NowMs() + 300000;
    while (clock.NowMs() < endMs && movedDeg < 1e-4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::int64_t nowMs = clock.NowMs();
        starts += endpoint->Advance(nowMs);
        SimValues v;
        // Slow or silent frames are passed over, so a position sent during loading never becomes
        // the reference point.
        if (endpoint->Transmit(nowMs, 0, v) != SimEndpoint::Frame::Values || v[SimVar::GroundVelocity] < 10.0)
            continue;
        if (!haveFirst) {
            first = v;
            haveFirst = true;
            continue;
        }
        // Distance from the first flying position in plain degrees, not a sum of steps: 0.0003
        // north and 0.0004 west give 0.0005, enough to end the loop.
        movedDeg = std::hypot(v[SimVar::Latitude] - first[SimVar::Latitude],
                              v[SimVar::Longitude] - first[SimVar::Longitude]);
    }
    // The earlier counters were a snapshot from before any packet, so they are fetched again.
    GetFlightGearCounters(*endpoint, counters);
    endpoint->Close();

    // More than one start is fine, since a loading pause of over five seconds begins a new flight.
    EXPECT_GE(starts, 1);
    EXPECT_GT(counters.validPackets, 0) << "no packet from FlightGear; its output is in " << logPath;
    EXPECT_EQ(counters.droppedPackets, 0);
    ASSERT_TRUE(haveFirst) << "FlightGear never flew; its output is in " << logPath;
    EXPECT_GE(movedDeg, 1e-4) << "the aircraft did not move";
    EXPECT_NEAR(first[SimVar::Latitude], 37.6, 0.5);
    EXPECT_NEAR(first[SimVar::Longitude], -122.4, 0.5);
}

} // namespace
