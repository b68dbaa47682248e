// CTrafficList: checking, merging and ageing the endpoints' reports on the panel's thread.
#include "traffic/TrafficList.h"

#include "simlink/Utf8.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kMetresPerNm = 1852.0;
// The replay format's altitude range, which the user's aircraft keeps too.
constexpr double kMinAltFt = -2000.0;
constexpr double kMaxAltFt = 100000.0;
// A speed worked out from two positions above this is a jump (a slot reused), not flight.
constexpr double kMaxGroundSpeedKt = 2000.0;

bool Placed(const TrafficRecord& r)
{
    // The finite test has to come before the ranges: every comparison with NaN is false, so a NaN
    // latitude would slip through both range checks.
    if (!r.bValid || r.id < 0)
        return false;
    if (!std::isfinite(r.latDeg) || !std::isfinite(r.lonDeg) || !std::isfinite(r.altFt) || !std::isfinite(r.headingDeg))
        return false;
    if (r.latDeg < -90.0 || r.latDeg > 90.0 || r.lonDeg < -180.0 || r.lonDeg > 180.0)
        return false;
    if (r.altFt < kMinAltFt || r.altFt > kMaxAltFt)
        return false;
    // A simulator's aircraft not placed yet sits valid at exactly 0, 0, 0 ft.
    return !(r.latDeg == 0.0 && r.lonDeg == 0.0 && r.altFt == 0.0);
}

// Valid UTF-8 without control characters (which XML cannot carry), cut to at most maxBytes
// without splitting a character.
std::string CallsignText(const std::string& raw, std::size_t maxBytes)
{
    // Cleaning comes before cutting because a one-byte control character grows to the three bytes
    // of U+FFFD, so the length is only known afterwards.
    std::string text;
    for (char c : ValidUtf8(raw)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            text += "\xEF\xBF\xBD";  // U+FFFD
        else
            text += c;
    }
    if (text.size() <= maxBytes)
        return text;
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). With a
    // limit of 24 and a three-byte character at bytes 22 to 24, the cut moves from 24 to 22 and
    // the whole character goes.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

double Normalized(double deg)
{
    // fmod keeps the sign of its input, so -90 stays -90 and is lifted to 270, while 450 gives 90.
    double d = std::fmod(deg, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

}  // namespace

double TrafficDistanceM(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    const double dLat = (lat2Deg - lat1Deg) * kRad;
    const double dLon = (lon2Deg - lon1Deg) * kRad;
    // The haversine formula, which stays accurate for the short distances between nearby aircraft.
    // One degree of latitude comes to about 111,195 m.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1Deg * kRad) * std::cos(lat2Deg * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1 for points on opposite sides of the globe, where
    // asin would give NaN.
    return 2.0 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

double TrafficBearingDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    const double lat1 = lat1Deg * kRad;
    const double lat2 = lat2Deg * kRad;
    const double dLon = (lon2Deg - lon1Deg) * kRad;
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    // atan2 gives -180 to 180 degrees, hence the normalizing: a point due west on the equator
    // comes out as -90 and is returned as 270.
    return Normalized(std::atan2(y, x) / kRad);
}

// Starts with an empty picture so that Picture() has something to return before the first report.
CTrafficList::CTrafficList() : m_picture(std::make_shared<const TrafficPicture>()) {}

void CTrafficList::Update(const TrafficReport& report, double ownLatDeg, double ownLonDeg)
{
    // Maps an id to its position in m_aircraft. The positions hold during the merge because the
    // loop only appends; removal and reordering wait until after it.
    std::unordered_map<std::int64_t, std::size_t> index;
    index.reserve(m_aircraft.size() + report.aircraft.size());
    for (std::size_t i = 0; i < m_aircraft.size(); ++i)
        index.emplace(m_aircraft[i].id, i);

    for (const TrafficRecord& r : report.aircraft) {
        if (!Placed(r))
            continue;
        // For a new id the stored index is the current size, exactly where the push_back below
        // puts the aircraft; for a known id emplace leaves the entry alone.
        auto [it, bNew] = index.emplace(r.id, m_aircraft.size());
        if (bNew) {
            TrafficAircraft a;
            a.id = r.id;
            a.latDeg = r.latDeg;
            a.lonDeg = r.lonDeg;
            a.movedMs = report.takenMs;
            a.trailMs = report.takenMs;
            a.trail = std::make_shared<const std::vector<TrafficPoint>>(1, TrafficPoint{r.latDeg, r.lonDeg, r.altFt});
            m_aircraft.push_back(std::move(a));
        }
        // Taken only after the push_back, which may move the whole vector and leave an earlier
        // reference dangling.
        TrafficAircraft& a = m_aircraft[it->second];
        const bool bMoved = a.latDeg != r.latDeg || a.lonDeg != r.lonDeg;
        // Sources in order of preference: the reported ground speed, one worked out from movement,
        // zero when parked, the speed held from before, and last the airspeed.
        double speedKt = r.groundSpeedKt;
        if (bMoved) {
            // Counted from the last move, not the last report, since the same position may be
            // reported several times before it changes.
            const double seconds = static_cast<double>(report.takenMs - a.movedMs) / 1000.0;
            const double metres = TrafficDistanceM(a.latDeg, a.lonDeg, r.latDeg, r.lonDeg);
            // 1852 m in 10 s gives 360 kt. A second record of the same id in one report has no
            // time between, so the result is NaN, which fails the jump test and leaves the trail
            // alone.
            const double derivedKt = seconds > 0.0 ? metres / kMetresPerNm / (seconds / 3600.0) : NAN;
            if (derivedKt > kMaxGroundSpeedKt) {
                // Not one aircraft flying: its slot went to another. Start its trail again.
                a.trail = std::make_shared<const std::vector<TrafficPoint>>();
                a.groundSpeedKt = NAN;
            } else if (!std::isfinite(speedKt)) {
                speedKt = derivedKt;
            }
            // An emptied trail takes the new position at once; otherwise a point is added only
            // when the last is 3 s old or more.
            if (a.trail->empty() || report.takenMs - a.trailMs >= kTrailEveryMs) {
                // Builds a new vector instead of appending, because published pictures share the
                // old one and must not change.
                auto trail = std::make_shared<std::vector<TrafficPoint>>();
                trail->reserve(kTrailPoints);
                // Keeps the newest 19 points at most, leaving room for the one added below.
                const std::size_t keep = std::min(a.trail->size(), kTrailPoints - 1);
                trail->assign(a.trail->end() - static_cast<std::ptrdiff_t>(keep), a.trail->end());
                trail->push_back({r.latDeg, r.lonDeg, r.altFt});
                a.trail = std::move(trail);
                a.trailMs = report.takenMs;
            }
            a.movedMs = report.takenMs;
        } else if (!std::isfinite(speedKt) && report.takenMs - a.movedMs >= kGoneMs / 2) {
            // Placed in the same spot for a while: parked.
            speedKt = 0.0;
        }
        if (!std::isfinite(speedKt) && !bMoved)
            speedKt = a.groundSpeedKt;  // the last worked-out speed stands until it moves again
        if (!std::isfinite(speedKt))
            speedKt = r.airspeedKt;
        a.callsign = CallsignText(r.callsign, kMaxCallsignBytes);
        a.latDeg = r.latDeg;
        a.lonDeg = r.lonDeg;
        a.altFt = r.altFt;
        a.headingDeg = Normalized(r.headingDeg);
        // A negative speed counts as unknown too.
        a.groundSpeedKt = std::isfinite(speedKt) && speedKt >= 0.0 ? speedKt : NAN;
        a.updatedMs = report.takenMs;
    }

    if (m_aircraft.size() > kMaxAircraft) {
        if (std::isfinite(ownLatDeg) && std::isfinite(ownLonDeg)) {
            // Pairs compare by distance first and then by index, so of two equally distant
            // aircraft the one earlier in the list ranks nearer.
            std::vector<std::pair<double, std::size_t>> order;
            order.reserve(m_aircraft.size());
            for (std::size_t i = 0; i < m_aircraft.size(); ++i)
                order.emplace_back(TrafficDistanceM(ownLatDeg, ownLonDeg, m_aircraft[i].latDeg, m_aircraft[i].lonDeg), i);
            std::nth_element(order.begin(), order.begin() + kMaxAircraft, order.end());
            order.resize(kMaxAircraft);
            // nth_element leaves the nearest 256 in no useful order; sorting by index restores the
            // order in which they were first seen.
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            std::vector<TrafficAircraft> kept;
            kept.reserve(kMaxAircraft);
            for (const auto& entry : order)
                kept.push_back(std::move(m_aircraft[entry.second]));
            m_aircraft = std::move(kept);
        } else {
            // With no position to rank from, the end of the list goes, which holds the aircraft
            // first seen latest.
            m_aircraft.resize(kMaxAircraft);
        }
    }
    // A report changes the list even when nothing moved: the aircraft's ages do.
    ++m_changes;
    // Aircraft placed by this report have age 0 here, so only those it left out can go.
    std::erase_if(m_aircraft, [&](const TrafficAircraft& a) { return report.takenMs - a.updatedMs >= kGoneMs; });
    Republish(report.takenMs);
}

void CTrafficList::Expire(std::int64_t nowMs)
{
    const std::size_t before = m_aircraft.size();
    std::erase_if(m_aircraft, [&](const TrafficAircraft& a) { return nowMs - a.updatedMs >= kGoneMs; });
    // With nothing removed, the published picture and its change count stay as they are, so a
    // reader can tell there is nothing new.
    if (m_aircraft.size() == before)
        return;
    ++m_changes;
    Republish(nowMs);
}

void CTrafficList::Republish(std::int64_t nowMs)
{
    // Copies the list into a fresh picture and then swaps the pointer; a reader still holding the
    // previous picture keeps it intact. Trails are shared, not copied.
    auto picture = std::make_shared<TrafficPicture>();
    picture->changes = m_changes;
    picture->atMs = nowMs;
    picture->aircraft = m_aircraft;
    m_picture = std::move(picture);
}
