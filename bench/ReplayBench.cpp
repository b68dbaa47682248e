// Recorded-flight files for bench/run.sh, and the replay's open measured on them.
//
//   vantrel_bench_replay write PATH ROWS   writes a dated recording of ROWS rows, a row every
//                                          100 ms
//   vantrel_bench_replay open PATH         opens the replay endpoint on PATH and takes its first
//                                          transmission, 5 times; prints the median:
//                                          open_ms=X file_mb=Y
#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SimEndpoint.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Write(const char* path, long long rows)
{
    std::FILE* pFile = std::fopen(path, "wb");
    if (pFile == nullptr) {
        std::perror(path);
        return 1;
    }
    std::setvbuf(pFile, nullptr, _IOFBF, 1 << 20);
    std::fprintf(pFile, "%s2026-12-21T12:00:00.000Z\n%s\n", kStartUtcPrefix, kReplayHeader);
    // An hour's circle of distinct rows (about 50 bytes each, as a hand-made or exported file
    // has), repeated; only the time column is written anew for each row.
    constexpr int kPattern = 36000;
    std::vector<std::string> values(kPattern);
    for (int k = 0; k < kPattern; ++k) {
        char text[160];
        std::snprintf(text, sizeof text, ",%.1f,%.6f,%.6f,%.1f,12.3,%.2f\n", 3000.0 + k / 97.0,
                      47.5 + k / 1e6 / 3.0, -122.25 - k / 1e6 / 7.0, std::fmod(k / 100.0, 360.0), 120.0 + k / 1e4 / 3.0);
        values[static_cast<std::size_t>(k)] = text;
    }
    for (long long i = 0; i < rows; ++i) {
        char time[32];
        const int n = std::snprintf(time, sizeof time, "%lld.%lld", i / 10, i % 10);
        std::fwrite(time, 1, static_cast<std::size_t>(n), pFile);
        const std::string& rest = values[static_cast<std::size_t>(i % kPattern)];
        std::fwrite(rest.data(), 1, rest.size(), pFile);
    }
    return std::fclose(pFile) == 0 ? 0 : 1;
}

int Open(const char* path)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<SimEndpoint> endpoint = MakeReplayEndpoint(path);
        std::string why;
        if (!endpoint->Open(0, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        endpoint->Advance(0);
        SimValues values;
        if (endpoint->Transmit(0, 0, values) != SimEndpoint::Frame::Values) {
            std::fprintf(stderr, "%s: no first row\n", path);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::error_code ec;
    const double mb = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    std::printf("open_ms=%.3f file_mb=%.1f\n", times[times.size() / 2], mb);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 4)
        return Write(argv[2], std::atoll(argv[3]));
    if (command == "open" && argc == 3)
        return Open(argv[2]);
    std::fprintf(stderr, "usage: vantrel_bench_replay write PATH ROWS | open PATH\n");
    return 2;
}
