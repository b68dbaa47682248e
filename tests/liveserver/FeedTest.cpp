// The feed and the texts rendered from it, without HTTP: the trail's bound, the JSON spelling
// of numbers and strings, the address parser.
#include "liveserver/LiveDocuments.h"
#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

void FeedBlock(CLiveFeed& feed, double lat, double lon)
{
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    view.block.latitude = lat;
    view.block.longitude = lon;
    feed.OnBlock(0);
    feed.OnPanelView(view);
}

}  // namespace

TEST(LiveFeed, TrailStaysBoundedKeepsItsOrderAndEarlierSnapshotsStayAsTheyWere)
{
    CLiveFeed feed;
    FeedBlock(feed, 0.0, 0.0);
    const std::shared_ptr<const LiveSnapshot> early = feed.Latest();
    constexpr int kBlocks = 100000;
    for (int i = 1; i < kBlocks; ++i)
        FeedBlock(feed, i * 1e-4, 0.0);
    const std::shared_ptr<const LiveSnapshot> late = feed.Latest();
    EXPECT_EQ(late->seq, static_cast<std::uint64_t>(kBlocks));

    const std::vector<LiveTrailPoint> points = late->trail.Points();
    EXPECT_LE(points.size(), CLiveFeed::kTrailCap);
    EXPECT_GE(points.size(), CLiveFeed::kTrailCap / 2);
    EXPECT_EQ(points.front().latDeg, 0.0);
    EXPECT_GT(points.back().latDeg, (kBlocks - 40) * 1e-4) << "the newest blocks are missing";
    for (std::size_t i = 1; i < points.size(); ++i)
        ASSERT_LT(points[i - 1].latDeg, points[i].latDeg) << "out of order at " << i;

    ASSERT_EQ(early->trail.Size(), 1u);
    EXPECT_EQ(early->seq, 1u);
}

TEST(LiveFeed, TicksWithoutANewBlockKeepTheSequenceAndTheTrail)
{
    CLiveFeed feed;
    FeedBlock(feed, 1.0, 2.0);
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    feed.OnPanelView(view);
    EXPECT_EQ(feed.Latest()->seq, 1u);
    EXPECT_EQ(feed.Latest()->trail.Size(), 1u);
}

TEST(LiveDocuments, JsonNumbersAndStringsReadBackWhateverTheLocale)
{
    // A locale with a decimal comma, where the C library would print "47,5".
    const char* const previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    const bool bComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;

    LiveSnapshot s;
    s.seq = 7;
    s.blockMs = 123456;
    s.blockUtcMs = 1798201296007;  // 2026-12-25T12:21:36.007Z
    s.block.latitude = 47.5;
    s.block.longitude = -0.1;
    s.block.altitude = 1e-7;
    s.block.heading = std::numeric_limits<double>::quiet_NaN();
    s.block.groundAltitude = std::numeric_limits<double>::infinity();
    s.block.groundVelocity = 120.25;
    s.bValid = true;
    s.status = "say \"hi\"\\ \x01\xC3\xA9\xFF\xEF\xBF\xBE";  // a bad byte, then U+FFFE
    s.position = "a\tb";
    EXPECT_EQ(LivePositionJson(s),
              "{\"seq\":7,\"time_ms\":123456,\"utc\":\"2026-12-25T12:21:36.007Z\",\"valid\":true,"
              "\"latitude_deg\":47.5,\"longitude_deg\":-0.1,\"altitude_ft\":1e-07,\"heading_deg\":null,"
              "\"ground_altitude_m\":null,\"ground_velocity_kt\":120.25,"
              "\"status\":\"say \\\"hi\\\"\\\\ \\u0001\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\",\"position\":\"a\\tb\"}");
    std::setlocale(LC_ALL, saved.c_str());
    if (!bComma)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed: checked in the C locale only";
}

struct AddressCase {
    const char* name;
    const char* spec;
    bool ok;
    const char* host;
    int port;
    bool bLoopback;
};

const AddressCase kAddresses[] = {
    {"PortAlone", "8127", true, "127.0.0.1", 8127, true},
    {"AnyAddress", "0.0.0.0:8200", true, "0.0.0.0", 8200, false},
    {"LanAddress", "192.168.1.5:80", true, "192.168.1.5", 80, false},
    {"Localhost", "localhost:9000", true, "localhost", 9000, true},
    {"Ipv6Loopback", "[::1]:8127", true, "::1", 8127, true},
    {"Ipv6Any", "[::]:8127", true, "::", 8127, false},
    {"PortZero", "0", false, "", 0, false},
    {"PortTooBig", "65536", false, "", 0, false},
    {"NotANumber", "http", false, "", 0, false},
    {"TrailingText", "8127x", false, "", 0, false},
    {"NoAddress", ":8127", false, "", 0, false},
    {"NoPort", "127.0.0.1:", false, "", 0, false},
    {"Ipv6Unclosed", "[::1:8127", false, "", 0, false},
};

class ServeAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServeAddress, Parses)
{
    const AddressCase& c = GetParam();
    std::string host;
    int port = 0;
    std::string why;
    ASSERT_EQ(ParseServeAddress(c.spec, host, port, why), c.ok) << why;
    if (!c.ok) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(IsLoopbackHost(host), c.bLoopback);
}

INSTANTIATE_TEST_SUITE_P(Table, ServeAddress, ::testing::ValuesIn(kAddresses),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });
