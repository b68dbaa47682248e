// Shared fixture of the panel tests: a fresh working directory, a virtual clock, a headless back
// end, a simulator endpoint (a replay written by the test, or none), and a scripted user.
#pragma once

#include "panel/PanelDlg.h"

#include "kml/TrackDocument.h"
#include "res/Resource.h"
#include "simlink/Records.h"
#include "simlink/SimLinkState.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/headless/HeadlessBackend.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// One step of the scripted user: at most one action, or a wait, or checks.
using PanelStep = std::function<void(HeadlessBackend& ui)>;

// Runs one step per Step call, in order, whatever modal loop calls it (a step that opens a box
// returns only when the box ends; the steps in between run inside the box's loop). When the
// steps are done it closes whatever is open, innermost first, and never gives up, so that the
// panel's own timer cannot keep a finished script running.
// With bAnswerBoxes, a message box that is open when a step is due is answered with OK first,
// as a user reading it would, without using up a step.
class ScriptDriver final : public HeadlessDriver {
public:
    explicit ScriptDriver(std::vector<PanelStep> steps, bool bAnswerBoxes = false)
        : m_steps(std::move(steps)), m_bAnswerBoxes(bAnswerBoxes)
    {
    }

    bool Step(HeadlessBackend& ui, std::int64_t /*msToNextTimerMs*/) override
    {
        if (m_bAnswerBoxes && ui.TopWindow() != nullptr && ui.IsMessageBox(ui.TopWindow())) {
            ui.PressOk();
            return true;
        }
        if (m_next < m_steps.size()) {
            PanelStep& step = m_steps[m_next++];
            step(ui);
            return true;
        }
        HWND hTop = ui.TopWindow();
        if (hTop == nullptr)
            return true;
        // The close box first; a window that refuses it twice is ended outright.
        if (++m_nCloseTries > 2 || !ui.CloseTop())
            ui.EndModal(hTop, -1);
        return true;
    }

    // Whether every step ran before the windows were closed.
    bool AllStepsRan() const { return m_next == m_steps.size(); }

private:
    std::vector<PanelStep> m_steps;
    bool m_bAnswerBoxes;
    std::size_t m_next = 0;
    int m_nCloseTries = 0;
};

// One replay row: seconds since the data request and the six values in file order.
struct ReplayLine {
    double timeS;
    double altitudeFt;
    double latitudeDeg;
    double longitudeDeg;
    double headingDeg;
    double groundAltitudeM;
    double groundVelocityKt;
};

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Splits on CR LF; the text after the last CR LF, if any, is a last line of its own.
inline std::vector<std::string> SplitCrLf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The live-track file a freshly switched-on track would write for this sample.
inline std::string FreshTrackFileBytes(const AircraftSample& sample)
{
    {
        CTrackDocument doc("expected_track", BuildPositionFix(sample));
        doc.Write();
    }
    std::string bytes = ReadBytes("expected_track.kml");
    std::remove("expected_track.kml");
    return bytes;
}

// Everything a panel test needs installed around one CPanelDlg.
class PanelTest : public ::testing::Test {
protected:
    static constexpr const char* kTrackFile = "test_track_path.kml";
    static constexpr const char* kPathFile = "test_path.kml";
    static constexpr const char* kPositionFile = "test_.kml";

    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty()) << "no temporary directory";
        SimLinkResetState();
        SetSimDiagnostics([this](const std::string& message) { m_diagnostics.push_back(message); });
        UseNoSimulator();
    }

    void TearDown() override
    {
        m_ui.SetDriver(nullptr);
        SetSimEndpointFactory(nullptr);
        SetSimDiagnostics(nullptr);
        SimLinkResetState();
    }

    // The session fails to open: a replay of a file that does not exist.
    void UseNoSimulator()
    {
        std::string missing = (m_dir / "no_such_flight.csv").string();
        SetSimEndpointFactory([missing] { return MakeReplayEndpoint(missing); });
    }

    // The session plays back these rows, counted from the link's data request.
    void UseReplay(const std::vector<ReplayLine>& rows)
    {
        std::string text = "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,"
                           "ground_velocity_kt\n";
        for (const ReplayLine& r : rows) {
            char line[256];
            std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", r.timeS, r.altitudeFt,
                          r.latitudeDeg, r.longitudeDeg, r.headingDeg, r.groundAltitudeM, r.groundVelocityKt);
            text += line;
        }
        std::filesystem::path csv = m_dir / "flight.csv";
        WriteBytes(csv, text);
        std::string path = csv.string();
        SetSimEndpointFactory([path] { return MakeReplayEndpoint(path); });
    }

    // One row held for a long time: the link keeps getting the same values.
    void UseSteadyReplay(const ReplayLine& row)
    {
        ReplayLine first = row;
        first.timeS = 0;
        ReplayLine last = row;
        last.timeS = 100000;
        UseReplay({first, last});
    }

    // Runs the panel modally with these steps; returns DoModal's result. Message boxes are
    // answered with OK when m_bAnswerBoxes is set.
    INT_PTR Run(CPanelDlg& dlg, std::vector<PanelStep> steps)
    {
        ScriptDriver driver(std::move(steps), m_bAnswerBoxes);
        m_ui.SetDriver(&driver);
        m_app.m_pMainWnd = &dlg;
        INT_PTR result = dlg.DoModal();
        m_ui.SetDriver(nullptr);
        m_app.m_pMainWnd = nullptr;
        EXPECT_TRUE(driver.AllStepsRan()) << "the panel closed before the script was done";
        return result;
    }

    // The panel control's state as the back end holds it.
    HeadlessControl Ctl(const CPanelDlg& dlg, int id) const
    {
        HeadlessControl c;
        EXPECT_TRUE(m_ui.Control(dlg.m_hWnd, id, c)) << "no control " << id;
        return c;
    }
    std::string Text(const CPanelDlg& dlg, int id) const { return Ctl(dlg, id).text; }
    bool Enabled(const CPanelDlg& dlg, int id) const { return Ctl(dlg, id).enabled; }

    // When timer 1 of the panel is next due, and its period.
    std::int64_t TimerDue(const CPanelDlg& dlg) const
    {
        UINT periodMs = 0;
        std::int64_t dueMs = -1;
        EXPECT_TRUE(m_ui.TimerInfo(dlg.m_hWnd, 1, periodMs, dueMs)) << "timer 1 does not run";
        return dueMs;
    }
    UINT TimerPeriod(const CPanelDlg& dlg) const
    {
        UINT periodMs = 0;
        std::int64_t dueMs = -1;
        EXPECT_TRUE(m_ui.TimerInfo(dlg.m_hWnd, 1, periodMs, dueMs)) << "timer 1 does not run";
        return periodMs;
    }

    static bool Exists(const char* name) { return std::filesystem::exists(name); }

    testfiles::CTempWorkingDir m_workDir{"vantrel_panel"};
    const std::filesystem::path& m_dir = m_workDir.Path();
    std::vector<std::string> m_diagnostics;
    bool m_bAnswerBoxes = false;

    VirtualClock m_clock;
    ScopedClock m_scopedClock{m_clock};
    HeadlessBackend m_ui;
    ScopedWindowBackend m_scopedUi{m_ui};
    // Gives the message box its caption and the About box its owner, as the program's does.
    CWinApp m_app{nullptr};
};
