// The recorded-flight file that the replay endpoint plays back: a CSV of timed samples of the
// six variables. Reading is kept apart from playing so the parser can be fed any text.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <string>
#include <string_view>
#include <vector>

// The one header line a recorded flight starts with (comment lines may come before it).
inline constexpr const char* kReplayHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt";

// One sample: seconds since the data request, and the six values in SimVar order.
struct ReplayRow {
    double timeS = 0;
    SimValues values;
};

// Parses a recorded flight. Lines end in LF, optionally CR LF; lines starting with '#' are
// comments wherever they stand; the header comes first, then at least one row of seven decimal
// numbers (blanks around a number are allowed), times non-negative and non-decreasing, every
// value finite and inside its column's range. On failure returns false, leaves rows empty and
// sets error to "NAME:LINE: why" (NAME as given, LINE counted from 1).
bool ParseReplayText(std::string_view text, const std::string& name, std::vector<ReplayRow>& rows,
                     std::string& error);

// Reads and parses the file at path; false with "PATH: why" when it cannot be read, otherwise as
// ParseReplayText.
bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>& rows, std::string& error);
