// Tests of CTrafficList: which records are shown, callsigns made safe, ids merged, speed worked
// out from positions, the 10 s age limit and the 256 cap.
#include "traffic/TrafficList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TrafficRecord Aircraft(std::int64_t id, double latDeg, double lonDeg, double altFt = 5000.0)
{
    TrafficRecord r;
    r.id = id;
    r.callsign = "VTL" + std::to_string(id);
    r.latDeg = latDeg;
    r.lonDeg = lonDeg;
    r.altFt = altFt;
    r.headingDeg = 90.0;
    r.bValid = true;
    return r;
}

TrafficReport Report(std::int64_t takenMs, std::vector<TrafficRecord> aircraft)
{
    return TrafficReport{takenMs, std::move(aircraft)};
}

const TrafficAircraft* Find(const TrafficPicture& picture, std::int64_t id)
{
    for (const TrafficAircraft& a : picture.aircraft)
        if (a.id == id)
            return &a;
    return nullptr;
}

struct DropCase {
    const char* name;
    TrafficRecord record;
};

class TrafficDropTable : public ::testing::TestWithParam<DropCase> {};

TEST_P(TrafficDropTable, IsNeverShown)
{
    CTrafficList list;
    list.Update(Report(1000, {Aircraft(1, 37.6, -122.4), GetParam().record}), 37.6, -122.4);
    const auto picture = list.Picture();
    ASSERT_EQ(picture->aircraft.size(), 1u) << "only the good aircraft stays";
    EXPECT_EQ(picture->aircraft[0].id, 1);
}

TrafficRecord With(TrafficRecord r, void (*change)(TrafficRecord&))
{
    change(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, TrafficDropTable,
    ::testing::Values(
        DropCase{"SlotNotInUse", With(Aircraft(2, 37.7, -122.4), [](TrafficRecord& r) { r.bValid = false; })},
        DropCase{"LeftSlotId", With(Aircraft(2, 37.7, -122.4), [](TrafficRecord& r) { r.id = -1; })},
        DropCase{"NotPlacedYet", Aircraft(2, 0.0, 0.0, 0.0)},
        DropCase{"LatitudeOutOfRange", Aircraft(2, 90.5, -122.4)},
        DropCase{"LongitudeOutOfRange", Aircraft(2, 37.7, -180.01)},
        DropCase{"AltitudeOutOfRange", Aircraft(2, 37.7, -122.4, 150000.0)},
        DropCase{"NaNLatitude", Aircraft(2, std::nan(""), -122.4)},
        DropCase{"InfiniteAltitude", Aircraft(2, 37.7, -122.4, INFINITY)},
        DropCase{"NaNHeading", With(Aircraft(2, 37.7, -122.4), [](TrafficRecord& r) { r.headingDeg = NAN; })}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(TrafficList, OnlyExactlyZeroZeroZeroIsNotPlacedYet)
{
    const TrafficRecord placed[] = {Aircraft(7, 0.0, 0.0, 3500.0), Aircraft(8, 0.0, -122.4, 0.0),
                                    Aircraft(9, 37.6, 0.0, 0.0)};
    for (const TrafficRecord& r : placed) {
        CTrafficList list;
        list.Update(Report(0, {r}), NAN, NAN);
        EXPECT_EQ(list.Size(), 1u) << r.latDeg << ", " << r.lonDeg << ", " << r.altFt << " ft";
    }
}

struct CallsignCase {
    const char* name;
    std::string raw;
    std::string shown;
};

class CallsignTable : public ::testing::TestWithParam<CallsignCase> {};

TEST_P(CallsignTable, IsShownAsValidShortText)
{
    CTrafficList list;
    TrafficRecord r = Aircraft(1, 37.6, -122.4);
    r.callsign = GetParam().raw;
    list.Update(Report(0, {r}), NAN, NAN);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Picture()->aircraft[0].callsign, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Callsigns, CallsignTable,
    ::testing::Values(
        // Markup is left to each format's escaper.
        CallsignCase{"Markup", "<b>&\"x'", "<b>&\"x'"},
        CallsignCase{"BadUtf8", "AB\xC3(\xFF", "AB\xEF\xBF\xBD(\xEF\xBF\xBD"},
        CallsignCase{"ControlCharacters", "A\nB\x01", "A\xEF\xBF\xBD" "B\xEF\xBF\xBD"},
        CallsignCase{"CutToTheCap", std::string(40, 'K'), std::string(CTrafficList::kMaxCallsignBytes, 'K')},
        // 22 ASCII bytes and a two-byte letter: 24 bytes, kept whole.
        CallsignCase{"TwoByteLetterEndingAtTheCap", std::string(22, 'K') + "\xC3\xA9", std::string(22, 'K') + "\xC3\xA9"},
        // 23 ASCII bytes, then a two-byte letter that would end past the cap: left out whole.
        CallsignCase{"CutAtACharacterBoundary", std::string(23, 'K') + "\xC3\xA9", std::string(23, 'K')}),
    [](const ::testing::TestParamInfo<CallsignCase>& info) { return std::string(info.param.name); });

TEST(TrafficList, DuplicateIdsAreOneAircraftAndTheLastRecordWins)
{
    CTrafficList list;
    TrafficRecord first = Aircraft(5, 37.60, -122.40);
    TrafficRecord again = Aircraft(5, 37.61, -122.40);
    again.callsign = "SAME";
    list.Update(Report(0, {first, Aircraft(6, 37.5, -122.3), again}), NAN, NAN);
    const auto picture = list.Picture();
    ASSERT_EQ(picture->aircraft.size(), 2u);
    const TrafficAircraft* a = Find(*picture, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->callsign, "SAME");
    EXPECT_DOUBLE_EQ(a->latDeg, 37.61);
}

TEST(TrafficList, GroundSpeedComesFromTheLastTwoPositionsWhereTheSimulatorGivesNone)
{
    CTrafficList list;
    TrafficRecord r = Aircraft(1, 37.0, -122.0);
    r.airspeedKt = 250.0;
    list.Update(Report(0, {r}), NAN, NAN);
    EXPECT_DOUBLE_EQ(Find(*list.Picture(), 1)->groundSpeedKt, 250.0) << "one position: the airspeed stands in";

    // One minute of latitude northwards in 30 s: 1 NM in 30 s is 120 kt.
    r.latDeg += 1.0 / 60.0;
    list.Update(Report(30000, {r}), NAN, NAN);
    EXPECT_NEAR(Find(*list.Picture(), 1)->groundSpeedKt, 120.0, 0.5);
    // The same place reported again soon after: the speed of the last move stands.
    list.Update(Report(30500, {r}), NAN, NAN);
    EXPECT_NEAR(Find(*list.Picture(), 1)->groundSpeedKt, 120.0, 0.5);
    EXPECT_EQ(Find(*list.Picture(), 1)->trail->size(), 2u);

    // A simulator's own ground speed wins.
    r.latDeg += 1.0 / 60.0;
    r.groundSpeedKt = 333.0;
    list.Update(Report(31000, {r}), NAN, NAN);
    EXPECT_DOUBLE_EQ(Find(*list.Picture(), 1)->groundSpeedKt, 333.0);
}

TEST(TrafficList, AnAircraftNotPlacedForTenSecondsLeaves)
{
    CTrafficList list;
    list.Update(Report(1000, {Aircraft(1, 37.6, -122.4), Aircraft(2, 37.7, -122.4)}), NAN, NAN);
    // Only aircraft 2 goes on being reported.
    list.Update(Report(6000, {Aircraft(2, 37.71, -122.4)}), NAN, NAN);
    list.Expire(1000 + CTrafficList::kGoneMs - 1);
    EXPECT_NE(Find(*list.Picture(), 1), nullptr) << "still there just before 10 s";
    const std::uint64_t before = list.Picture()->changes;
    list.Expire(1000 + CTrafficList::kGoneMs);
    EXPECT_EQ(Find(*list.Picture(), 1), nullptr);
    EXPECT_NE(Find(*list.Picture(), 2), nullptr);
    EXPECT_GT(list.Picture()->changes, before) << "leaving is a change of the list";
    // A report ages the list as Expire does: aircraft 2, placed at 6 s, stays in the report
    // 9.999 s later and is gone from the one 10 s later.
    list.Update(Report(6000 + 9999, {Aircraft(3, 37.8, -122.4)}), NAN, NAN);
    EXPECT_NE(Find(*list.Picture(), 2), nullptr);
    list.Update(Report(6000 + 10000, {Aircraft(3, 37.8, -122.4)}), NAN, NAN);
    EXPECT_EQ(Find(*list.Picture(), 2), nullptr);
    // And with no reports at all, the rest leaves too.
    list.Expire(16000 + CTrafficList::kGoneMs);
    EXPECT_TRUE(list.Picture()->aircraft.empty());
}

TEST(TrafficList, TheNearest256AircraftAreKept)
{
    // At the cap and one over: 256 all stay; of 257, the farthest goes, or without the user's
    // position the report's last.
    for (const bool bOwnKnown : {true, false}) {
        for (const int count : {256, 257}) {
            CTrafficList list;
            std::vector<TrafficRecord> near;
            for (int i = count - 1; i >= 0; --i)
                near.push_back(Aircraft(i, 47.0 + 0.001 * i, 8.0));
            list.Update(Report(0, near), bOwnKnown ? 47.0 : NAN, 8.0);
            ASSERT_EQ(list.Size(), 256u) << count;
            if (count == 257) {
                EXPECT_EQ(Find(*list.Picture(), bOwnKnown ? 256 : 0), nullptr) << (bOwnKnown ? "nearest" : "in order");
            }
        }
    }

    CTrafficList list;
    std::vector<TrafficRecord> many;
    // Ids 0..299, each a little farther north of the user's aircraft than the one before, sent
    // farthest first.
    for (int i = 299; i >= 0; --i)
        many.push_back(Aircraft(i, 47.0 + 0.001 * i, 8.0));
    list.Update(Report(0, many), 47.0, 8.0);
    const auto picture = list.Picture();
    ASSERT_EQ(picture->aircraft.size(), CTrafficList::kMaxAircraft);
    for (const TrafficAircraft& a : picture->aircraft)
        EXPECT_LT(a.id, 256) << "a far aircraft was kept over a near one";
    // The picture published before stays as it was.
    list.Update(Report(100, {Aircraft(1000, 47.0, 8.0)}), 47.0, 8.0);
    EXPECT_EQ(picture->aircraft.size(), CTrafficList::kMaxAircraft);
    EXPECT_NE(Find(*list.Picture(), 1000), nullptr) << "the newcomer at the user's position is nearest";
}

}  // namespace
