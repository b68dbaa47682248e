// The soak's second process: reads the live-track file over and over while the panel patches it,
// checking every reading against the first complete one, and samples the panel's resident memory.
//
//   vantrel_soak_watch --pid PID --file PATH --seconds S [--warmup S] [--rss-slack-kb N]
//
// A reading passes when the file is 736 bytes, has the first reading's line count and the same
// bytes everywhere but the five moving fields and tilt and range, and those hold only digits,
// '-' and '.'. Memory is flat when the largest resident size after the warm-up exceeds the one
// at the end of the warm-up by at most the slack. Prints a summary; exits 1 on any failure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace {

constexpr std::size_t kTrackFileBytes = 736;

struct Field {
    std::size_t at;
    std::size_t width;
};
// The placemark's and camera's coordinates, the heading, tilt and range.
constexpr Field kFields[] = {{387, 10}, {398, 10}, {484, 10}, {521, 10}, {556, 3}, {583, 5}, {607, 8}};

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::size_t CountLines(const std::string& bytes)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n')
            ++n;
    return n;
}

bool InField(std::size_t i)
{
    for (const Field& f : kFields)
        if (i >= f.at && i < f.at + f.width)
            return true;
    return false;
}

// Why a reading differs from the first one; empty when it passes.
std::string Check(const std::string& bytes, const std::string& first)
{
    if (bytes.size() != kTrackFileBytes)
        return "size " + std::to_string(bytes.size());
    if (CountLines(bytes) != CountLines(first))
        return "line count " + std::to_string(CountLines(bytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (InField(i)) {
            const char c = bytes[i];
            if (!((c >= '0' && c <= '9') || c == '-' || c == '.'))
                return "byte " + std::to_string(i) + " of a field is '" + std::string(1, c) + "'";
        } else if (bytes[i] != first[i]) {
            return "fixed text changed at byte " + std::to_string(i);
        }
    }
    return std::string();
}

long ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

bool Alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    pid_t pid = 0;
    std::string path;
    double seconds = 60;
    double warmupS = -1;
    long slackKb = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--pid")
            pid = static_cast<pid_t>(std::atol(argv[i + 1]));
        else if (arg == "--file")
            path = argv[i + 1];
        else if (arg == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (arg == "--warmup")
            warmupS = std::atof(argv[i + 1]);
        else if (arg == "--rss-slack-kb")
            slackKb = std::atol(argv[i + 1]);
    }
    if (pid <= 0 || path.empty()) {
        std::fprintf(stderr, "usage: vantrel_soak_watch --pid PID --file PATH --seconds S [--warmup S] [--rss-slack-kb N]\n");
        return 2;
    }
    if (warmupS < 0)
        warmupS = std::clamp(seconds / 5, 15.0, 60.0);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsedS = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    std::string first;
    std::string bytes;
    long long reads = 0;
    long long bad = 0;
    std::string firstProblem;
    long rssWarm = -1;
    long rssMaxAfter = -1;
    long rssLast = -1;
    std::vector<long> rssSamples;
    double nextSampleS = 0;
    bool bDied = false;

    // The file appears once tracking is on.
    while (first.empty() && elapsedS() < 30 && Alive(pid)) {
        if (ReadFile(path, bytes) && bytes.size() == kTrackFileBytes)
            first = bytes;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (first.empty()) {
        std::printf("soak watch: %s never appeared with %zu bytes\n", path.c_str(), kTrackFileBytes);
        return 1;
    }

    while (elapsedS() < seconds) {
        if (!Alive(pid)) {
            bDied = true;
            break;
        }
        if (!ReadFile(path, bytes)) {
            ++bad;
            if (firstProblem.empty())
                firstProblem = "the file could not be read";
        } else {
            ++reads;
            const std::string why = Check(bytes, first);
            if (!why.empty()) {
                ++bad;
                if (firstProblem.empty())
                    firstProblem = why;
            }
        }
        const double nowS = elapsedS();
        if (nowS >= nextSampleS) {
            nextSampleS = nowS + 1.0;
            const long rss = ResidentKb(pid);
            if (rss > 0) {
                rssSamples.push_back(rss);
                rssLast = rss;
                if (nowS < warmupS)
                    rssWarm = rss;
                else
                    rssMaxAfter = std::max(rssMaxAfter, rss);
            }
        }
    }

    const bool bFlat = rssWarm > 0 && rssMaxAfter > 0 && rssMaxAfter - rssWarm <= slackKb;
    std::printf("soak watch: %.0f s, %lld readings, %lld bad%s%s\n", elapsedS(), reads, bad,
                firstProblem.empty() ? "" : " (first: ", firstProblem.empty() ? "" : (firstProblem + ")").c_str());
    std::printf("soak watch: resident memory %ld kB after %.0f s of warm-up, at most %ld kB after it, %ld kB at the end "
                "(slack %ld kB): %s\n",
                rssWarm, warmupS, rssMaxAfter, rssLast, slackKb, bFlat ? "flat" : "GROWING or not sampled");
    if (bDied)
        std::printf("soak watch: the panel ended before the soak did\n");
    return (bad == 0 && bFlat && !bDied && reads > 0) ? 0 : 1;
}
