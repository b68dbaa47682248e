// CLiveFeed: where the panel's thread and the live server's threads meet. The panel's tap
// (panel/PanelTap.h) and the session's block tap feed it on the panel's thread; each tick it
// publishes one immutable LiveSnapshot, and readers on any thread take the latest one. Nothing
// here knows about HTTP, and publishing never waits for a reader.
#pragma once

#include "panel/PanelTap.h"
#include "simlink/Course.h"
#include "simlink/Records.h"
#include "traffic/TrafficList.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct LiveTrailPoint {
    double latDeg;
    double lonDeg;
};
// Stands between the points of two flights in a trail (both coordinates NaN).
LiveTrailPoint LiveFlightBreak();
bool IsLiveFlightBreak(const LiveTrailPoint& point);

// The session's trail as a few shared, immutable chunks: publishing a longer trail copies only
// the chunk still being filled.
struct LiveTrail {
    using Chunk = std::vector<LiveTrailPoint>;
    std::shared_ptr<const std::vector<std::shared_ptr<const Chunk>>> sealed;
    std::shared_ptr<const Chunk> open;

    std::size_t Size() const;
    // Every point in order.
    std::vector<LiveTrailPoint> Points() const;
};

// One picture of the panel, never changed once published.
struct LiveSnapshot {
    enum class PathState { None, Recording, Finished };

    std::uint64_t seq = 0;  // data blocks published so far: 0 before the first
    bool bValid = false;    // the panel's last tick used a data block (else it shows zeros)
    std::int64_t blockMs = 0;     // the last block's time, milliseconds since its data request
    std::int64_t blockUtcMs = 0;  // the UTC moment of blockMs, milliseconds since 1970
    // When the last block's values were taken (a FlightGear packet's arrival), on the panel's
    // clock.
    std::int64_t blockArrivalMs = 0;
    // Milliseconds from when the last block's values were taken to this snapshot's tick; -1
    // before the first.
    std::int64_t ageMs = -1;
    // This snapshot's tick on the panel's clock, and its UTC moment (milliseconds since 1970).
    std::int64_t tickMs = 0;
    std::int64_t tickUtcMs = 0;
    bool bStale = false;  // a block came once, and none for CLiveFeed::kStaleMs since
    // The simulator says it is paused: its values are current but do not move. Only while the
    // data is valid and not stale.
    bool bPaused = false;
    // Which flight of the session the last block belongs to: 1 from the first block, one more
    // at each restart (the endpoint's new flight, or a jump no aircraft flies); 0 before.
    std::uint32_t flight = 0;
    // Counts the changes of what the page calls the data's state (valid, stale, paused) since
    // the first block: a stream that saw an older count owes its client a status event.
    std::uint64_t statusChanges = 0;
    // The true course over the ground, degrees from north, from the last two blocks of the
    // flight; NaN under kTrackMinKt, with one position, or when the two lie closer than
    // kTrackMinShare of what the ground speed covers between them (no real movement).
    double trackDeg = std::numeric_limits<double>::quiet_NaN();
    // Feet per minute from the flight's oldest block of the last kClimbWindowMs to its newest;
    // NaN with fewer than two.
    double verticalSpeedFpm = std::numeric_limits<double>::quiet_NaN();
    SimDataBlock block{};
    AircraftSample sample{};
    std::string position;
    std::string status;
    bool bTracking = false;
    float tiltDeg = 0.0f;
    float rangeM = 0.0f;
    bool bTiltReleased = false;
    bool bRangeReleased = false;
    PathState pathState = PathState::None;
    std::shared_ptr<const std::vector<PositionFix>> path;  // the recording's points; never null
    LiveTrail trail;
    // The aircraft around the user's; never null.
    std::shared_ptr<const TrafficPicture> traffic;
};

class CLiveFeed : public IPanelTap {
public:
    // How many trail points a snapshot holds at most; when full, every other point is dropped
    // and from then on only every second (fourth, ...) block adds one.
    static constexpr std::size_t kTrailCap = 20000;
    // No block for this long makes the data stale: the silence after which the FlightGear
    // endpoint, too, reports the simulator gone.
    static constexpr std::int64_t kStaleMs = 5000;
    // Below this ground speed the course between two positions is noise: no track.
    static constexpr double kTrackMinKt = kCourseMinKt;
    // Two positions give a course only when they lie at least this share of the distance the
    // ground speed covers between them apart (FlightGear's first positions stand nearly still
    // while it reports flying speed).
    static constexpr double kTrackMinShare = 0.5;
    // Two blocks further apart than this many times what the fastest aircraft we take (the
    // ground speed's range, 2000 kt) flies between them, and than kJumpMinM, are two flights.
    static constexpr double kJumpSpeedFactor = 2.0;
    static constexpr double kJumpMinM = 2000.0;
    // The vertical speed's window, as the page showed it before the server gave it.
    static constexpr std::int64_t kClimbWindowMs = 10000;

    // Publishes an empty snapshot (seq 0, no path, no trail).
    CLiveFeed();
    ~CLiveFeed() override;

    // The session's block tap: notes the block's time and when its values were taken on the
    // active clock (the panel's); the next panel view publishes it. Inside a block tap the
    // block's moment is that of its time on the clock (the values may have been taken before the
    // tap ran), and the session's state of it counts (a repeat is no new block; paused; its
    // flight); outside one, the moment of the call.
    void OnBlock(std::int64_t msSinceRequest);

    // The session's traffic tap: takes the endpoint's report into the list; the next panel view
    // publishes it.
    void OnTraffic(const TrafficReport& report);

    void OnPanelView(const PanelTapView& view) override;
    void OnPathStarted() override;
    void OnPathPoint(const PositionFix& fix) override;
    void OnPathFinished() override;

    // The latest snapshot; never null. Any thread.
    std::shared_ptr<const LiveSnapshot> Latest() const;
    // A number that changes with every new block published, every change of the traffic list,
    // every path change and every Nudge.
    std::uint32_t Version() const { return m_version.load(std::memory_order_acquire); }
    // Waits until Version() differs from seen; returns at once if it does already. Any thread.
    void WaitForChange(std::uint32_t seen) const { m_version.wait(seen, std::memory_order_acquire); }
    // Wakes every waiter without publishing (a heartbeat, or shutting down).
    void Nudge() const;

private:
    void Publish(const PanelTapView& view);
    // The latest snapshot again with the path as it now is (a command changed it between ticks).
    void RepublishPath();
    void AppendTrail(double latDeg, double lonDeg);
    // Puts a LiveFlightBreak() in the trail: the next point begins a new line.
    void AppendFlightBreak();
    // Takes the new block's position: starts a new flight on a jump, sets the track and the
    // vertical speed.
    void FollowBlock(const SimDataBlock& block, bool bNewFlight);
    void SealTrailChunk();

    std::atomic<std::shared_ptr<const LiveSnapshot>> m_latest;
    mutable std::atomic<std::uint32_t> m_version{0};

    // Kept and touched on the panel's thread only.
    std::uint64_t m_seq = 0;
    std::uint64_t m_notifiedSeq = 0;
    bool m_bBlockPending = false;
    std::int64_t m_pendingMs = 0;
    std::int64_t m_pendingUtcMs = 0;
    std::int64_t m_pendingArrivalMs = 0;
    bool m_bPendingPaused = false;
    std::uint32_t m_pendingFlight = 0;  // the session's flight count of the pending block
    std::uint32_t m_sessionFlight = 0;  // ... and of the last block published
    bool m_bPaused = false;             // the last block's
    std::uint32_t m_flight = 0;
    std::int64_t m_blockMs = 0;
    std::int64_t m_blockUtcMs = 0;
    std::int64_t m_blockArrivalMs = 0;
    // The data's state as last published, and how often it changed.
    bool m_bLastLive = false;
    bool m_bLastStale = false;
    bool m_bLastPaused = false;
    std::uint64_t m_statusChanges = 0;
    // The flight's last position and when it was taken, on the panel's clock.
    bool m_bHaveLast = false;
    LiveTrailPoint m_last{};
    std::int64_t m_lastTakenMs = 0;
    double m_trackDeg = std::numeric_limits<double>::quiet_NaN();
    // The flight's blocks of the last kClimbWindowMs: when taken, and altitude in feet.
    std::vector<std::pair<std::int64_t, double>> m_climb;
    double m_verticalSpeedFpm = std::numeric_limits<double>::quiet_NaN();
    LiveSnapshot::PathState m_pathState = LiveSnapshot::PathState::None;
    std::shared_ptr<const std::vector<PositionFix>> m_path;
    std::vector<std::shared_ptr<const LiveTrail::Chunk>> m_trailSealed;
    std::shared_ptr<const std::vector<std::shared_ptr<const LiveTrail::Chunk>>> m_trailSealedShared;
    LiveTrail::Chunk m_trailOpen;
    std::shared_ptr<const LiveTrail::Chunk> m_trailOpenShared;
    CTrafficList m_traffic;
    std::uint64_t m_notifiedTraffic = 0;
    std::uint64_t m_trailStride = 1;
    std::uint64_t m_trailBlocks = 0;
};
