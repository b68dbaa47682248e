// The feed and the texts rendered from it: the trail's bound, the data's age and state, the
// traffic's age, the track, the JSON spelling of numbers and strings, the address parser; and,
// with the feed driven by hand on a virtual clock, what the event stream carries of them.
#include "liveserver/LiveDocuments.h"
#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"

#include "LiveServerTestSupport.h"

#include "platform/system/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

// A block reaches the feed in two calls: OnBlock first, then the panel's view with its values.
// FeedTick makes the second call alone, and that is all that sets a tick apart from a block.
void FeedBlock(CLiveFeed& feed, double lat, double lon, double speedKt = 100.0)
{
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    view.block.latitude = lat;
    view.block.longitude = lon;
    view.block.groundVelocity = speedKt;
    feed.OnBlock(0);
    feed.OnPanelView(view);
}

// A tick of the panel without a new block; bHasData false as after the simulator quit.
void FeedTick(CLiveFeed& feed, bool bHasData = true)
{
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = bHasData;
    feed.OnPanelView(view);
}

// A field of a flat JSON object as text ("null", "true", "12", "\"...\"").
std::string Field(const std::string& json, const std::string& name)
{
    // The quotes and the colon are part of the key, so only a whole name matches. In
    // {"seq":7,"valid":true} the key for seq ends just before the 7, and the value runs to the
    // next comma. A string value that itself holds a comma or a closing brace would be cut there.
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    // A missing field gives a text that equals none of the values the tests expect.
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size();
    return json.substr(start, json.find_first_of(",}", start) - start);
}

}  // namespace

TEST(LiveFeed, TrailIsHalvedAtItsCapKeepsItsOrderAndEarlierSnapshotsStayAsTheyWere)
{
    CLiveFeed feed;
    FeedBlock(feed, 0.0, 0.0);
    // Held by its own pointer for the whole run: the checks at the end need this snapshot after
    // the feed has moved on by 99999 blocks.
    const std::shared_ptr<const LiveSnapshot> early = feed.Latest();
    constexpr int kBlocks = 100000;
    std::size_t largest = 0;
    // Starts at 1 because block 0 was fed above, so after pass i the feed has had i + 1 blocks.
    // The latitude is the block's number times 1e-4, which lets the checks below tell from a point
    // which block it came from.
    for (int i = 1; i < kBlocks; ++i) {
        FeedBlock(feed, i * 1e-4, 0.0);
        const std::size_t size = feed.Latest()->trail.Size();
        largest = std::max(largest, size);
        // The trail grows to one point short of the cap; the next block takes it not to the cap
        // but down to half of it.
        if (i + 1 == static_cast<int>(CLiveFeed::kTrailCap) - 1) {
            ASSERT_EQ(size, CLiveFeed::kTrailCap - 1) << "a point per block until the cap";
        } else if (i + 1 == static_cast<int>(CLiveFeed::kTrailCap)) {
            // The block that fills it: every other point stays, the first and this one among them.
            ASSERT_EQ(size, CLiveFeed::kTrailCap / 2);
            // Point k must be block 2k: point 3 is block 6, at 0.0006 degrees.
            const std::vector<LiveTrailPoint> halved = feed.Latest()->trail.Points();
            for (std::size_t k = 0; k < halved.size(); ++k)
                ASSERT_DOUBLE_EQ(halved[k].latDeg, static_cast<double>(2 * k) * 1e-4) << "point " << k;
        }
    }
    // The size was sampled after every block, so this covers the whole run and not just its end.
    EXPECT_LE(largest, CLiveFeed::kTrailCap) << "a snapshot held more than the cap";
    const std::shared_ptr<const LiveSnapshot> late = feed.Latest();
    EXPECT_EQ(late->seq, static_cast<std::uint64_t>(kBlocks));

    const std::vector<LiveTrailPoint> points = late->trail.Points();
    EXPECT_GE(points.size(), CLiveFeed::kTrailCap / 2);
    EXPECT_EQ(points.front().latDeg, 0.0);
    // The last block lies at 9.9999 degrees and the bound is 9.996, so the newest point kept may
    // lag the newest block by up to 38 blocks.
    EXPECT_GT(points.back().latDeg, (kBlocks - 40) * 1e-4) << "the newest blocks are missing";
    // Each block lay farther north than the one before, so a strict rise rules out swapped points
    // and repeated ones alike.
    for (std::size_t i = 1; i < points.size(); ++i)
        ASSERT_LT(points[i - 1].latDeg, points[i].latDeg) << "out of order at " << i;

    ASSERT_EQ(early->trail.Size(), 1u);
    EXPECT_EQ(early->seq, 1u);
}

TEST(LiveFeed, BeforeTheFirstBlockThereIsNoPosition)
{
    CLiveFeed feed;
    FeedTick(feed, false);
    // A plain reference does not keep the snapshot alive, so it is read only before the next call
    // to the feed.
    const LiveSnapshot& none = *feed.Latest();
    EXPECT_FALSE(LiveTrackAvailable(none));
    EXPECT_EQ(LivePositionJson(none),
              "{\"seq\":0,\"time_ms\":0,\"utc\":null,\"valid\":false,\"age_ms\":null,\"stale\":false,"
              "\"paused\":false,\"flight\":null,"
              "\"latitude_deg\":null,\"longitude_deg\":null,\"altitude_ft\":null,\"heading_deg\":null,"
              "\"track_deg\":null,\"vertical_speed_fpm\":null,\"ground_altitude_m\":null,\"ground_velocity_kt\":null,"
              "\"status\":\"\",\"position\":\"\"}");
    FeedBlock(feed, 0.0, 0.0);
    EXPECT_TRUE(LiveTrackAvailable(*feed.Latest())) << "0 N 0 E is a position once a block says so";
    EXPECT_EQ(Field(LivePositionJson(*feed.Latest()), "latitude_deg"), "0");
    EXPECT_NE(Field(LivePositionJson(*feed.Latest()), "utc"), "null");
    // A position once received is not enough: a tick without data takes the track away again.
    FeedTick(feed, false);
    EXPECT_FALSE(LiveTrackAvailable(*feed.Latest())) << "the panel shows zeros: no position to fly to";
}

TEST(LiveFeed, DataTurnsStaleAfterFiveSecondsOnThePanelsClockAndLiveWithTheNextBlock)
{
    VirtualClock clock(1000);
    // Installed before the feed is made and, by the order of destruction, removed after it, so the
    // feed lives entirely on the virtual clock and the ages below are exact.
    ScopedClock scoped(clock);
    CLiveFeed feed;
    // The number of the last status change this reader was told of. LiveStatusEventDue brings it
    // up to date when it answers true, which is why the same question asked twice gives true and
    // then false.
    std::uint64_t told = feed.Latest()->statusChanges;
    FeedBlock(feed, 47.5, -122.25);
    EXPECT_TRUE(LiveStatusEventDue(*feed.Latest(), told)) << "the first block brings the data";
    EXPECT_FALSE(LiveStatusEventDue(*feed.Latest(), told)) << "told once";

    // One move of the clock and what follows from it. The age is kept as text because it is
    // compared with the JSON's spelling.
    struct Step {
        const char* name;
        std::int64_t advanceMs;
        bool bBlock;
        bool bHasData;
        const char* ageMs;
        bool bStale;
        bool bStatusDue;
    };
    // The rows build on each other and cannot be reordered: the ages add up from the last block,
    // 1000 + 3999 = 4999 and one more makes 5000, the first stale value. BlockAgain sets the age
    // back to 0. SimulatorQuit is due for the loss of valid data alone, at an age of only 1000,
    // and QuitAndStale shows that age still counts without data.
    const Step steps[] = {
        {"TickAfterTheBlock", 1000, false, true, "1000", false, false},
        {"JustUnderFiveSeconds", 3999, false, true, "4999", false, false},
        {"FiveSeconds", 1, false, true, "5000", true, true},
        {"StillStale", 1000, false, true, "6000", true, false},
        {"BlockAgain", 500, true, true, "0", false, true},
        {"SimulatorQuit", 1000, false, false, "1000", false, true},
        {"QuitAndStale", 4000, false, false, "5000", true, true},
    };
    for (const Step& step : steps) {
        // Taken before the feed is touched, so the comparison below sees this step's change alone.
        const std::uint32_t version = feed.Version();
        clock.Advance(step.advanceMs);
        // The block moves 0.1 degrees north, about 11.1 km, 6.5 s after the first one. Twice 2000
        // kt's distance in that time is about 13.4 km, so it is no jump and the flight stays 1 in
        // the text expected below.
        if (step.bBlock)
            FeedBlock(feed, 47.6, -122.25);
        else
            FeedTick(feed, step.bHasData);
        const LiveSnapshot& s = *feed.Latest();
        const std::string json = LivePositionJson(s);
        EXPECT_EQ(Field(json, "age_ms"), step.ageMs) << step.name;
        EXPECT_EQ(Field(json, "stale"), step.bStale ? "true" : "false") << step.name;
        EXPECT_EQ(Field(json, "valid"), step.bHasData ? "true" : "false") << step.name;
        // Asked once per step, since the call itself changes told; a second call would answer
        // false.
        EXPECT_EQ(LiveStatusEventDue(s, told), step.bStatusDue) << step.name;
        // A waiting stream is woken for a new block or a status change, not for every tick.
        EXPECT_EQ(feed.Version() != version, step.bBlock || step.bStatusDue) << step.name;
        // Valid and stale are taken from the position's JSON, so the event and the document are
        // also held to agree with each other.
        EXPECT_EQ(LiveStatusEventText(s), "event: status\ndata: {\"seq\":" + std::to_string(s.seq) +
                                              ",\"valid\":" + Field(json, "valid") + ",\"age_ms\":" +
                                              step.ageMs + ",\"stale\":" + Field(json, "stale") +
                                              ",\"paused\":false,\"flight\":1}\n\n")
            << step.name;
    }
}

TEST(LiveFeed, TrackIsTheInitialBearingOfTwoPositionsThatMovedAsTheSpeedSays)
{
    // Two blocks, the time between them and the track they should give. The speed is the one both
    // blocks report, not one worked out from the positions.
    struct TrackCase {
        const char* name;
        LiveTrailPoint from;
        LiveTrailPoint to;
        double speedKt;
        std::int64_t intervalMs;
        double trackDeg;  // NaN: null
        std::uint32_t flight = 1;  // 2: the second block jumped, no aircraft flies that
    };
    // NaN stands for no track, as it does in the snapshot.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // 100 kt for 2 s is 102.9 m; a degree of latitude is 111.2 km.
    const double kMetreDeg = 1.0 / 111195.0;
    // The cases come in pairs around each limit. At 100 kt for 2 s half the distance is 51.4 m, so
    // 45 m gives no track and 60 m does. The two cases near five knots both move 11.1 m, more than
    // twice what either speed covers, so the speed alone decides. Across the antimeridian the
    // short way is 0.002 degrees east, and a plain difference of longitudes would point west.
    const TrackCase cases[] = {
        {"North", {47.5, -122.25}, {47.501, -122.25}, 100, 2000, 0.0},
        {"EastOnTheEquator", {0.0, 10.0}, {0.0, 10.001}, 100, 2000, 90.0},
        {"South", {47.5, -122.25}, {47.499, -122.25}, 100, 2000, 180.0},
        {"West", {0.0, 10.0}, {0.0, 9.999}, 100, 2000, 270.0},
        // Land's End to John o' Groats: 9 deg 7' 11" (the great circle, not the rhumb line).
        {"GreatCircle", {50.0664, -5.7147}, {58.6439, -3.0700}, 500, 3600000, 9.1197},
        {"AcrossTheAntimeridian", {10.0, 179.999}, {10.0, -179.999}, 100, 2000, 90.0},
        {"UnderFiveKnots", {47.5, -122.25}, {47.5001, -122.25}, 4.9, 2000, none},
        {"FiveKnots", {47.5, -122.25}, {47.5001, -122.25}, 5.0, 2000, 0.0},
        // FlightGear's first two packets: 0.1 m apart half a second apart, at flying speed.
        {"StandingAtFlyingSpeed", {37.6, -122.36}, {37.6 + 0.1 * kMetreDeg, -122.36}, 100, 500, none},
        {"SamePositionAtFlyingSpeed", {37.6, -122.36}, {37.6, -122.36}, 100, 2000, none},
        {"UnderHalfTheSpeedsDistance", {37.6, -122.36}, {37.6 + 45 * kMetreDeg, -122.36}, 100, 2000, none},
        {"OverHalfTheSpeedsDistance", {37.6, -122.36}, {37.6 + 60 * kMetreDeg, -122.36}, 100, 2000, 0.0},
        // A jump is more than 2 km and more than twice 2000 kt's distance (1029 m in 0.5 s,
        // 20578 m in 10 s).
        {"UnderTheJumpsLeastDistance", {47.5, -122.25}, {47.5 + 1900 * kMetreDeg, -122.25}, 100, 500, 0.0},
        {"OverTheJumpsLeastDistance", {47.5, -122.25}, {47.5 + 2100 * kMetreDeg, -122.25}, 100, 500, none, 2},
        {"UnderTwice2000Knots", {47.5, -122.25}, {47.5 + 20000 * kMetreDeg, -122.25}, 100, 10000, 0.0},
        {"OverTwice2000Knots", {47.5, -122.25}, {47.5 + 21000 * kMetreDeg, -122.25}, 100, 10000, none, 2},
    };
    for (const TrackCase& c : cases) {
        // A clock and a feed for each case: the flight counts from 1 and no earlier position can
        // supply a track.
        VirtualClock clock(1000);
        ScopedClock scoped(clock);
        CLiveFeed feed;
        FeedBlock(feed, c.from.latDeg, c.from.lonDeg, c.speedKt);
        EXPECT_EQ(Field(LivePositionJson(*feed.Latest()), "track_deg"), "null") << c.name << ": one position";
        // The clock moves between the two blocks, as this is the interval the distance is judged
        // against.
        clock.Advance(c.intervalMs);
        FeedBlock(feed, c.to.latDeg, c.to.lonDeg, c.speedKt);
        const double track = feed.Latest()->trackDeg;
        // NaN equals nothing, itself included, so a missing track needs a check of its own.
        if (std::isnan(c.trackDeg)) {
            EXPECT_TRUE(std::isnan(track)) << c.name << ": " << track;
            EXPECT_EQ(Field(LivePositionJson(*feed.Latest()), "track_deg"), "null") << c.name;
        } else {
            // North has to come out close to 0: a result just under 360 would be the same
            // direction but fail here.
            EXPECT_NEAR(track, c.trackDeg, 1e-3) << c.name;
        }
        // A jump costs the track and starts a flight; a track missing for low speed or a short
        // move leaves the flight at 1.
        EXPECT_EQ(feed.Latest()->flight, c.flight) << c.name;
    }
}

TEST(LiveFeed, EventStreamCarriesStatusEventsAndEscapedLineBreaksOnOneDataLine)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, why)) << why;
    server.Start();
    const int port = server.Port();

    // No block has come yet, and the position is served all the same, with its nulls.
    EXPECT_EQ(livetest::Request(port, "GET", "/position.json").body, LivePositionJson(*feed.Latest()));
    // The KML needs a position to show, so until the first block it is refused with a time to
    // retry; further down, after a block, the same request gives 200.
    const livetest::Reply none = livetest::Request(port, "GET", "/live.kml");
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(livetest::Header(none, "Retry-After"), "1");

    const int fd = livetest::Connect(port);
    ASSERT_GE(fd, 0);
    livetest::SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string stream;
    // The text so far is kept across calls, and the search runs over old and new bytes together,
    // so an event split between two reads is still found. As the whole stream is searched, each
    // text waited for must differ from those before it; the sequence number and the age see to
    // that.
    auto readUntil = [&](const std::string& text) {
        stream += livetest::ReadUntil(fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
            return (stream + more).find(text) != std::string::npos;
        });
        return stream.find(text) != std::string::npos;
    };
    // Waiting for this event makes sure the stream is running before the first block is fed.
    ASSERT_TRUE(readUntil("event: trail\n")) << stream;

    // A status line with both line breaks: raw, either would end the event's data line early.
    PanelTapView view;
    view.bPolled = view.bHasData = true;
    view.block.latitude = 47.5;
    view.status = "two\nlines\r\nhere";
    view.position = "a\rb";
    feed.OnBlock(0);
    feed.OnPanelView(view);
    // The clock stands still from the block to this call, so the age is 0 in both and the streamed
    // line can be compared byte for byte.
    const std::string position = LivePositionJson(*feed.Latest());
    EXPECT_NE(position.find("\"status\":\"two\\nlines\\r\\nhere\",\"position\":\"a\\rb\""), std::string::npos)
        << position;
    EXPECT_EQ(position.find_first_of("\r\n"), std::string::npos) << position;
    ASSERT_TRUE(readUntil("data: " + position + "\n\n")) << stream;
    EXPECT_EQ(livetest::Request(port, "GET", "/live.kml").status, 200);

    // Five seconds without a block: a status event, and again when the data comes back.
    clock.Advance(5000);
    // The same view without OnBlock is a mere tick: the sequence stays 1 while the age reaches
    // 5000.
    feed.OnPanelView(view);
    ASSERT_TRUE(readUntil("event: status\ndata: {\"seq\":1,\"valid\":true,\"age_ms\":5000,\"stale\":true,"
                          "\"paused\":false,\"flight\":1}\n\n"))
        << stream;
    clock.Advance(1000);
    // With OnBlock the unchanged view counts as a new block: sequence 2, age 0.
    feed.OnBlock(0);
    feed.OnPanelView(view);
    ASSERT_TRUE(readUntil("event: status\ndata: {\"seq\":2,\"valid\":true,\"age_ms\":0,\"stale\":false,"
                          "\"paused\":false,\"flight\":1}\n\n"))
        << stream;
    ::close(fd);
    server.Stop();
}

TEST(LiveFeed, TicksWithoutANewBlockKeepTheSequenceAndTheTrail)
{
    CLiveFeed feed;
    FeedBlock(feed, 1.0, 2.0);
    // The position is left unset here, and without OnBlock it must not become a point of the
    // trail.
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    feed.OnPanelView(view);
    EXPECT_EQ(feed.Latest()->seq, 1u);
    EXPECT_EQ(feed.Latest()->trail.Size(), 1u);
}

TEST(LiveFeed, TrafficNoLongerReportedLeavesWithTheTickTenSecondsOnAndWakesTheStreams)
{
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    CLiveFeed feed;
    TrafficRecord r;
    r.id = 7;
    r.callsign = "VTL7";
    r.latDeg = 47.6;
    r.lonDeg = -122.3;
    r.altFt = 3000.0;
    r.bValid = true;
    // The only report of this test; whatever changes later comes from the clock and the ticks.
    feed.OnTraffic(TrafficReport{clock.NowMs(), {r}});
    FeedTick(feed);
    ASSERT_EQ(feed.Latest()->traffic->aircraft.size(), 1u);

    // One millisecond short of the limit, which itself already counts as too old: at 9999 the
    // aircraft stays, at 10000 it goes.
    clock.Advance(9999);
    std::uint32_t version = feed.Version();
    FeedTick(feed);
    EXPECT_EQ(feed.Latest()->traffic->aircraft.size(), 1u) << "9.999 s without a report";
    EXPECT_EQ(feed.Version(), version) << "nothing changed";
    clock.Advance(1);
    // No block is ever fed here and the ticks are alike, so a new version can only come from the
    // traffic.
    version = feed.Version();
    FeedTick(feed);
    EXPECT_TRUE(feed.Latest()->traffic->aircraft.empty()) << "10 s without a report";
    EXPECT_NE(feed.Version(), version) << "the streams owe their clients a traffic event";
}

TEST(LiveFeed, AJumpNoAircraftFliesStartsANewFlightAndTheTrailKeepsTheBreakThroughHalving)
{
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    CLiveFeed feed;
    // 100 kt north, a block every 2 s, then 11 km away in the next 2 s (FlightGear reset
    // elsewhere without a silence), then on from there.
    const double kStepDeg = 0.000925;  // 102.9 m
    struct Block {
        double latDeg;
        std::uint32_t flight;
        bool bTrack;
    };
    // The fourth block is 0.09815 degrees, about 10.9 km, from the third, where twice 2000 kt's
    // distance in 2 s is about 4.1 km. It starts flight 2 without a track, like the first block of
    // all, since a track needs two positions of one flight.
    const Block blocks[] = {
        {47.5, 1, false}, {47.5 + kStepDeg, 1, true}, {47.5 + 2 * kStepDeg, 1, true},
        {47.6, 2, false}, {47.6 + kStepDeg, 2, true},
    };
    for (const Block& b : blocks) {
        FeedBlock(feed, b.latDeg, -122.25);
        EXPECT_EQ(feed.Latest()->flight, b.flight) << b.latDeg;
        EXPECT_EQ(!std::isnan(feed.Latest()->trackDeg), b.bTrack) << b.latDeg;
        // Moved after each block, the last included, so the blocks fed further down also come 2 s
        // after the one before.
        clock.Advance(2000);
    }
    EXPECT_EQ(Field(LivePositionJson(*feed.Latest()), "flight"), "2");
    const std::string trail = LiveTrailJson(feed.Latest()->trail);
    // The break is spelled as a null between two points. The point before it is matched by its
    // longitude only, its latitude being a computed sum.
    EXPECT_NE(trail.find("-122.25],null,[47.6,-122.25]"), std::string::npos) << trail;

    // Halving the full trail keeps the break and the second flight's first point.
    for (std::size_t i = 0; feed.Latest()->trail.Size() + 1 < CLiveFeed::kTrailCap; ++i) {
        FeedBlock(feed, 47.6 + static_cast<double>(i + 2) * kStepDeg, -122.25);
        clock.Advance(2000);
    }
    // One step on from the newest block, so the filling block is no jump and adds no second break.
    FeedBlock(feed, feed.Latest()->block.latitude + kStepDeg, -122.25);
    const std::vector<LiveTrailPoint> points = feed.Latest()->trail.Points();
    ASSERT_LT(points.size(), CLiveFeed::kTrailCap);
    const auto breaks = std::count_if(points.begin(), points.end(), IsLiveFlightBreak);
    ASSERT_EQ(breaks, 1);
    // The break must still have points of the first flight before it and the second flight's first
    // point right after it; without either it would separate nothing.
    const auto at = std::find_if(points.begin(), points.end(), IsLiveFlightBreak) - points.begin();
    ASSERT_GT(at, 0);
    EXPECT_EQ(points[static_cast<std::size_t>(at) + 1].latDeg, 47.6);
}

TEST(LiveFeed, VerticalSpeedIsThatOfTheFlightsBlocksOfTheLastTenSeconds)
{
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    CLiveFeed feed;
    // Only the altitude changes from call to call. The speed comes back as the JSON spells it, so
    // "null" can be compared too.
    auto block = [&](double altitudeFt) {
        PanelTapView view;
        view.bPolled = view.bHasData = true;
        view.block.latitude = 47.5;
        view.block.longitude = -122.25;
        view.block.altitude = altitudeFt;
        feed.OnBlock(0);
        feed.OnPanelView(view);
        return Field(LivePositionJson(*feed.Latest()), "vertical_speed_fpm");
    };
    EXPECT_EQ(block(1000.0), "null") << "one block";
    clock.Advance(2000);
    // 10 ft in 2 s is 5 ft/s, times 60.
    EXPECT_EQ(block(1010.0), "300") << "from the second block on: 10 ft in 2 s";
    // A dip of the last two seconds does not turn a climb of the last ten into a descent.
    for (double alt : {1020.0, 1030.0, 1040.0, 1050.0}) {
        clock.Advance(2000);
        block(alt);
    }
    clock.Advance(2000);
    // 35 ft over 10 s is 3.5 ft/s, or 210 ft/min. The last two blocks alone would give -150, and
    // the whole flight, 45 ft in 12 s, would give 225. The block exactly 10 s old still counts.
    EXPECT_EQ(block(1045.0), "210") << "1045 - 1010 ft over 10 s";
    clock.Advance(2000);
    EXPECT_EQ(block(1070.0), "300") << "1070 - 1020 ft over 10 s";
}

TEST(LiveDocuments, JsonNumbersAndStringsReadBackWhateverTheLocale)
{
    // A locale with a decimal comma, where the C library would print "47,5".
    const char* const previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text the pointer refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // The same locale under its POSIX and its Windows name; the second is tried only where the
    // first is not installed.
    const bool bComma =
        std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;

    // Filled by hand, without a feed. The fields left alone, such as the flight and the vertical
    // speed, are expected as null.
    LiveSnapshot s;
    s.seq = 7;
    s.blockMs = 123456;
    s.blockUtcMs = 1798201296007;  // 2026-12-25T12:21:36.007Z
    s.block.latitude = 47.5;
    s.block.longitude = -0.1;
    s.block.altitude = 1e-7;
    // JSON has no spelling for NaN or infinity, so both this and the ground altitude below must be
    // written as null.
    s.block.heading = std::numeric_limits<double>::quiet_NaN();
    s.block.groundAltitude = std::numeric_limits<double>::infinity();
    s.block.groundVelocity = 120.25;
    s.bValid = true;
    s.ageMs = 1500;
    s.trackDeg = 271.5;
    s.status = "say \"hi\"\\ \x01\xC3\xA9\xFF\xEF\xBF\xBE";  // a bad byte, then U+FFFE
    s.position = "a\tb\nc\rd";
    // An EXPECT and not an ASSERT: a failure must still reach the line that puts the locale back.
    EXPECT_EQ(LivePositionJson(s),
              "{\"seq\":7,\"time_ms\":123456,\"utc\":\"2026-12-25T12:21:36.007Z\",\"valid\":true,"
              "\"age_ms\":1500,\"stale\":false,\"paused\":false,\"flight\":null,"
              "\"latitude_deg\":47.5,\"longitude_deg\":-0.1,\"altitude_ft\":1e-07,\"heading_deg\":null,"
              "\"track_deg\":271.5,\"vertical_speed_fpm\":null,\"ground_altitude_m\":null,\"ground_velocity_kt\":120.25,"
              "\"status\":\"say \\\"hi\\\"\\\\ \\u0001\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\",\"position\":\"a\\tb\\nc\\rd\"}");
    // Restored before the skip below, which leaves the test; the locale belongs to the whole
    // process and would otherwise stay for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    if (!bComma)
        GTEST_SKIP() << "no German locale (de_DE.UTF-8, German_Germany.1252) is installed: checked in the C locale only";
}

// For a spec that is refused, the host, port and loopback fields are fillers and are not compared.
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
    // A refusal must give its reason, and nothing else is checked then.
    if (!c.ok) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    // Asked of the parsed host, not of the spec: the brackets and the port are gone by now.
    EXPECT_EQ(IsLoopbackHost(host), c.bLoopback);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ServeAddress, ::testing::ValuesIn(kAddresses),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });
