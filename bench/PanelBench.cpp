// The panel's own measurements, each a ratio of two things timed side by side in one loop so that
// a noisy machine slows both alike: the polling tick against the positioned writes it makes, the
// in-place patch against rewriting the live file, and recording's memory and "Get File Path"
// against the bytes they write. The typical times (trimmed means, medians) and the ratios are
// reported as counters.
#include "BenchSupport.h"

#include "kml/PathDocument.h"
#include "kml/TrackFile.h"
#include "res/Resource.h"

#include "platform/system/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTrackFile = "test_track_path.kml";
constexpr const char* kPathFile = "test_path.kml";

std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The five moving fields of the live-track file for a sample, as the patch formats them.
struct TrackFields {
    char lon[11];
    char lat[11];
    char heading[4];
};

TrackFields FormatFields(const AircraftSample& s)
{
    TrackFields f{};
    FormatC(f.lon, sizeof f.lon, "%010.5f", DecimalDegrees(s.lonDeg, s.lonMin));
    FormatC(f.lat, sizeof f.lat, "%010.5f", DecimalDegrees(s.latDeg, s.latMin));
    FormatC(f.heading, sizeof f.heading, "%03d", static_cast<int>(s.heading));
    return f;
}

// The patch's five writes as bare system calls: the floor any in-place update pays.
bool FivePwrites(int fd, const TrackFields& f)
{
    bool ok = ::pwrite(fd, f.lon, 10, 387) == 10;
    ok = ::pwrite(fd, f.lat, 10, 398) == 10 && ok;
    ok = ::pwrite(fd, f.lon, 10, 484) == 10 && ok;
    ok = ::pwrite(fd, f.lat, 10, 521) == 10 && ok;
    ok = ::pwrite(fd, f.heading, 3, 556) == 3 && ok;
    return ok;
}

// The bytes from the first field to the end of the heading, as one write carries them.
constexpr std::size_t kRangeAt = 387;
constexpr std::size_t kRangeEnd = 559;

// The same fields put in an image of the file, then written as one pwrite of the range they fall
// in: the floor of a patch made in one system call.
bool OnePwriteOfTheRange(int fd, std::string& image, const TrackFields& f)
{
    image.replace(387, 10, f.lon, 10);
    image.replace(398, 10, f.lat, 10);
    image.replace(484, 10, f.lon, 10);
    image.replace(521, 10, f.lat, 10);
    image.replace(556, 3, f.heading, 3);
    return ::pwrite(fd, image.data() + kRangeAt, kRangeEnd - kRangeAt, kRangeAt) ==
           static_cast<ssize_t>(kRangeEnd - kRangeAt);
}

// The usual way to keep a live file fresh without patching: the whole text to a temporary name,
// then renamed over the old file.
bool RewriteAndRename(const std::string& bytes, const char* tempName, const char* finalName)
{
    int fd = ::open(tempName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(tempName, finalName) == 0;
}

// Brings a demo-flight panel to polling with tracking on: the flight has loaded and blocks come.
bool StartTrackingOnTheDemo(CPanelDlg& dlg, HeadlessBackend& ui)
{
    if (!dlg.m_simLink.m_bConnected || !ui.Click(IDC_LOOP))
        return false;
    ui.Wait(4000);
    return ui.Click(IDC_TRACK_PATH) && dlg.m_pTrackFile != nullptr && dlg.m_pTrackFile->IsOpen();
}

// (1) One polling tick with tracking on (timer message, dispatch, refresh, sample, position
// line, patch, data exchange), its 1 ms sleep taken by the virtual clock, against five pwrite
// calls of the same fields on the same file, and against one pwrite of the range they fall in
// (from an image of the file; the fields are put there before the clock starts). At the default
// 1000 ms interval every tick gets a fresh data block, the most work a tick does.
void BM_TickVsFivePwrites(benchmark::State& state)
{
    bench::RunPanel([&](CPanelDlg& dlg, HeadlessBackend& ui, VirtualClock& clock) {
        if (!StartTrackingOnTheDemo(dlg, ui)) {
            state.SkipWithError("the demo panel did not start tracking");
            return;
        }
        std::string image = ReadWholeFile(kTrackFile);
        const int fd = ::open(kTrackFile, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || image.size() != 736) {
            if (fd >= 0)
                ::close(fd);
            state.SkipWithError("cannot open the live-track file");
            return;
        }
        std::vector<double> tickNs;
        std::vector<double> pwriteNs;
        std::vector<double> onePwriteNs;
        long ticksSeen = 0;
        bool bOk = true;
        std::uint64_t n = 0;
        // Both anchors write the fields of the sample the tick has just patched (or is about to
        // patch again), so the file always holds the same bytes.
        auto anchors = [&](std::int64_t& five, std::int64_t& one, bool bFiveFirst) {
            const TrackFields fields = FormatFields(dlg.m_sample);
            for (int k = 0; k < 2; ++k) {
                const bool bFive = (k == 0) == bFiveFirst;
                const std::int64_t t0 = bench::NowNs();
                bOk = (bFive ? FivePwrites(fd, fields) : OnePwriteOfTheRange(fd, image, fields)) && bOk;
                (bFive ? five : one) = bench::NowNs() - t0;
            }
        };
        for (auto _ : state) {
            const std::int32_t intervalMs = dlg.m_nIntervalMs;
            const long sleepsBefore = clock.SleepCount();
            // Rotate the order so no side always finds the caches warmed by another.
            const std::uint64_t order = n++ % 4;
            const bool bTickFirst = order < 2;
            const bool bFiveFirst = (order & 1) == 0;
            std::int64_t pw = 0;
            std::int64_t one = 0;
            if (!bTickFirst)
                anchors(pw, one, bFiveFirst);
            const std::int64_t t1 = bench::NowNs();
            ui.Wait(intervalMs);  // the timer falls due once within the interval
            const std::int64_t tick = bench::NowNs() - t1;
            if (bTickFirst)
                anchors(pw, one, bFiveFirst);
            ticksSeen += clock.SleepCount() - sleepsBefore;
            tickNs.push_back(static_cast<double>(tick));
            pwriteNs.push_back(static_cast<double>(pw));
            onePwriteNs.push_back(static_cast<double>(one));
        }
        ::close(fd);
        if (!bOk)
            state.SkipWithError("a pwrite failed");
        const double ticksPerIteration = static_cast<double>(ticksSeen) / static_cast<double>(tickNs.size());
        if (ticksPerIteration < 0.99 || ticksPerIteration > 1.01)
            state.SkipWithError("the timer did not fire once per interval");
        const double tickMean = bench::TrimmedMean(tickNs);
        const double pwriteMean = bench::TrimmedMean(pwriteNs);
        const double onePwriteMean = bench::TrimmedMean(onePwriteNs);
        state.counters["tick_us"] = tickMean / 1000.0;
        state.counters["pwrite5_us"] = pwriteMean / 1000.0;
        state.counters["pwrite1_us"] = onePwriteMean / 1000.0;
        state.counters["ratio"] = tickMean / pwriteMean;
        state.counters["ratio_one"] = tickMean / onePwriteMean;
        state.counters["ticks_per_iteration"] = ticksPerIteration;
    });
}
BENCHMARK(BM_TickVsFivePwrites)->Unit(benchmark::kMicrosecond);

// (2) The in-place patch of the live-track file against rewriting the whole 736-byte file to a
// temporary name and renaming it over (another file in the same folder, so the panel's own file
// keeps its inode).
void BM_PatchVsRewriteRename(benchmark::State& state)
{
    bench::RunPanel([&](CPanelDlg& dlg, HeadlessBackend& ui, VirtualClock&) {
        if (!StartTrackingOnTheDemo(dlg, ui)) {
            state.SkipWithError("the demo panel did not start tracking");
            return;
        }
        const std::string bytes = ReadWholeFile(kTrackFile);
        if (bytes.size() != 736) {
            state.SkipWithError("the live-track file is not 736 bytes");
            return;
        }
        if (!RewriteAndRename(bytes, "peer_track.kml.tmp", "peer_track.kml")) {
            state.SkipWithError("cannot rewrite a file in the working folder");
            return;
        }
        std::vector<double> patchNs;
        std::vector<double> rewriteNs;
        bool bOk = true;
        std::uint64_t n = 0;
        for (auto _ : state) {
            const bool bPatchFirst = (n++ & 1) == 0;
            std::int64_t rw = 0;
            if (!bPatchFirst) {
                const std::int64_t t0 = bench::NowNs();
                bOk = RewriteAndRename(bytes, "peer_track.kml.tmp", "peer_track.kml") && bOk;
                rw = bench::NowNs() - t0;
            }
            const std::int64_t t1 = bench::NowNs();
            dlg.PatchTrackFile();
            const std::int64_t patch = bench::NowNs() - t1;
            if (bPatchFirst) {
                const std::int64_t t0 = bench::NowNs();
                bOk = RewriteAndRename(bytes, "peer_track.kml.tmp", "peer_track.kml") && bOk;
                rw = bench::NowNs() - t0;
            }
            patchNs.push_back(static_cast<double>(patch));
            rewriteNs.push_back(static_cast<double>(rw));
        }
        if (!bOk)
            state.SkipWithError("a rewrite failed");
        if (ReadWholeFile(kTrackFile).size() != 736)
            state.SkipWithError("the patch changed the live-track file's size");
        const double patchMean = bench::TrimmedMean(patchNs);
        const double rewriteMean = bench::TrimmedMean(rewriteNs);
        state.counters["patch_us"] = patchMean / 1000.0;
        state.counters["rewrite_rename_us"] = rewriteMean / 1000.0;
        state.counters["ratio"] = rewriteMean / patchMean;
    });
}
BENCHMARK(BM_PatchVsRewriteRename)->Unit(benchmark::kMicrosecond);

// A sample for path point i: a track wandering around Seattle at a few thousand feet, fast
// enough that the odometer is due a point at every call.
AircraftSample PathSample(int i)
{
    AircraftSample s{};
    s.latDeg = 47;
    s.latMin = static_cast<float>((i * 7) % 60000) / 1000.0f;
    s.lonDeg = -122;
    s.lonMin = -static_cast<float>((i * 13) % 60000) / 1000.0f;
    s.altFt = 1000 + (i * 37) % 4000;
    s.groundAltFt = (i * 11) % 300;
    s.heading = (i * 3) % 360;
    s.speedFps = 6100.0f;
    return s;
}

// (3) Recording 100,000 points through the panel's odometer: the heap each point holds against
// the bytes it will write, and "Get File Path" against one plain write of the same bytes to a
// file opened beforehand (both closed at the end, both into a file truncated before).
void BM_RecordingMemoryAndGetFilePath(benchmark::State& state)
{
    const int kPoints = static_cast<int>(state.range(0));
    bench::RunPanel([&](CPanelDlg& dlg, HeadlessBackend& ui, VirtualClock&) {
        if (!dlg.m_simLink.m_bConnected || !ui.Click(IDC_LOOP)) {
            state.SkipWithError("the demo panel did not start polling");
            return;
        }
        std::size_t emptyBytes = 0;
        {
            CPathDocument empty("bench_empty_path");
            empty.Write();
        }
        emptyBytes = ReadWholeFile("bench_empty_path.kml").size();

        // Records the points of one round; the heap they hold is measured around the loop.
        auto record = [&](double& heapBytes) {
            if (!ui.Click(IDC_SAVE_PATH) || dlg.m_pPathDoc == nullptr)
                return false;
            dlg.m_nIntervalMs = 1000;
            const std::size_t heapBefore = bench::HeapBytesInUse();
            for (int i = 0; i < kPoints; ++i) {
                dlg.m_sample = PathSample(i);
                dlg.m_bHasData = true;  // as a poll that brought this sample
                dlg.RecordPathPoint();
            }
            heapBytes = static_cast<double>(bench::HeapBytesInUse() - heapBefore);
            return true;
        };
        // One untimed round gives the bytes every round writes.
        double heapBytes = 0;
        bool bOk = record(heapBytes) && ui.Click(IDC_GET_FILE_PATH);
        const std::string bytes = ReadWholeFile(kPathFile);
        bOk = bOk && bytes.size() > emptyBytes;
        auto plainWrite = [&] {
            const int fd = ::open("plain_copy.kml", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const std::int64_t t0 = bench::NowNs();
            bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ok = fd >= 0 && ::close(fd) == 0 && ok;
            bOk = ok && bOk;
            return static_cast<double>(bench::NowNs() - t0);
        };
        plainWrite();

        std::vector<double> heapPerPoint;
        std::vector<double> getNs;
        std::vector<double> writeNs;
        std::uint64_t n = 0;
        for (auto _ : state) {
            state.PauseTiming();
            bOk = record(heapBytes) && bOk;
            heapPerPoint.push_back(heapBytes / kPoints);
            const bool bPlainFirst = (n++ & 1) != 0;
            state.ResumeTiming();
            double plain = bPlainFirst ? plainWrite() : 0.0;
            const std::int64_t t0 = bench::NowNs();
            bOk = ui.Click(IDC_GET_FILE_PATH) && bOk;
            const double get = static_cast<double>(bench::NowNs() - t0);
            if (!bPlainFirst)
                plain = plainWrite();
            state.PauseTiming();
            bOk = bOk && ReadWholeFile(kPathFile) == bytes && ReadWholeFile("plain_copy.kml") == bytes;
            getNs.push_back(get);
            writeNs.push_back(plain);
            state.ResumeTiming();
        }
        if (!bOk) {
            state.SkipWithError("recording or writing the path failed");
            return;
        }
        const double getMedian = bench::Median(getNs);
        const double writeMedian = bench::Median(writeNs);
        const double pointBytes = static_cast<double>(bytes.size() - emptyBytes) / kPoints;
        const double heapMedian = bench::Median(heapPerPoint);
        state.counters["heap_per_point_B"] = heapMedian;
        state.counters["written_per_point_B"] = pointBytes;
        state.counters["memory_ratio"] = heapMedian / pointBytes;
        state.counters["get_file_path_ms"] = getMedian / 1e6;
        state.counters["plain_write_ms"] = writeMedian / 1e6;
        state.counters["get_ratio"] = getMedian / writeMedian;
    });
}
BENCHMARK(BM_RecordingMemoryAndGetFilePath)->Arg(100000)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
