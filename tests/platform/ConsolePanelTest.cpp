// Tests of the console panel's driver: the command table, the lines it prints, errors, and the
// ways a run ends (end of input, close, OK, SIGINT/SIGTERM). A small stand-in panel on the real
// panel template (IDD_PANEL) takes the commands, so the tests need nothing of panel/.
#include "app/ConsolePanel.h"

#include "platform/system/Clock.h"
#include "platform/window/DialogTemplate.h"
#include "res/Resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Feeds scripted commands to RunConsolePanel and compares its printed text, its return code and
// the way the panel ended. RunConsolePanel receives no app argument, so a test must construct its
// CFakeApp before the call. CFakeApp::InitInstance then shows a CFakePanel modally, and the app
// carries settings into the panel and results back out, because the panel is gone when the test
// looks. Plain command sequences are rows of kCases; the tests below it handle long listings, stop
// signals and real time, which need a clock, a thread or an input that blocks.
constexpr int IDC_F_SLIDER = 3001;

// The about case of kCases expects these rows from "show" in this order, with their ids, names and
// states. WS_DISABLED on the slider is what yields "disabled position=0" there, so a change here
// needs the same change in that row.
const ControlTemplate kFakeAboutControls[] = {
    {IDC_STATIC, "-", ControlKind::StaticIcon, SS_ICON, "", IDI_APPICON, 11, 17, 20, 20},
    {IDC_STATIC, "-", ControlKind::Static, SS_LEFT, "Fake Version 1.0", 0, 40, 10, 119, 8},
    {IDC_F_SLIDER, "IDC_F_SLIDER", ControlKind::Trackbar, TBS_HORZ | WS_DISABLED, "Slider1", 0, 40, 25, 100, 12},
    {IDOK, "IDOK", ControlKind::PushButton, BS_DEFPUSHBUTTON, "OK", 0, 178, 7, 50, 14},
};
const DialogTemplate kFakeAbout = {
    8100, "About Fake", "MS Sans Serif", 8, 0, 0, 235, 55, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0,
    kFakeAboutControls};

// Settings go in before the run and results stay readable after it, since this object outlives the
// panel that InitInstance creates and destroys.
class CFakeApp : public CWinApp {
public:
    // The first case of kCases leans on this default: 0.999 s of waiting stays one millisecond
    // short of the first tick.
    UINT m_nPeriodMs = 1000;
    // Zero switches this off, because OnTimer increments its count before comparing and so never
    // sees tick 0.
    int m_nStopAtTick = 0;               // the tick that raises SIGINT's flag
    std::function<void()> m_afterPanel;  // runs once the panel is gone
    // Starts as neither IDOK nor IDCANCEL, so a run that never gets a result from DoModal cannot
    // pass the comparison.
    INT_PTR m_result = 0;
    bool m_bDestroyed = false;
    int m_nTicks = 0;
    BOOL InitInstance() override;
};

// Shows "idle", then "tick N" on each tick in its position box and what the last command did in
// its status line; "Set Timer" always opens "Out of limits !"; the tilt slider is enabled, the
// range slider is left disabled; "Print Position" is enabled while looping.
class CFakePanel : public CDialog {
public:
    explicit CFakePanel(CFakeApp& app) : CDialog(IDD_PANEL), m_app(app) {}
    // Writes through m_app, so the app has to outlive the panel; the inner block in InitInstance
    // guarantees that.
    ~CFakePanel() override { m_app.m_bDestroyed = true; }

    const AFX_MSGMAP* GetMessageMap() const override
    {
        static const AFX_MSGMAP_ENTRY s_entries[] = {
            OnSysCommandEntry<CFakePanel>(&CFakePanel::OnSysCommand),
            OnTimerEntry<CFakePanel>(&CFakePanel::OnTimer),
            OnCommandEntry<CFakePanel>(BN_CLICKED, IDC_LOOP, &CFakePanel::OnLoop),
            OnCommandEntry<CFakePanel>(BN_CLICKED, IDC_PRINT_POSITION, &CFakePanel::OnPrintPosition),
            OnCommandEntry<CFakePanel>(BN_CLICKED, IDC_SET_TIMER, &CFakePanel::OnSetTimer),
            OnCommandEntry<CFakePanel>(EN_CHANGE, IDC_INTERVAL, &CFakePanel::OnIntervalChange),
            OnNotifyEntry<CFakePanel>(NM_RELEASEDCAPTURE, IDC_TILT_SLIDER, &CFakePanel::OnTiltReleased),
            OnNotifyEntry<CFakePanel>(NM_RELEASEDCAPTURE, IDC_RANGE_SLIDER, &CFakePanel::OnRangeReleased),
        };
        // The 8 is the number of rows in s_entries and must change with them. The base map is
        // fetched with a qualified call, as a plain GetMessageMap() would come back into this
        // function.
        static const AFX_MSGMAP s_map{CDialog::GetMessageMap(), s_entries, 8};
        return &s_map;
    }

    // All three strings travel together on each UpdateData, in whichever direction it runs. A
    // handler that reads the boxes therefore also overwrites m_strPosition and m_strStatus, and
    // one that writes them also rewrites the interval box. Each length check follows the transfer
    // of the string it limits.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_RANGE_SLIDER, m_sliderRange);
        DDX_Control(pDX, IDC_TILT_SLIDER, m_sliderTilt);
        DDX_Text(pDX, IDC_POSITION, m_strPosition);
        DDV_MaxChars(pDX, m_strPosition, 512);
        DDX_Text(pDX, IDC_INTERVAL, m_strInterval);
        DDV_MaxChars(pDX, m_strInterval, 4);
        DDX_Text(pDX, IDC_STATUS, m_strStatus);
        DDV_MaxChars(pDX, m_strStatus, 128);
    }

    BOOL OnInitDialog() override
    {
        // Has to come first: the base class runs the initial data exchange, which attaches the two
        // slider members to their controls. The SetRange and SetPos calls below need that
        // attachment.
        CDialog::OnInitDialog();
        if (CMenu* pMenu = GetSystemMenu(FALSE)) {
            pMenu->AppendMenu(MF_SEPARATOR);
            pMenu->AppendMenu(MF_STRING, IDM_ABOUT, "&About Vantrel...");
        }
        SetTimer(1, m_app.m_nPeriodMs);
        m_sliderTilt.SetRange(0, 7000);
        m_sliderRange.SetRange(300, 30000);
        // Set after the range, since a trackbar keeps its position inside the range it has at that
        // moment. The listing test expects this 5000.
        m_sliderRange.SetPos(5000);
        m_sliderTilt.EnableWindow(TRUE);
        m_strPosition = "idle";
        m_strStatus = "ready";
        // Replaces the constructor's "void" with "idle" and fills in the status, giving the values
        // that kOpening expects.
        UpdateData(FALSE);
        return TRUE;
    }

    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        // Windows uses the low four bits of a system command id for itself, so they are masked off
        // before comparing. Other commands, closing among them, go on to the base class.
        if ((nID & 0xFFF0u) == IDM_ABOUT) {
            CDialog about(kFakeAbout);
            about.DoModal();
        } else {
            CDialog::OnSysCommand(nID, lParam);
        }
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        m_app.m_nTicks = ++m_nTicks;
        m_strPosition.Format("tick %d", m_nTicks);
        // The flag goes up before the text is shown, yet the handler still finishes: the stop
        // signal test expects "tick 2" to be printed.
        if (m_nTicks == m_app.m_nStopAtTick)
            ConsoleStopSignal(SIGINT);
        UpdateData(FALSE);
        CDialog::OnTimer(nIDEvent);
    }
    // Print Position follows the loop state, which is why the script "print, loop, print" is
    // refused the first time and prints the second time.
    void OnLoop()
    {
        m_bLooping = !m_bLooping;
        GetDlgItem(IDC_PRINT_POSITION)->EnableWindow(m_bLooping);
        Report(m_bLooping ? "looping" : "idle");
    }
    void OnPrintPosition() { Report("printed"); }
    // MessageBox returns only when the box is answered, so the panel stays in this handler
    // meanwhile. The message box case checks that ticks still arrive during that time.
    void OnSetTimer() { MessageBox("Out of limits !"); }
    void OnIntervalChange()
    {
        // Reading must precede the Format call, because it also loads m_strStatus from its box and
        // would wipe out a status composed earlier.
        UpdateData(TRUE);
        m_strStatus.Format("interval %s", m_strInterval.GetString());
        UpdateData(FALSE);
    }
    // Reports where the slider really stands, not the number typed: "tilt 99999" gives 7000, the
    // top of the range. A key move sends no release, so "tilt-key 50" leaves no status line.
    void OnTiltReleased(NMHDR*, LRESULT*) { Report("tilt " + std::to_string(m_sliderTilt.GetPos())); }
    void OnRangeReleased(NMHDR*, LRESULT*) { Report("range " + std::to_string(m_sliderRange.GetPos())); }

private:
    // Writes m_strInterval back to its box as well, which keeps the typed text only because
    // OnIntervalChange has already stored it in the member.
    void Report(const std::string& status)
    {
        m_strStatus = status;
        UpdateData(FALSE);
    }

    CFakeApp& m_app;
    CSliderCtrl m_sliderRange;
    CSliderCtrl m_sliderTilt;
    CString m_strPosition = "void";
    CString m_strInterval = "1.0";
    CString m_strStatus;
    bool m_bLooping = false;
    int m_nTicks = 0;
};

// The inner block destroys the panel before m_afterPanel runs, so the hook can rely on the dialog
// being gone. Returning FALSE tells the framework not to start a main message loop, as the modal
// loop was the whole run.
BOOL CFakeApp::InitInstance()
{
    {
        CFakePanel dlg(*this);
        m_pMainWnd = &dlg;
        m_result = dlg.DoModal();
    }
    if (m_afterPanel)
        m_afterPanel();
    return FALSE;
}

struct ConsoleOutput {
    std::string out;
    std::string err;
    int rc;
};

// The script is a finite stream, so running off its end is itself the end of input. That is why
// rows without a closing command still finish, with IDCANCEL.
ConsoleOutput RunConsole(const std::string& script, bool bVirtualClock = true)
{
    std::istringstream in(script);
    std::ostringstream out, err;
    int rc = RunConsolePanel(in, out, err, bVirtualClock);
    return {out.str(), err.str(), rc};
}

// Built from the panel template's caption and the texts set in OnInitDialog, with status ahead of
// position. Tests compare it exactly, so changing any of these means changing this string.
constexpr const char* kOpening = "dialog: Vantrel\nstatus: ready\nposition: idle\n";

struct ConsoleCase {
    const char* name;
    const char* script;
    const char* out;  // after the opening lines
    const char* err;
    INT_PTR result;
};

// Output is compared in full, so a missing line counts too: "close, loop" expects nothing because
// "status: looping" would show the second line had been carried out. In the wait row, 0.999 s
// prints nothing, 0.001 s more reaches 1000 ms and tick 1, and 2 s more reaches 3000 ms with ticks
// 2 and 3.
const ConsoleCase kCases[] = {
    {"end of input closes the panel", "", "", "", IDCANCEL},
    {"wait lets the ticks run, to the millisecond", "wait 0.999\nwait 0.001\nwait 2\n",
     "position: tick 1\nposition: tick 2\nposition: tick 3\n", "", IDCANCEL},
    {"a disabled button is refused and an enabled one pressed", "print\nloop\nprint\n",
     "disabled: Print Position\nstatus: looping\nstatus: printed\n", "", IDCANCEL},
    {"typing keeps the four characters the box takes", "interval 2.50x\n", "status: interval 2.50\n", "", IDCANCEL},
    {"interval with no text empties the box", "interval\n", "status: interval \n", "", IDCANCEL},
    {"a drag is released and held to the range, keys are silent, disabled sliders refused",
     "tilt 35\ntilt-key 50\ntilt 99999\nrange 5\nrange-key 5\n",
     "status: tilt 35\nstatus: tilt 7000\ndisabled: range slider\ndisabled: range slider\n", "", IDCANCEL},
    {"a message box takes ok while the panel is refused and ticks go on", "set\nloop\nwait 1\nok\nloop\n",
     "message: Out of limits !\ndisabled: Loop\nposition: tick 1\nstatus: looping\n", "", IDCANCEL},
    {"the about box: its controls, the panel refused under it, cancel as Escape", "about\nshow\nclose\ncancel\nloop\n",
     "dialog: About Fake\n"
     "control -1 - enabled \n"
     "control -1 - enabled Fake Version 1.0\n"
     "control 3001 IDC_F_SLIDER disabled position=0 Slider1\n"
     "control 1 IDOK enabled OK\n"
     "disabled: Vantrel\n"
     "status: looping\n",
     "", IDCANCEL},
    {"close ends the panel and later lines are not carried out", "close\nloop\n", "", "", IDCANCEL},
    {"quit ends the panel as close does", "quit\nloop\n", "", "", IDCANCEL},
    {"exit ends the panel as close does", "exit\nloop\n", "", "", IDCANCEL},
    {"quit takes no argument", "quit now\nloop\n", "status: looping\n", "vantrel: error: quit takes no argument\n",
     IDCANCEL},
    {"ok ends the panel", "ok\n", "", "", IDOK},
    {"comments, blank lines and CR line ends", "# a comment\n\n   \n  # indented\r\nloop\r\n", "status: looping\n", "",
     IDCANCEL},
    {"end of input closes an open box first", "set\n", "message: Out of limits !\n", "", IDCANCEL},
    {"errors go to standard error and the panel goes on", "frobnicate\ntilt abc\ntilt 1 2\nrange x\nrange-key x\nwait -1\nwait 1e3\nloop now\nloop\n",
     "status: looping\n",
     "vantrel: error: unknown command \"frobnicate\"; type help for the list\n"
     "vantrel: error: tilt takes one whole number, as in \"tilt 35\"\n"
     "vantrel: error: tilt takes one whole number, as in \"tilt 35\"\n"
     "vantrel: error: range takes one whole number, as in \"range 3000\"\n"
     "vantrel: error: range-key takes one whole number, as in \"range-key 3000\"\n"
     "vantrel: error: wait takes a number of seconds (decimals allowed, up to 1000000), as in \"wait 2.5\"\n"
     "vantrel: error: wait takes a number of seconds (decimals allowed, up to 1000000), as in \"wait 2.5\"\n"
     "vantrel: error: loop takes no argument\n",
     IDCANCEL},
};

// Each row gets a new app, so loop state, tick count and result cannot leak into the next. The
// return code is 0 for rows with bad commands too.
TEST(ConsolePanel, CommandsAndWhatTheyPrint)
{
    for (const ConsoleCase& row : kCases) {
        SCOPED_TRACE(row.name);
        CFakeApp app;
        ConsoleOutput output = RunConsole(row.script);
        EXPECT_EQ(output.out, std::string(kOpening) + row.out);
        EXPECT_EQ(output.err, row.err);
        EXPECT_EQ(output.rc, 0);
        EXPECT_EQ(app.m_result, row.result);
        EXPECT_TRUE(app.m_bDestroyed);
    }
}

TEST(ConsolePanel, ShowListsThePanelsControlsInTemplateOrder)
{
    CFakeApp app;
    ConsoleOutput output = RunConsole("show\n");
    std::istringstream lines(output.out.substr(std::string(kOpening).size()));
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);)
        shown.push_back(line);

    const DialogTemplate* pPanel = FindDialogTemplate(IDD_PANEL);
    ASSERT_NE(pPanel, nullptr);
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(shown.size(), pPanel->controls.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ControlTemplate& control = pPanel->controls[i];
        // Searching backwards from position 0 can match only at the start of the line. The space
        // after the name keeps a name from matching a longer one that begins with it.
        EXPECT_EQ(shown[i].rfind("control " + std::to_string(control.id) + " " + control.name + " ", 0), 0u) << shown[i];
    }
    EXPECT_THAT(output.out, HasSubstr("control 1004 IDC_INTERVAL enabled 1.0\n"));
    EXPECT_THAT(output.out, HasSubstr("control 1009 IDC_TILT_SLIDER enabled position=0 Slider1\n"));
    EXPECT_THAT(output.out, HasSubstr("control 1012 IDC_RANGE_SLIDER disabled position=5000 Slider1\n"));
    EXPECT_THAT(output.out, HasSubstr("control -1 - enabled From 0.1 to 5.0\n"));
    EXPECT_THAT(output.out, HasSubstr("control 1011 IDC_STATUS enabled ready\n"));
}

// The placeholders are part of the match, so the help text must show "tilt N" and not just "tilt".
TEST(ConsolePanel, HelpNamesEveryCommand)
{
    CFakeApp app;
    ConsoleOutput output = RunConsole("help\n");
    for (const char* word : {"loop", "print", "save", "get", "track", "set", "interval TEXT", "tilt N", "range N",
                             "tilt-key N", "range-key N", "about", "ok", "cancel", "close", "quit", "exit", "wait SECONDS",
                             "show", "help", "the end of input"})
        EXPECT_THAT(output.out, HasSubstr(word));
    EXPECT_EQ(output.err, "");
}

TEST(ConsolePanel, TheStopSignalEndsTheRunAsTheEndOfInputDoes)
{
    // Installed by the test itself so that the time can be read afterwards: two periods of 1000 ms
    // make 2000, proving that "wait 10" was cut short at the second tick. The missing "status:
    // looping" shows the next line was dropped.
    VirtualClock clock;
    ScopedClock scopedClock(clock);
    CFakeApp app;
    app.m_nStopAtTick = 2;  // raised inside the second tick
    ConsoleOutput output = RunConsole("wait 10\nloop\n");
    EXPECT_EQ(output.out, std::string(kOpening) + "position: tick 1\nposition: tick 2\n");
    EXPECT_EQ(clock.NowMs(), 2000);
    EXPECT_EQ(app.m_result, IDCANCEL);
    EXPECT_TRUE(app.m_bDestroyed);
}

// Input that never comes: reading blocks until Close, as a terminal does.
class BlockingInput : public std::streambuf {
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_closed.notify_all();
    }

protected:
    int_type underflow() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wake-ups and a Close that came before the read. The flag
        // is never reset, so later reads return end of input at once.
        m_closed.wait(lock, [this] { return m_bClosed; });
        return traits_type::eof();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_closed;
    bool m_bClosed = false;
};

// Runs once per clock mode, as the panel is idle for a different reason in each.
TEST(ConsolePanel, ASignalWhileWaitingForInputIsNoticedPromptly)
{
    for (bool bVirtual : {true, false}) {
        SCOPED_TRACE(bVirtual ? "virtual clock: blocked on input" : "real clock: waiting for the next timer");
        CFakeApp app;
        app.m_nPeriodMs = 60000;
        BlockingInput blocking;
        std::istream in(&blocking);
        // Releases a read that is still blocked, which nothing else would end. Because it happens
        // only after the panel is gone, the end of input cannot be what closed the panel.
        app.m_afterPanel = [&] { blocking.Close(); };
        std::ostringstream out, err;

        auto start = std::chrono::steady_clock::now();
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ConsoleStopSignal(SIGTERM);
        });
        RunConsolePanel(in, out, err, bVirtual);
        auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Joined before the next round, since destroying a thread that is still joinable
        // terminates the program.
        signaller.join();

        // Soon after the signal: a panel that waited for its next timer would take the minute.
        EXPECT_GE(elapsedMs, 150);
        EXPECT_LT(elapsedMs, 10000);
        // No tick may appear, so the virtual clock must not have jumped ahead to the timer at
        // 60000 ms while input was blocked.
        EXPECT_EQ(out.str(), kOpening);
        EXPECT_EQ(app.m_result, IDCANCEL);
        EXPECT_TRUE(app.m_bDestroyed);
    }
}

TEST(ConsolePanel, WaitOnTheRealClockLetsTheTicksRun)
{
    CFakeApp app;
    app.m_nPeriodMs = 50;
    auto start = std::chrono::steady_clock::now();
    // A second for three ticks of 50 ms: room for a busy machine to be late with each.
    ConsoleOutput output = RunConsole("wait 1\n", false);
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsedMs, 995);  // the clock counts whole milliseconds
    // A lower bound only, as the exact number of ticks in a real second depends on scheduling.
    EXPECT_GE(app.m_nTicks, 3);
    EXPECT_THAT(output.out, HasSubstr("position: tick 3\n"));
    EXPECT_THAT(output.out, Not(HasSubstr("error")));
    EXPECT_EQ(app.m_result, IDCANCEL);
}

}  // namespace
