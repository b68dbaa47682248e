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

}  // namespace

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
    m_latest.store(std::move(first));
}

CLiveFeed::~CLiveFeed() = default;

void CLiveFeed::OnBlock(std::int64_t msSinceRequest)
{
    const std::int64_t nowMs = ActiveClock().NowMs();
    std::int64_t requestClockMs = nowMs - msSinceRequest;
    SimBlockTapRequestMs(requestClockMs);
    m_bBlockPending = true;
    m_pendingMs = msSinceRequest;
    m_pendingArrivalMs = nowMs;
    // The wall clock now, less how long ago on the panel's clock the values were taken.
    m_pendingUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() -
                     (nowMs - (requestClockMs + msSinceRequest));
}

void CLiveFeed::OnPanelView(const PanelTapView& view)
{
    if (m_bBlockPending && view.bPolled) {
        m_bBlockPending = false;
        ++m_seq;
        m_blockMs = m_pendingMs;
        m_blockUtcMs = m_pendingUtcMs;
        m_blockArrivalMs = m_pendingArrivalMs;
        if (view.bHasData) {
            AppendTrail(view.block.latitude, view.block.longitude);
            UpdateTrack(view.block);
        }
    }
    Publish(view);
}

void CLiveFeed::UpdateTrack(const SimDataBlock& block)
{
    const LiveTrailPoint point{block.latitude, block.longitude};
    if (m_nTrackPoints > 0 && point.latDeg == m_trackTo.latDeg && point.lonDeg == m_trackTo.lonDeg) {
        // The same position again: the course stays that of the last move.
    } else {
        m_trackFrom = m_trackTo;
        m_trackTo = point;
        m_nTrackPoints = std::min(m_nTrackPoints + 1, 2);
        if (m_nTrackPoints == 2)
            m_trackDeg = InitialBearingDeg(m_trackFrom, m_trackTo);
    }
    // Under walking pace the positions' wander is no course (a parked aircraft, a taxi's stop).
    if (!(block.groundVelocity >= kTrackMinKt) || m_nTrackPoints < 2)
        m_trackShownDeg = std::numeric_limits<double>::quiet_NaN();
    else
        m_trackShownDeg = m_trackDeg;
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
    snapshot->trackDeg = m_trackShownDeg;
    // The data's age on the panel's clock, as of this tick.
    bool bNotify = false;
    if (m_seq > 0) {
        snapshot->ageMs = ActiveClock().NowMs() - m_blockArrivalMs;
        snapshot->bStale = snapshot->ageMs >= kStaleMs;
        const bool bLive = view.bHasData;
        if (bLive != m_bLastLive || snapshot->bStale != m_bLastStale) {
            ++m_statusChanges;
            bNotify = true;
        }
        m_bLastLive = bLive;
        m_bLastStale = snapshot->bStale;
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
    m_latest.store(std::move(snapshot), std::memory_order_release);
    // Waiters (the event streams) care only for new blocks and changes of the data's state;
    // waking them on every tick would cost the tick a wake-up per stream. The others read the
    // latest snapshot when asked.
    if (m_seq != m_notifiedSeq || bNotify) {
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
    for (std::size_t i = 0; i < all.size(); i += 2) {
        m_trailOpen.push_back(all[i]);
        if (m_trailOpen.size() == kTrailChunkPoints)
            SealTrailChunk();
    }
    m_trailSealedShared = std::make_shared<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>>(m_trailSealed);
    m_trailStride *= 2;
    m_trailBlocks = 1;
}

void CLiveFeed::SealTrailChunk()
{
    m_trailSealed.push_back(std::make_shared<const LiveTrail::Chunk>(std::move(m_trailOpen)));
    m_trailOpen.clear();
    m_trailSealedShared = std::make_shared<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>>(m_trailSealed);
}
