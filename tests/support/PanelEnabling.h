// The panel's enabling table: which of its switchable controls each state leaves enabled. The
// headless panel tests and the desktop tests check the same rows.
#pragma once

#include "res/Resource.h"

#include <cstddef>

namespace panelenabling {

// The controls whose enabling the commands change, in the order of a state's row.
inline constexpr int kSwitchable[] = {IDC_LOOP,        IDC_PRINT_POSITION, IDC_SAVE_PATH,    IDC_GET_FILE_PATH,
                                      IDC_TRACK_PATH,  IDC_TILT_SLIDER,    IDC_TILT_LABEL,   IDC_RANGE_SLIDER,
                                      IDC_RANGE_LABEL};
inline constexpr const char* kSwitchableNames[] = {"Loop",        "Print Position", "Save Path",
                                                   "Get File Path", "Track Path",   "tilt slider",
                                                   "tilt label",  "range slider",   "range label"};
inline constexpr std::size_t kSwitchableCount = sizeof kSwitchable / sizeof kSwitchable[0];

struct PanelState {
    const char* name;
    bool bLooping, bRecording, bTracking;
    bool enabled[kSwitchableCount];
};

inline constexpr PanelState kIdle{"Idle", false, false, false, {1, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr PanelState kPolling{"Polling", true, false, false, {1, 1, 1, 0, 1, 0, 0, 0, 0}};
inline constexpr PanelState kRecording{"Recording", true, true, false, {0, 1, 0, 1, 0, 0, 0, 0, 0}};
inline constexpr PanelState kTracking{"Tracking", true, false, true, {0, 1, 0, 0, 1, 1, 1, 1, 1}};

}  // namespace panelenabling
