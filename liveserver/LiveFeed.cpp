// CLiveFeed: building the snapshots on the panel's thread and handing them over.
#include "liveserver/LiveFeed.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Points per trail chunk: a publish copies at most this many.
constexpr std::size_t kTrailChunkPoints = 256;

// The initial great-circle bearing from one position to the next (see simlink/Course.h).
double InitialBearingDeg(const LiveTrailPoint& from, const LiveTrailPoint& to)
{
    return ::InitialBearingDeg(from.latDeg, from.lonDeg, to.latDeg, to.lonDeg);
}

// The great-circle distance between two positions, metres (haversine, mean earth radius).
double DistanceM(const LiveTrailPoint& from, const LiveTrailPoint& to)
{
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    constexpr double kEarthRadiusM = 6371008.8;
    const double dLat = (to.latDeg - from.latDeg) * kRad;
    const double dLon = (to.lonDeg - from.lonDeg) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(from.latDeg * kRad) * std::cos(to.latDeg * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * kEarthRadiusM * std::asin(std::sqrt(std::min(a, 1.0)));
}

constexpr double kMpsPerKt = 1852.0 / 3600.0;
// The fastest ground speed the endpoints pass on (the replay format's range).
constexpr double kMaxGroundKt = 2000.0;

}  // namespace

LiveTrailPoint LiveFlightBreak()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
}

bool IsLiveFlightBreak(const LiveTrailPoint& point)
{
    return std::isnan(point.latDeg);
}

std::size_t LiveTrail::Size() const
{
    std::size_t n = open ? open->size() : 0;
    if (sealed)
        for (const auto& chunk : *sealed)
            n += chunk->size();
    return n;
}

std::vector<LiveTrailPoint> LiveTrail::Points() const
{
    std::vector<LiveTrailPoint> points;
    points.reserve(Size());
    if (sealed)
        for (const auto& chunk : *sealed)
            points.insert(points.end(), chunk->begin(), chunk->end());
    if (open)
        points.insert(points.end(), open->begin(), open->end());
    return points;
}

CLiveFeed::CLiveFeed()
    : m_path(std::make_shared<const std::vector<PositionFix>>())
    , m_trailSealedShared(std::make_shared<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>>())
    , m_trailOpenShared(std::make_shared<const LiveTrail::Chunk>())
{
    auto first = std::make_shared<LiveSnapshot>();
    first->path = m_path;
    first->trail.sealed = m_trailSealedShared;
    first->trail.open = m_trailOpenShared;
    first->traffic = m_traffic.Picture();
    m_latest.store(std::move(first));
}

CLiveFeed::~CLiveFeed() = default;

void CLiveFeed::OnBlock(std::int64_t msSinceRequest)
{
    const std::int64_t nowMs = ActiveClock().NowMs();
    std::int64_t requestClockMs = nowMs - msSinceRequest;
    SimBlockTapRequestMs(requestClockMs);
    SimBlockState state;
    state.flight = m_sessionFlight == 0 ? 1 : m_sessionFlight;
    SimBlockTapState(state);
    // The same values again (the simulator sent nothing newer): nothing new to publish, and
    // their age goes on counting from when they were taken.
    if (state.bRepeat && m_seq > 0)
        return;
    const std::int64_t takenMs = requestClockMs + msSinceRequest;
    m_bBlockPending = true;
    m_pendingMs = msSinceRequest;
    m_pendingArrivalMs = std::min(takenMs, nowMs);
    m_bPendingPaused = state.bPaused;
    m_pendingFlight = state.flight;
    // The wall clock now, less how long ago on the panel's clock the values were taken.
    m_pendingUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() -
                     (nowMs - takenMs);
}

void CLiveFeed::OnTraffic(const TrafficReport& report)
{
    // The cap keeps the aircraft nearest the user's last known position.
    const double none = std::numeric_limits<double>::quiet_NaN();
    m_traffic.Update(report, m_bHaveLast ? m_last.latDeg : none, m_bHaveLast ? m_last.lonDeg : none);
}

void CLiveFeed::OnPanelView(const PanelTapView& view)
{
    if (m_bBlockPending && view.bPolled) {
        m_bBlockPending = false;
        ++m_seq;
        m_blockMs = m_pendingMs;
        m_blockUtcMs = m_pendingUtcMs;
        m_blockArrivalMs = m_pendingArrivalMs;
        m_bPaused = m_bPendingPaused;
        const bool bNewFlight = m_flight == 0 || m_pendingFlight != m_sessionFlight;
        m_sessionFlight = m_pendingFlight;
        if (view.bHasData)
            FollowBlock(view.block, bNewFlight);
    }
    Publish(view);
}

void CLiveFeed::FollowBlock(const SimDataBlock& block, bool bNewFlight)
{
    const LiveTrailPoint point{block.latitude, block.longitude};
    const std::int64_t takenMs = m_blockArrivalMs;
    const double dtSec = static_cast<double>(takenMs - m_lastTakenMs) / 1000.0;
    const double distanceM = m_bHaveLast ? DistanceM(m_last, point) : 0.0;
    if (!bNewFlight && m_bHaveLast && distanceM > kJumpMinM
        && distanceM > kJumpSpeedFactor * kMaxGroundKt * kMpsPerKt * std::max(dtSec, 0.0))
        bNewFlight = true;  // a reset, a reload or a replay elsewhere: no aircraft flew that
    if (bNewFlight) {
        if (m_flight > 0 && m_bHaveLast)
            AppendFlightBreak();
        ++m_flight;
        m_bHaveLast = false;
        m_climb.clear();
        m_trackDeg = std::numeric_limits<double>::quiet_NaN();
    }
    // A paused simulator repeats its frozen position: the trail, the course and the climb
    // stay as they were.
    if (m_bPaused && !bNewFlight && m_bHaveLast)
        return;

    AppendTrail(point.latDeg, point.lonDeg);
    // Under walking pace the positions' wander is no course (a parked aircraft, a taxi's stop);
    // two positions much closer than the speed says are no movement yet.
    const double expectedM = block.groundVelocity * kMpsPerKt * dtSec;
    if (m_bHaveLast && block.groundVelocity >= kTrackMinKt && dtSec > 0.0 && distanceM > 0.0
        && distanceM >= kTrackMinShare * expectedM)
        m_trackDeg = InitialBearingDeg(m_last, point);
    else
        m_trackDeg = std::numeric_limits<double>::quiet_NaN();
    m_bHaveLast = true;
    m_last = point;
    m_lastTakenMs = takenMs;

    m_climb.emplace_back(takenMs, block.altitude);
    while (m_climb.size() > 2 && takenMs - m_climb[1].first >= kClimbWindowMs)
        m_climb.erase(m_climb.begin());
    const std::int64_t spanMs = m_climb.back().first - m_climb.front().first;
    m_verticalSpeedFpm = m_climb.size() < 2 || spanMs <= 0
                             ? std::numeric_limits<double>::quiet_NaN()
                             : (m_climb.back().second - m_climb.front().second) * 60000.0 / static_cast<double>(spanMs);
}

void CLiveFeed::OnPathStarted()
{
    m_pathState = LiveSnapshot::PathState::Recording;
    m_path = std::make_shared<const std::vector<PositionFix>>();
    RepublishPath();
}

void CLiveFeed::OnPathPoint(const PositionFix& fix)
{
    // Points come about once a nautical mile: copying the list for each keeps every published
    // list immutable at little cost.
    auto points = std::make_shared<std::vector<PositionFix>>(*m_path);
    points->push_back(fix);
    m_path = std::move(points);
    RepublishPath();
}

void CLiveFeed::OnPathFinished()
{
    m_pathState = LiveSnapshot::PathState::Finished;
    RepublishPath();
}

void CLiveFeed::RepublishPath()
{
    auto snapshot = std::make_shared<LiveSnapshot>(*Latest());
    snapshot->pathState = m_pathState;
    snapshot->path = m_path;
    m_latest.store(std::move(snapshot), std::memory_order_release);
    Nudge();
}

std::shared_ptr<const LiveSnapshot> CLiveFeed::Latest() const
{
    return m_latest.load(std::memory_order_acquire);
}

void CLiveFeed::Nudge() const
{
    m_version.fetch_add(1, std::memory_order_release);
    m_version.notify_all();
}

void CLiveFeed::Publish(const PanelTapView& view)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->seq = m_seq;
    snapshot->bValid = view.bHasData;
    snapshot->blockMs = m_blockMs;
    snapshot->blockUtcMs = m_blockUtcMs;
    snapshot->blockArrivalMs = m_blockArrivalMs;
    snapshot->trackDeg = m_trackDeg;
    snapshot->verticalSpeedFpm = m_verticalSpeedFpm;
    snapshot->flight = m_flight;
    const std::int64_t tickMs = ActiveClock().NowMs();
    snapshot->tickMs = tickMs;
    snapshot->tickUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The data's age on the panel's clock, as of this tick.
    bool bNotify = false;
    if (m_seq > 0) {
        snapshot->ageMs = tickMs - m_blockArrivalMs;
        snapshot->bStale = snapshot->ageMs >= kStaleMs;
        const bool bLive = view.bHasData;
        snapshot->bPaused = m_bPaused && bLive && !snapshot->bStale;
        if (bLive != m_bLastLive || snapshot->bStale != m_bLastStale || snapshot->bPaused != m_bLastPaused) {
            ++m_statusChanges;
            bNotify = true;
        }
        m_bLastLive = bLive;
        m_bLastStale = snapshot->bStale;
        m_bLastPaused = snapshot->bPaused;
    }
    snapshot->statusChanges = m_statusChanges;
    snapshot->block = view.block;
    snapshot->sample = view.sample;
    snapshot->position.assign(view.position);
    snapshot->status.assign(view.status);
    snapshot->bTracking = view.bTracking;
    snapshot->tiltDeg = view.tiltDeg;
    snapshot->rangeM = view.rangeM;
    snapshot->bTiltReleased = view.bTiltReleased;
    snapshot->bRangeReleased = view.bRangeReleased;
    snapshot->pathState = m_pathState;
    snapshot->path = m_path;
    if (!m_trailOpenShared)
        m_trailOpenShared = std::make_shared<const LiveTrail::Chunk>(m_trailOpen);
    snapshot->trail.sealed = m_trailSealedShared;
    snapshot->trail.open = m_trailOpenShared;
    m_traffic.Expire(tickMs);
    snapshot->traffic = m_traffic.Picture();
    const bool bTrafficChanged = snapshot->traffic->changes != m_notifiedTraffic;
    m_notifiedTraffic = snapshot->traffic->changes;
    m_latest.store(std::move(snapshot), std::memory_order_release);
    // Waiters (the event streams) care only for new blocks and changes of the data's state;
    // waking them on every tick would cost the tick a wake-up per stream. The others read the
    // latest snapshot when asked.
    if (m_seq != m_notifiedSeq || bNotify || bTrafficChanged) {
        m_notifiedSeq = m_seq;
        Nudge();
    }
}

void CLiveFeed::AppendTrail(double latDeg, double lonDeg)
{
    if (m_trailBlocks++ % m_trailStride != 0)
        return;
    m_trailOpen.push_back({latDeg, lonDeg});
    m_trailOpenShared.reset();  // copied again at the next publish
    if (m_trailOpen.size() == kTrailChunkPoints)
        SealTrailChunk();

    if (m_trailSealed.size() * kTrailChunkPoints + m_trailOpen.size() < kTrailCap)
        return;
    // Full: keep every other point and take every other block from now on.
    std::vector<LiveTrailPoint> all;
    all.reserve(kTrailCap);
    for (const auto& chunk : m_trailSealed)
        all.insert(all.end(), chunk->begin(), chunk->end());
    all.insert(all.end(), m_trailOpen.begin(), m_trailOpen.end());
    m_trailSealed.clear();
    m_trailOpen.clear();
    // Every break between flights stays, and each flight keeps its first point.
    std::size_t inFlight = 0;
    for (const LiveTrailPoint& point : all) {
        const bool bBreak = IsLiveFlightBreak(point);
        if (bBreak)
            inFlight = 0;
        else if (inFlight++ % 2 != 0)
            continue;
        m_trailOpen.push_back(point);
        if (m_trailOpen.size() == kTrailChunkPoints)
            SealTrailChunk();
    }
    m_trailSealedShared = std::make_shared<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>>(m_trailSealed);
    m_trailStride *= 2;
    m_trailBlocks = 1;
}

void CLiveFeed::AppendFlightBreak()
{
    m_trailOpen.push_back(LiveFlightBreak());
    m_trailOpenShared.reset();
    if (m_trailOpen.size() == kTrailChunkPoints)
        SealTrailChunk();
    // The next flight's first point is taken whatever the stride.
    m_trailBlocks = 0;
}

void CLiveFeed::SealTrailChunk()
{
    m_trailSealed.push_back(std::make_shared<const LiveTrail::Chunk>(std::move(m_trailOpen)));
    m_trailOpen.clear();
    m_trailSealedShared = std::make_shared<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>>(m_trailSealed);
}
