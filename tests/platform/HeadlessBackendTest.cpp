// Tests of the headless back end: timers on the virtual and the real clock, nested modal loops,
// user actions and what they refuse, typing limits, sliders, and the observers.
#include "WindowTestSupport.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::ElementsAre;

namespace {

// Drives CTestDlg dialogs through HeadlessBackend and checks what they log, return and refuse. A
// test sets reactions on the dialog's hooks and queues steps with Then before DoModal, because
// DoModal blocks and the steps run from inside its loop. Waits and user actions are made from
// those steps, and a step or a hook ends the dialog so that DoModal returns. The virtual clock
// lets times be compared exactly; the last test installs its own backend on the steady clock and
// checks lower bounds instead.
class HeadlessBackendTest : public HeadlessTest {};

// Looks the control up on the topmost dialog at the moment of the call, so a row has to call it
// from a step, while its dialog is open.
void EnableWindowOf(HeadlessBackend& ui, int nID, bool bEnable)
{
    ui.Enable(ui.GetControl(ui.TopDialog(), nID), bEnable);
}

TEST_F(HeadlessBackendTest, TimerTicksOncePerPeriodAndSetTimerReplacesThePeriod)
{
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 100); };
    script.Then([](HeadlessBackend& ui) { ui.Wait(350); });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(dlg.SetTimer(1, 250), 1u);  // same id: the new period counts from now (350)
        UINT periodMs = 0;
        std::int64_t dueMs = 0;
        ASSERT_TRUE(ui.TimerInfo(dlg.m_hWnd, 1, periodMs, dueMs));
        EXPECT_EQ(periodMs, 250u);
        EXPECT_EQ(dueMs, 600);
        // Runs from 350 to 950, so the replaced timer ticks at 600 and 850; the old period would
        // have ticked at 400.
        ui.Wait(600);
    });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(dlg.KillTimer(1), TRUE);
        EXPECT_EQ(dlg.KillTimer(1), FALSE);
        // A timer that outlived KillTimer would tick at 1100 and show in the log.
        ui.Wait(1000);
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });

    dlg.DoModal();
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "timer:1@100", "timer:1@200", "timer:1@300", "timer:1@600", "timer:1@850"));
    // 350 + 600 + 1000: the three waits are all the time that passes.
    EXPECT_EQ(clock.NowMs(), 1950);
}

TEST_F(HeadlessBackendTest, ALateTimerTicksOnceAndCountsItsNextPeriodFromNow)
{
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 100); };
    // The driver keeps the thread busy for a second: no burst of ten ticks follows.
    script.Then([&](HeadlessBackend&) { clock.Advance(1000); });
    script.Then([&](HeadlessBackend& ui) {
        // The tick due at 100 came at 1000, between the two steps, and the periods missed in the
        // meantime are not made up.
        EXPECT_EQ(dlg.Count("timer:"), 1u);
        UINT periodMs = 0;
        std::int64_t dueMs = 0;
        ui.TimerInfo(dlg.m_hWnd, 1, periodMs, dueMs);
        EXPECT_EQ(dueMs, 1100);
        EXPECT_EQ(script.m_lastMsToNextTimer, 100);
        ui.PressCancel();
    });
    dlg.DoModal();
}

TEST_F(HeadlessBackendTest, TicksGoOnWhileAMessageBoxIsOpenAndThePanelTakesNoInput)
{
    CTestDlg dlg;
    int boxResult = 0;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 100); };
    // MessageBox returns only once the box is answered, so the next step runs inside this handler
    // and boxResult is filled after PressOk.
    dlg.m_onPress = [&](CTestDlg& d) { boxResult = d.MessageBox("Out of limits !"); };
    std::vector<std::string> boxes;
    ui.OnMessageBox([&](const std::string& text) { boxes.push_back(text); });

    script.Then([](HeadlessBackend& ui) { ui.Click(IDC_T_PRESS); });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_TRUE(ui.IsMessageBox(ui.TopWindow()));
        // The box is the top window but does not count as a dialog, so TopDialog still finds the
        // panel below it.
        EXPECT_EQ(ui.TopDialog(), dlg.m_hWnd);
        EXPECT_FALSE(ui.Click(IDC_T_PRESS));
        EXPECT_FALSE(ui.Type(IDC_T_EDIT, "1"));
        EXPECT_FALSE(ui.ChooseSystemMenu(SC_CLOSE));
        ui.Wait(300);
        // Ticks at 100, 200 and 300 reach the panel although its press handler is still waiting
        // for the box.
        EXPECT_EQ(dlg.Count("timer:"), 3u);
        ui.PressOk();
    });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(ui.TopWindow(), dlg.m_hWnd);
        EXPECT_EQ(ui.MessageBoxText(), "");
        ui.PressCancel();
    });

    dlg.DoModal();
    EXPECT_EQ(boxResult, IDOK);
    EXPECT_THAT(boxes, ElementsAre("Out of limits !"));
}

TEST_F(HeadlessBackendTest, AnOwnerKeepsTickingUnderANestedDialog)
{
    CTestDlg owner;
    CTestDlg inner(kPlainDialog, &owner);
    owner.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 500); };
    // DoModal of inner blocks inside owner's handler; the tick count below shows the nested loop
    // serving owner's timer.
    owner.m_onPress = [&](CTestDlg&) { inner.DoModal(); };
    script.Then([](HeadlessBackend& ui) { ui.Click(IDC_T_PRESS); });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(ui.Owner(inner.m_hWnd), owner.m_hWnd);
        ui.Wait(1000);
        EXPECT_EQ(owner.Count("timer:"), 2u);
        // Goes to inner, the topmost dialog; owner needs a PressCancel of its own in the next
        // step.
        ui.PressOk();
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });
    owner.DoModal();
}

struct RefusedAction {
    const char* name;
    // Performs one user action, after any setup it needs, and returns the backend's answer; false
    // means refused.
    std::function<bool(HeadlessBackend&)> action;
};

TEST_F(HeadlessBackendTest, ActionsOnControlsThatCannotTakeThemDoNothing)
{
    const RefusedAction rows[] = {
        {"click a disabled button", [](HeadlessBackend& ui) { return ui.Click(IDC_T_OFF); }},
        {"click an edit box", [](HeadlessBackend& ui) { return ui.Click(IDC_T_EDIT); }},
        {"click a missing id", [](HeadlessBackend& ui) { return ui.Click(4242); }},
        {"type into a button", [](HeadlessBackend& ui) { return ui.Type(IDC_T_PRESS, "x"); }},
        {"type into a disabled edit box", [](HeadlessBackend& ui) {
             EnableWindowOf(ui, IDC_T_EDIT, false);
             return ui.Type(IDC_T_EDIT, "x");
         }},
        {"drag an edit box", [](HeadlessBackend& ui) { return ui.DragSlider(IDC_T_EDIT, 5); }},
        {"drag a disabled slider", [](HeadlessBackend& ui) {
             EnableWindowOf(ui, IDC_T_SLIDER, false);
             return ui.DragSlider(IDC_T_SLIDER, 5);
         }},
        {"key a disabled slider", [](HeadlessBackend& ui) {
             EnableWindowOf(ui, IDC_T_SLIDER, false);
             return ui.KeySlider(IDC_T_SLIDER, 5);
         }},
        {"ok with the OK button disabled", [](HeadlessBackend& ui) {
             EnableWindowOf(ui, IDOK, false);
             return ui.PressOk();
         }},
    };
    for (const RefusedAction& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh dialog for each row keeps a control disabled by one row from affecting the next.
        CTestDlg dlg;
        ScriptDriver driver;
        ui.SetDriver(&driver);
        // Declared outside the steps because the first fills it and the second reads it.
        std::vector<HeadlessControl> before;
        driver.Then([&](HeadlessBackend& ui) {
            before = ui.Controls(ui.TopDialog());
            EXPECT_FALSE(row.action(ui));
        });
        driver.Then([&](HeadlessBackend& ui) {
            std::vector<HeadlessControl> after = ui.Controls(ui.TopDialog());
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].text, before[i].text) << after[i].name;
                EXPECT_EQ(after[i].pos, before[i].pos) << after[i].name;
            }
            ui.PressCancel();
        });
        // IDCANCEL shows that the dialog lived on to the second step; an accepted OK in the last
        // row would have ended it with IDOK.
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_THAT(dlg.m_log, ElementsAre("init"));
    }
}

TEST_F(HeadlessBackendTest, TypingKeepsTheFirstCharactersTheLimitAllows)
{
    struct Row {
        const char* name;
        // Counted in bytes, 0 for none: "abc" plus a two-byte letter is 5 bytes, and a plain cut
        // at 4 would leave half a letter, so "abc" stays.
        int limit;
        const char* typed;
        const char* kept;
    } rows[] = {
        {"within the limit", 4, "1.0", "1.0"},
        {"one over", 4, "12345", "1234"},
        {"a two-byte letter that fits", 4, "ab\xC3\xA9", "ab\xC3\xA9"},
        {"a two-byte letter cut in half is dropped", 4, "abc\xC3\xA9", "abc"},
        {"no limit", 0, "a long text, as long as it likes", "a long text, as long as it likes"},
        {"empty", 4, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTestDlg dlg;
        dlg.m_nEditLimit = row.limit;
        ScriptDriver driver;
        ui.SetDriver(&driver);
        driver.Then([&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_T_EDIT, row.typed)); });
        driver.Then([&](HeadlessBackend& ui) {
            EXPECT_EQ(ui.GetText(ui.GetControl(ui.TopDialog(), IDC_T_EDIT)), row.kept);
            ui.PressCancel();
        });
        dlg.DoModal();
        // One change is reported per Type call, with the kept text; typing nothing reports one as
        // well.
        EXPECT_THAT(dlg.m_log, ElementsAre("init", std::string("change:") + row.kept));
    }
}

TEST_F(HeadlessBackendTest, ADragIsReleasedAndHeldToTheRangeAKeyMoveIsNotNotified)
{
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.m_slider.SetRange(300, 30000); };
    script.Then([](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_T_SLIDER, 99999)); });
    script.Then([](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_T_SLIDER, -5)); });
    script.Then([&](HeadlessBackend&) {
        // The key move succeeds and changes the position, yet adds nothing to the log checked
        // below.
        EXPECT_TRUE(ui.KeySlider(IDC_T_SLIDER, 5000));
        EXPECT_EQ(dlg.m_slider.GetPos(), 5000);
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });
    dlg.DoModal();
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "released:30000 from 2003", "released:300 from 2003"));
}

TEST_F(HeadlessBackendTest, WithoutADriverTheLoopRunsItsTimersUntilTheDialogEnds)
{
    ui.SetDriver(nullptr);
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 1000); };
    dlg.m_onTimer = [](CTestDlg& d) {
        // The tick is in the log before this hook runs, so the count reaches 3 during the third
        // tick itself.
        if (d.Count("timer:") == 3)
            d.EndDialog(42);
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    // Three periods of 1000 ms: with no driver the loop moves the virtual clock on to the due
    // times by itself.
    EXPECT_EQ(clock.NowMs(), 3000);

    // Nothing could ever end a loop with neither driver nor timer: it ends at once.
    CTestDlg idle;
    EXPECT_EQ(idle.DoModal(), -1);
}

TEST_F(HeadlessBackendTest, ADialogEndedDuringItsInitialisationIsNeverShown)
{
    int opened = 0;
    ui.OnDialogOpened([&](HWND, const std::string&) { ++opened; });
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.EndDialog(IDOK); };
    // The result given to EndDialog still comes back, though no opening was reported.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(opened, 0);
}

TEST_F(HeadlessBackendTest, ObserversSeeOpeningsAndEachOutsideMessageOnce)
{
    std::vector<std::string> events;
    ui.OnDialogOpened([&](HWND, const std::string& caption) { events.push_back("opened " + caption); });
    ui.OnDispatched([&] { events.push_back("dispatched"); });
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 100); };
    // The tick sets a text (EN_CHANGE, sent inside the tick): still one dispatch.
    dlg.m_onTimer = [](CTestDlg& d) { d.GetDlgItem(IDC_T_EDIT)->SetWindowText("tick"); };
    // Brings the one tick due at 100; the later steps do not move the clock, so no second tick
    // follows.
    script.Then([](HeadlessBackend& ui) { ui.Wait(100); });
    script.Then([](HeadlessBackend& ui) { ui.KeySlider(IDC_T_SLIDER, 3); });  // no message at all
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });
    dlg.DoModal();
    // The two dispatches are the tick and the Cancel press.
    EXPECT_THAT(events, ElementsAre("opened Test Dialog", "dispatched", "dispatched"));
    EXPECT_EQ(dlg.Count("change:"), 1u);
}

TEST(HeadlessBackendRealClock, TimersFireOnTheSteadyClock)
{
    // The clock is installed before the backend and, by reverse destruction, is still in place
    // while the backend goes away.
    SteadyClock steady;
    ScopedClock scopedClock(steady);
    HeadlessBackend ui;
    ScopedWindowBackend scopedUi(ui);
    CTestDlg dlg;
    dlg.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 20); };
    dlg.m_onTimer = [](CTestDlg& d) {
        if (d.Count("timer:") == 3)
            d.EndDialog(IDOK);
    };
    std::int64_t startMs = steady.NowMs();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GE(steady.NowMs() - startMs, 58);  // three periods, whole milliseconds

    // Wait on the real clock runs the timers for that long (300 ms for two of 30 ms: room for a
    // busy machine to be late with each).
    CTestDlg waiting;
    ScriptDriver driver;
    ui.SetDriver(&driver);
    waiting.m_onInit = [](CTestDlg& d) { d.SetTimer(1, 30); };
    driver.Then([&](HeadlessBackend& ui) {
        std::int64_t before = steady.NowMs();
        ui.Wait(300);
        EXPECT_GE(steady.NowMs() - before, 300);
        EXPECT_GE(waiting.Count("timer:"), 2u);
        ui.PressCancel();
    });
    waiting.DoModal();
}

}  // namespace
