// The desktop panel's CPU use: the real panel on the wxWidgets back end and the real clock, on the
// demo flight, with the interval typed in and "Set Timer", "Loop" and (optionally) "Track Path"
// pressed as a user would, then this process's CPU time over a stretch of wall time.
//
//   vantrel_bench_desktop [--interval TEXT] [--seconds S] [--warmup S] [--track]
//
// Prints "cpu_fraction=F ticks_per_s=T interval_ms=I" (F of one core), or "skip=REASON" with exit
// status 3 when no display can be opened. Run it under Xvfb (bench/run.sh does).
#include "panel/PanelDlg.h"
#include "res/Resource.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/wx/WxBackend.h"

#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The panel with a count of its timer ticks: its own map entry for WM_TIMER counts, then the
// panel's tick runs.
class CCountingPanel final : public CPanelDlg {
public:
    long m_nTicks = 0;

    const AFX_MSGMAP* GetMessageMap() const override
    {
        static const AFX_MSGMAP_ENTRY s_entries[] = {OnTimerEntry(&CCountingPanel::OnCountedTimer)};
        static const AFX_MSGMAP s_map{CPanelDlg::GetMessageMap(), s_entries, 1};
        return &s_map;
    }

    void OnCountedTimer(UINT_PTR nIDEvent)
    {
        ++m_nTicks;
        OnTimer(nIDEvent);
    }
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A click on a panel button, as the toolkit reports one.
void Press(CPanelDlg& dlg, int nID)
{
    CWnd* pButton = dlg.GetDlgItem(nID);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(nID), BN_CLICKED),
                    reinterpret_cast<LPARAM>(pButton != nullptr ? pButton->m_hWnd : nullptr));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string interval = ".001";  // the box takes four characters
    double seconds = 10.0;
    double warmupS = 3.0;
    bool bTrack = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--interval" && i + 1 < argc)
            interval = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--warmup" && i + 1 < argc)
            warmupS = std::atof(argv[++i]);
        else if (arg == "--track")
            bTrack = true;
        else {
            std::fprintf(stderr, "usage: vantrel_bench_desktop [--interval TEXT] [--seconds S] [--warmup S] [--track]\n");
            return 2;
        }
    }

    // A folder of its own for the live-track file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vantrel_bench_desktop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    std::unique_ptr<WxBackend> pUi = WxBackend::Create("vantrel");
    if (!pUi) {
        std::printf("skip=no display can be opened\n");
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir);
        return 3;
    }
    SetSimEndpointFactory(nullptr);  // the demo flight
    double cpuFraction = 0;
    double ticksPerS = 0;
    int intervalMs = 0;
    {
        ScopedWindowBackend scoped(*pUi);
        CWinApp app(nullptr);
        CCountingPanel dlg;
        app.m_pMainWnd = &dlg;

        double cpuStart = 0;
        double wallStart = 0;
        long ticksStart = 0;
        wxTimer begin;
        wxTimer measure;
        wxTimer end;
        begin.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (CWnd* pEdit = dlg.GetDlgItem(IDC_INTERVAL))
                pEdit->SetWindowText(interval.c_str());
            Press(dlg, IDC_SET_TIMER);
            Press(dlg, IDC_LOOP);
            if (bTrack)
                Press(dlg, IDC_TRACK_PATH);
            measure.StartOnce(static_cast<int>(warmupS * 1000));
        });
        measure.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            cpuStart = CpuSeconds();
            wallStart = WallSeconds();
            ticksStart = dlg.m_nTicks;
            end.StartOnce(static_cast<int>(seconds * 1000));
        });
        end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const double wallS = WallSeconds() - wallStart;
            cpuFraction = (CpuSeconds() - cpuStart) / wallS;
            ticksPerS = static_cast<double>(dlg.m_nTicks - ticksStart) / wallS;
            intervalMs = dlg.m_nIntervalMs;
            dlg.EndDialog(IDCANCEL);
        });
        begin.StartOnce(200);
        dlg.DoModal();
    }
    SetSimEndpointFactory(nullptr);
    pUi.reset();
    std::filesystem::current_path("/");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("cpu_fraction=%.4f ticks_per_s=%.1f interval_ms=%d\n", cpuFraction, ticksPerS, intervalMs);
    return 0;
}
