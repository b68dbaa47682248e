// The panel's tap: what the control panel hands, on its own thread, to one observer the program
// installs (the live server's feed). Plain types only; the panel knows nothing of who listens.
// The observer runs inside the tick, so it must return at once: it copies and never waits.
#pragma once

#include "simlink/Records.h"

#include <string_view>

// What the panel shows and holds at the end of one tick or command.
struct PanelTapView {
    bool bPolled = false;   // this tick polled the simulator
    bool bHasData = false;  // ... and the last message was a data block (else the sample is zeros)
    SimDataBlock block{};   // the last block received, as the simulator sent it
    AircraftSample sample{};
    std::string_view position;  // the position line's text; valid during the call only
    std::string_view status;    // the status line's text; valid during the call only
    bool bRecording = false;
    bool bTracking = false;
    float tiltDeg = 0.0f;
    float rangeM = 0.0f;
    bool bTiltReleased = false;   // the tilt slider was released at least once
    bool bRangeReleased = false;  // the range slider was released at least once
};

class IPanelTap {
public:
    virtual ~IPanelTap() = default;
    // The end of a tick, and the end of a command that changed what the panel holds.
    virtual void OnPanelView(const PanelTapView& view) = 0;
    // "Save Path": a new recording starts with no points.
    virtual void OnPathStarted() = 0;
    // A point was appended to the recording.
    virtual void OnPathPoint(const PositionFix& fix) = 0;
    // "Get File Path": the recording was written and is finished.
    virtual void OnPathFinished() = 0;
};

// Installs the observer every panel reports to from then on (null removes it). The caller keeps
// it alive until it is removed; install and remove while no panel ticks.
void SetPanelTap(IPanelTap* pTap);
// The installed observer, or null.
IPanelTap* PanelTap();
