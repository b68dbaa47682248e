// Shared pieces of the benchmarks: a fresh working folder, the panel run inside its modal loop on
// the headless back end and a virtual clock, heap usage as the allocator counts it, and medians.
#pragma once

#include "panel/PanelDlg.h"
#include "simlink/SimLinkState.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/headless/HeadlessBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

namespace bench {

// Nanoseconds on the steady clock, for timing one operation.
inline std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The median of the samples (0 for none); the samples are reordered.
inline double Median(std::vector<double>& samples)
{
    if (samples.empty())
        return 0.0;
    const std::size_t middle = samples.size() / 2;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle), samples.end());
    return samples[middle];
}

// The mean of the samples without the fastest and slowest fraction of them (a tick alternates
// between ticks with and without a new data block, so its median would jump between the two);
// 0 for none. The samples are reordered.
inline double TrimmedMean(std::vector<double>& samples, double fraction = 0.05)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t cut = static_cast<std::size_t>(static_cast<double>(samples.size()) * fraction);
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = cut; i + cut < samples.size(); ++i, ++n)
        sum += samples[i];
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// Bytes the heap holds for the program right now, chunk overhead included: the allocator's own
// count (small chunks in use plus mmapped blocks). The benchmarks run on one thread, so the main
// arena is the whole heap.
inline std::size_t HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Moves into a new empty folder for the lifetime of the object, and removes it afterwards. The
// folder is made under VANTREL_BENCH_DIR when set, else the system's temporary folder: the file
// system it lies on is part of what the file benchmarks measure.
class CWorkFolder {
public:
    CWorkFolder()
    {
        namespace fs = std::filesystem;
        m_oldDir = fs::current_path();
        const char* pBase = std::getenv("VANTREL_BENCH_DIR");
        const fs::path base = pBase != nullptr && *pBase != '\0' ? fs::path(pBase) : fs::temp_directory_path();
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            fs::path candidate = base / ("vantrel_bench_" + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directories(candidate, ec))
                m_dir = candidate;
        }
        if (!m_dir.empty())
            fs::current_path(m_dir);
    }
    ~CWorkFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(m_oldDir, ec);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;

    bool Ok() const { return !m_dir.empty(); }
    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
};

// Calls the body once from inside the panel's modal loop, then ends the panel.
class CBodyDriver final : public HeadlessDriver {
public:
    explicit CBodyDriver(std::function<void(HeadlessBackend&)> body) : m_body(std::move(body)) {}

    bool Step(HeadlessBackend& ui, std::int64_t /*msToNextTimerMs*/) override
    {
        if (!m_bDone) {
            m_bDone = true;
            m_body(ui);
        }
        if (HWND hTop = ui.TopWindow())
            ui.EndModal(hTop, IDCANCEL);
        return true;
    }

private:
    std::function<void(HeadlessBackend&)> m_body;
    bool m_bDone = false;
};

// Runs a control panel on the demo flight with the headless back end and a virtual clock, in a
// fresh working folder, and calls body from inside its modal loop. The panel's destruction
// (removing the live-track file) runs before this returns.
inline void RunPanel(const std::function<void(CPanelDlg&, HeadlessBackend&, VirtualClock&)>& body)
{
    CWorkFolder folder;
    VirtualClock clock;
    ScopedClock scopedClock(clock);
    HeadlessBackend ui;
    ScopedWindowBackend scopedUi(ui);
    CWinApp app(nullptr);
    SimLinkResetState();
    SetSimEndpointFactory(nullptr);  // the demo flight
    SetSimDiagnostics([](const std::string&) {});
    {
        CPanelDlg dlg;
        CBodyDriver driver([&](HeadlessBackend& backend) { body(dlg, backend, clock); });
        ui.SetDriver(&driver);
        app.m_pMainWnd = &dlg;
        dlg.DoModal();
        ui.SetDriver(nullptr);
        app.m_pMainWnd = nullptr;
    }
    SetSimDiagnostics(nullptr);
    SimLinkResetState();
}

}  // namespace bench
