// Fuzz target: the recorded-flight reader on arbitrary text. What it takes is ordered, finite and
// inside the columns' ranges, and written out again reads back the same; what it refuses leaves
// no rows and names the file.
#include "FuzzTarget.h"

#include "platform/simconnect/ReplayFile.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// In file order after the time: altitude, latitude, longitude, heading, ground altitude, speed.
constexpr double kLow[kSimVarCount] = {-2000, -90, -180, 0, -500, 0};
constexpr double kHigh[kSimVarCount] = {100000, 90, 180, 360, 10000, 2000};

}  // namespace

VANTREL_FUZZ_TARGET(replay_file)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ReplayRow> rows;
    std::string error;
    const bool ok = ParseReplayText(std::string_view(text), "fuzz.csv", rows, error);
    if (!ok) {
        VANTREL_FUZZ_CHECK(rows.empty(), "a refused file leaves no rows");
        VANTREL_FUZZ_CHECK(error.rfind("fuzz.csv:", 0) == 0, "the error names the file");
        return 0;
    }
    VANTREL_FUZZ_CHECK(!rows.empty(), "a taken file has rows");
    std::string again = std::string(kReplayHeader) + "\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ReplayRow& row = rows[r];
        VANTREL_FUZZ_CHECK(std::isfinite(row.timeS) && row.timeS >= 0, "times are finite and not negative");
        if (r > 0)
            VANTREL_FUZZ_CHECK(row.timeS >= rows[r - 1].timeS, "times do not go back");
        char line[256];
        int n = std::snprintf(line, sizeof line, "%.17g", row.timeS);
        again.append(line, static_cast<std::size_t>(n));
        for (int i = 0; i < kSimVarCount; ++i) {
            const double v = row.values.v[i];
            VANTREL_FUZZ_CHECK(std::isfinite(v) && v >= kLow[i] && v <= kHigh[i], "values are inside their ranges");
            n = std::snprintf(line, sizeof line, ",%.17g", v);
            again.append(line, static_cast<std::size_t>(n));
        }
        again += "\n";
    }
    std::vector<ReplayRow> reread;
    VANTREL_FUZZ_CHECK(ParseReplayText(again, "again.csv", reread, error), "the rows written out again are a file");
    VANTREL_FUZZ_CHECK(reread.size() == rows.size(), "with as many rows");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        VANTREL_FUZZ_CHECK(std::memcmp(&reread[r].timeS, &rows[r].timeS, sizeof(double)) == 0 &&
                               std::memcmp(reread[r].values.v, rows[r].values.v, sizeof rows[r].values.v) == 0,
                           "that read back the same");
    }
    return 0;
}
