// The panel's core through the headless back end and the virtual clock: the texts at start and on
// the first ticks, "Loop" with and without a session, the position line, the interval box with
// "Set Timer", the enabling of every control in every state, and how the panel ends.
#include "PanelTestSupport.h"

#include "tests/support/PanelEnabling.h"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Drives a real panel object through scripted steps and checks its fields, its controls and its
// timer after each. A test picks the replay first, as the panel connects while it is constructed;
// then Run opens the dialog and carries out the steps in order, each starting from the state and
// the virtual time the one before left. Time moves when a step calls Wait, so ticks fall on exact
// milliseconds: with a 1000 ms timer, Loop pressed at 0 requests data at 1000 and shows it at
// 2000. The parameterised tests repeat such a script for a table of inputs.
constexpr const char* kZeroLine = " Lat = 0 0.000 \t Lon = 0 0.000 \t Alt = 0 \t GA = 000 \t Head = 000  \t Timer = 1000 ms "
                                  "\t spd = 0.00 ft/s \t\t\t range = 01524.02 m";

}  // namespace

// ---- Start-up and the first tick ----

TEST_F(PanelTest, TextsAtOpenAndAfterTheFirstTick)
{
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    // The session is already open here, before there is a window; the texts are those of the
    // constructor.
    EXPECT_TRUE(dlg.m_simLink.m_bConnected);
    EXPECT_EQ(dlg.m_strPosition.str(), "void");
    EXPECT_EQ(dlg.m_strInterval.str(), "1.0");
    EXPECT_EQ(dlg.m_strStatus.str(), "");

    Run(dlg, {
        [&](HeadlessBackend&) {
            // Opened, before any tick.
            EXPECT_EQ(m_clock.NowMs(), 0);
            // Opening the dialog replaces the "void" of the constructor with this text, which
            // stays until the first tick.
            EXPECT_EQ(Text(dlg, IDC_POSITION), "test .... !");
            EXPECT_EQ(Text(dlg, IDC_STATUS), "test .... !");
            EXPECT_EQ(Text(dlg, IDC_INTERVAL), "1.0");
            EXPECT_EQ(Ctl(dlg, IDC_INTERVAL).limitChars, 4);
            EXPECT_EQ(Ctl(dlg, IDC_POSITION).limitChars, 512);
            EXPECT_EQ(TimerPeriod(dlg), 1000u);
            // The timer was set at time 0 with a period of 1000 ms, so its first tick is due at
            // 1000.
            EXPECT_EQ(TimerDue(dlg), 1000);
            HeadlessControl tilt = Ctl(dlg, IDC_TILT_SLIDER);
            EXPECT_EQ(tilt.rangeMin, 0);
            EXPECT_EQ(tilt.rangeMax, 7000);
            EXPECT_EQ(tilt.pos, 0);
            EXPECT_EQ(tilt.ticFreq, 10);
            HeadlessControl range = Ctl(dlg, IDC_RANGE_SLIDER);
            EXPECT_EQ(range.rangeMin, 300);
            EXPECT_EQ(range.rangeMax, 30000);
            EXPECT_EQ(range.pos, 5000);
            EXPECT_EQ(range.ticFreq, 10);
            // These bits are a float of about 1524.02, the value that the position line shows as
            // "range = 01524.02 m". Comparing bits lets no rounding difference pass.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(dlg.m_fRange), 0x44BE8097u);
            EXPECT_EQ(dlg.m_fTilt, 0.0f);
            EXPECT_FALSE(dlg.m_bTiltChanged);
            EXPECT_FALSE(dlg.m_bRangeChanged);
            EXPECT_FALSE(dlg.m_bLooping || dlg.m_bRecording || dlg.m_bTracking);
        },
        [&](HeadlessBackend& ui) {
            // Stops one millisecond short of the tick; the next step adds that millisecond and
            // lands on it exactly.
            ui.Wait(999);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "test .... !") << "no tick before one period";
        },
        [&](HeadlessBackend& ui) {
            ui.Wait(1);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
            EXPECT_EQ(Text(dlg, IDC_STATUS), "Connected to Flight Simulator!");
            EXPECT_EQ(Text(dlg, IDC_INTERVAL), "1.0");
            // The tick at 1000 ms has run and the timer goes on by itself, without being set
            // again.
            EXPECT_EQ(TimerDue(dlg), 2000);
        },
    });
}

// ---- "Loop" ----

TEST_F(PanelTest, LoopWithoutASessionChangesNothingTwice)
{
    CPanelDlg dlg;  // the fixture's endpoint is a replay of a missing file
    EXPECT_FALSE(dlg.m_simLink.m_bConnected);
    ASSERT_FALSE(m_diagnostics.empty());
    EXPECT_NE(m_diagnostics.front().find("no_such_flight.csv"), std::string::npos) << m_diagnostics.front();

    // Takes the id and enabled flag of every control of the dialog, in the back end's order, so
    // that one comparison shows whether a press enabled or disabled anything.
    auto snapshot = [&] {
        std::vector<std::pair<int, bool>> states;
        for (const HeadlessControl& c : m_ui.Controls(dlg.m_hWnd))
            states.emplace_back(c.id, c.enabled);
        return states;
    };
    // Filled by the first step and read by the later ones, so it has to outlive them all.
    std::vector<std::pair<int, bool>> before;
    std::vector<PanelStep> steps = {
        [&](HeadlessBackend& ui) {
            ui.Wait(1000);
            EXPECT_EQ(Text(dlg, IDC_STATUS), "Exit and Load FSX first !!!");
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
            before = snapshot();
        },
    };
    // Two presses, because a Loop that toggled something in spite of the missing session could
    // look right again after an even number of them.
    for (int press = 1; press <= 2; ++press) {
        // press is captured by value: the steps run in Run, after this loop has ended. What is
        // captured by reference lives until the end of the test.
        steps.push_back([&, press](HeadlessBackend& ui) {
            SCOPED_TRACE("press " + std::to_string(press));
            EXPECT_TRUE(ui.Click(IDC_LOOP));
            EXPECT_FALSE(dlg.m_bLooping);
            EXPECT_EQ(snapshot(), before);
            ui.Wait(1000);
            // A polling tick would show a position line here, as in
            // LoopBeforeDataShowsTheAllZeroLine; the timer text shows that polling never began.
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms") << "the next tick does not poll";
            EXPECT_EQ(Text(dlg, IDC_STATUS), "Exit and Load FSX first !!!");
            EXPECT_EQ(snapshot(), before);
        });
    }
    Run(dlg, steps);
}

TEST_F(PanelTest, LoopBeforeDataShowsTheAllZeroLine)
{
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    Run(dlg, {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
        [&](HeadlessBackend& ui) {
            // The first polling tick hands over the open acknowledgement and the flight start;
            // the data request it makes is answered at the next dispatch.
            ui.Wait(1000);
            // Polling has begun but no block has come yet, so the line is made from a sample of
            // zeros. The range isn't part of the sample and keeps its start value.
            EXPECT_EQ(Text(dlg, IDC_POSITION), kZeroLine);
            EXPECT_EQ(Text(dlg, IDC_STATUS), "Received:2  (re)Load a flight and WAIT ...");
        },
    });
}

TEST_F(PanelTest, LoopAgainStopsPollingAndKeepsTheSample)
{
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    // Copied in one step and compared in the next, after polling has stopped.
    AircraftSample polled{};
    Run(dlg, {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
        [&](HeadlessBackend& ui) {
            // Two ticks: the request at 1000 ms and its first block at 2000 ms, so there is a real
            // sample to keep.
            ui.Wait(2000);
            polled = dlg.m_sample;
            EXPECT_EQ(polled.latDeg, 47);
        },
        [&](HeadlessBackend& ui) {
            EXPECT_TRUE(ui.Click(IDC_LOOP));
            EXPECT_FALSE(dlg.m_bLooping);
            ui.Wait(1000);
            // The tick at 3000 ms finds looping off and shows the plain timer text, though a valid
            // sample is at hand.
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
            EXPECT_EQ(std::memcmp(&dlg.m_sample, &polled, sizeof polled), 0) << "the sample keeps its values";
        },
    });
}

TEST_F(PanelTest, TicksAfterTheFlightEndedShowZeros)
{
    // One row: the block at 2 s carries it, the next transmission (at 3 s) is the quit record.
    UseReplay({{0, 1000, 47.5, -122.25, 90, 100, 120}});
    CPanelDlg dlg;
    Run(dlg, {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
        [&](HeadlessBackend& ui) {
            // The row has arrived, so the zeros in the next step replace a real position.
            ui.Wait(2000);
            EXPECT_EQ(dlg.m_sample.latDeg, 47);
        },
        [&](HeadlessBackend& ui) {
            ui.Wait(1000);
            EXPECT_EQ(Text(dlg, IDC_POSITION), kZeroLine) << "not the last position";
            // Five more ticks, up to 8 s, to show that the old position doesn't come back once the
            // session has ended.
            ui.Wait(5000);
            EXPECT_EQ(Text(dlg, IDC_POSITION), kZeroLine);
        },
    });
}

// ---- The position line ----

struct PositionLineCase {
    // Becomes part of the test's name, where GoogleTest allows letters, digits and underscores.
    const char* name;
    // In the order time, altitude, latitude, longitude, heading, ground height, speed. The
    // altitude is shown in its own unit, the ground height and the speed are converted.
    ReplayLine row;
    // Compared character by character, with the tabs and the double spaces.
    const char* line;
};

class PositionLineTest : public PanelTest, public ::testing::WithParamInterface<PositionLineCase> {};

// Feeds one row through the replay and compares the whole line, both in the control and in the
// string behind it, so a change in a unit, a width or a rounding shows up.
TEST_P(PositionLineTest, ShowsTheSampleInTheExactFormat)
{
    const PositionLineCase& c = GetParam();
    UseSteadyReplay(c.row);
    CPanelDlg dlg;
    Run(dlg, {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
        [&](HeadlessBackend& ui) {
            ui.Wait(2000);  // the request at 1000 ms, its first block at 2000 ms
            EXPECT_EQ(Text(dlg, IDC_POSITION), c.line);
            EXPECT_EQ(dlg.m_strPosition.str(), c.line);
            EXPECT_EQ(Text(dlg, IDC_STATUS), "Object data received");
        },
        [&](HeadlessBackend& ui) {
            // A tick without any message keeps the data valid.
            ui.Wait(1000);
            EXPECT_EQ(Text(dlg, IDC_POSITION), c.line);
        },
    });
}

INSTANTIATE_TEST_SUITE_P(
    Samples, PositionLineTest,
    ::testing::Values(
        PositionLineCase{"SouthernWesternPadded",
                         {0, 1234.9, -33.20575, -122.375, 5.6, 3.7, 100},
                         " Lat = -33 -12.345 \t Lon = -122 -22.500 \t Alt = 1234 \t GA = 012 \t Head = 005  \t Timer = "
                         "1000 ms \t spd = 168.81 ft/s \t\t\t range = 01524.02 m"},
        PositionLineCase{"NorthernEasternNegativeGround",
                         {0, -100.7, 47.5, 8.25, 359.9, -1.6, 0.9},
                         " Lat = 47 30.000 \t Lon = 8 15.000 \t Alt = -100 \t GA = -05 \t Head = 359  \t Timer = 1000 "
                         "ms \t spd = 0.00 ft/s \t\t\t range = 01524.02 m"}),
    [](const ::testing::TestParamInfo<PositionLineCase>& info) { return std::string(info.param.name); });

// ---- The interval box and "Set Timer" ----

struct IntervalCase {
    const char* name;
    // At most four characters, as the box takes no more.
    const char* typed;
    int acceptedMs;  // 0: refused
};

class IntervalTest : public PanelTest, public ::testing::WithParamInterface<IntervalCase> {};

// Types a text, presses Set Timer halfway between two ticks and follows one of two scripts. An
// accepted text must restart the timer from the press, a refused one must leave the running timer
// as it was. The press at 1500 ms tells these apart: 5.0 makes the next tick due at 6500, while a
// refused text leaves it at 2000.
TEST_P(IntervalTest, SetTimer)
{
    const IntervalCase& c = GetParam();
    CPanelDlg dlg;
    std::vector<std::string> boxes;
    // Collects the texts as the boxes open, since MessageBoxText is empty again once a box is
    // closed. The comparison below also proves that there was exactly one.
    m_ui.OnMessageBox([&](const std::string& text) { boxes.push_back(text); });
    constexpr std::int64_t kPressMs = 1500;

    std::vector<PanelStep> steps = {
        [&](HeadlessBackend& ui) {
            ui.Wait(kPressMs);  // one tick at 1000 ms: "timer : 1000 ms"
            EXPECT_TRUE(ui.Type(IDC_INTERVAL, c.typed));
            // The typed text reaches the string at once, before Set Timer is pressed and whether
            // or not it is a usable number.
            EXPECT_EQ(dlg.m_strInterval.str(), c.typed) << "the change notification reads the box";
        },
        [&](HeadlessBackend& ui) {
            EXPECT_TRUE(ui.Click(IDC_SET_TIMER));
            if (c.acceptedMs == 0) {
                EXPECT_EQ(boxes, std::vector<std::string>{"Out of limits !"});
            } else {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(dlg.m_nIntervalMs, c.acceptedMs);
                EXPECT_EQ(TimerPeriod(dlg), static_cast<UINT>(c.acceptedMs));
                EXPECT_EQ(TimerDue(dlg), kPressMs + c.acceptedMs) << "the timer restarts at the press";
            }
        },
    };
    // The steps after the press depend on the outcome: a refusal opens a box that has to be
    // closed, an accepted text has a new period to wait for.
    if (c.acceptedMs == 0) {
        // These run inside the message box's own loop.
        steps.push_back([&](HeadlessBackend& ui) {
            EXPECT_EQ(ui.MessageBoxText(), "Out of limits !");
            EXPECT_EQ(ui.MessageBoxCaption(), "Vantrel");
            EXPECT_FALSE(ui.Click(IDC_LOOP)) << "the panel takes no input under the box";
            // Still the tick due before the press: the refusal didn't restart the timer.
            EXPECT_EQ(TimerDue(dlg), 2000);
            // From 1500 to 4500 ms, which passes the ticks at 2000, 3000 and 4000 and leaves 5000
            // as the next.
            ui.Wait(3000);
            EXPECT_EQ(TimerDue(dlg), 5000) << "ticks at 2, 3 and 4 s while the box is open";
            EXPECT_EQ(TimerPeriod(dlg), 1000u);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
        });
        steps.push_back([&](HeadlessBackend& ui) { EXPECT_TRUE(ui.PressOk()); });
        steps.push_back([&](HeadlessBackend& ui) {
            EXPECT_TRUE(ui.MessageBoxText().empty());
            EXPECT_EQ(dlg.m_nIntervalMs, 1000);
            EXPECT_EQ(TimerPeriod(dlg), 1000u);
            // The refused text stays in the box for the user to correct, while the period in use
            // stays at 1000 ms.
            EXPECT_EQ(Text(dlg, IDC_INTERVAL), c.typed);
            EXPECT_EQ(dlg.m_strInterval.str(), c.typed);
            ui.Wait(1000);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
        });
    } else {
        steps.push_back([&](HeadlessBackend& ui) {
            // Goes to the last millisecond before the new tick. For .001 this is a wait of 0, as
            // the tick is due 1 ms after the press.
            ui.Wait(c.acceptedMs - 1);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms") << "no tick before one new period";
        });
        steps.push_back([&](HeadlessBackend& ui) {
            ui.Wait(1);
            EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : " + std::to_string(c.acceptedMs) + " ms");
            // The new period repeats, counted from the press: for 5.0 the ticks are at 6500 and
            // 11500 ms.
            EXPECT_EQ(TimerDue(dlg), kPressMs + 2 * c.acceptedMs);
            EXPECT_EQ(Text(dlg, IDC_INTERVAL), c.typed);
        });
    }
    Run(dlg, steps);
}

// The limits are 1 and 5000 ms, both accepted: .001 and 5.0 pass, 0 and 5.01 don't. A comma counts
// as the decimal point, so 3,7 gives 3700 and 5,01 is refused like 5.01. Text behind a number is
// ignored, so 2.5x gives 2500, but 0x1 is not taken as a hexadecimal 1. Text without a number, an
// empty box, nan and inf are all refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntervalTest,
    ::testing::Values(IntervalCase{"FivePointZero", "5.0", 5000}, IntervalCase{"FivePointZeroOne", "5.01", 0},
                      IntervalCase{"PointZeroZeroOne", ".001", 1}, IntervalCase{"ZeroPointZeroFive", "0.05", 50},
                      IntervalCase{"Zero", "0", 0}, IntervalCase{"MinusOne", "-1", 0},
                      IntervalCase{"Letters", "abc", 0}, IntervalCase{"Empty", "", 0},
                      IntervalCase{"OneE30", "1e30", 0}, IntervalCase{"Nan", "nan", 0},
                      IntervalCase{"Inf", "inf", 0}, IntervalCase{"Hex", "0x1", 0},
                      IntervalCase{"TrailingLetter", "2.5x", 2500}, IntervalCase{"DecimalComma", "3,7", 3700},
                      IntervalCase{"CommaFirst", ",25", 250}, IntervalCase{"CommaPastFive", "5,01", 0}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

// The box keeps four characters, so 0.125 becomes 0.12 and the timer gets 120 ms, not 125. Type
// still succeeds: the fifth character is dropped and the rest stands.
TEST_F(PanelTest, IntervalBoxTakesNoFifthCharacter)
{
    CPanelDlg dlg;
    Run(dlg, {
        [&](HeadlessBackend& ui) {
            EXPECT_TRUE(ui.Type(IDC_INTERVAL, "0.125"));
            EXPECT_EQ(Text(dlg, IDC_INTERVAL), "0.12");
            EXPECT_EQ(dlg.m_strInterval.str(), "0.12");
        },
        [&](HeadlessBackend& ui) {
            EXPECT_TRUE(ui.Click(IDC_SET_TIMER));
            EXPECT_EQ(dlg.m_nIntervalMs, 120);
        },
    });
}

// ---- Enabling, in every state ----

namespace {

using namespace panelenabling;

// One step of the walk through the panel's states: what is done, whether the control takes it, and
// the state that must hold afterwards.
struct EnablingRow {
    // Shown with a failure, to tell which row it belongs to.
    const char* name;
    std::function<bool(HeadlessBackend&)> action;  // null: none
    bool bAccepted;                                // false: the control is disabled, nothing happens
    // Gives the three flags and the enabling of the switchable controls. For a refused action it
    // is the state of the row before.
    PanelState after;
};

}  // namespace

// Walks one dialog through Idle, Polling, Recording and Tracking and checks the complete state
// after every row. The rows are a chain: each starts where the last one ended, so a row can't be
// moved or taken out without a look at its neighbours.
TEST_F(PanelTest, EnablingTableOfAllStates)
{
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    // Makes an action for a control. The inner lambda copies id, as it is called long after click
    // has returned.
    auto click = [](int id) { return [id](HeadlessBackend& ui) { return ui.Click(id); }; };
    const std::vector<EnablingRow> rows = {
        {"dialog opens: Idle", nullptr, true, kIdle},
        {"Print Position refused in Idle", click(IDC_PRINT_POSITION), false, kIdle},
        {"Track Path refused in Idle", click(IDC_TRACK_PATH), false, kIdle},
        {"Loop with a session: Idle to Polling", click(IDC_LOOP), true, kPolling},
        {"Loop: Polling to Idle", click(IDC_LOOP), true, kIdle},
        {"Loop again: Idle to Polling", click(IDC_LOOP), true, kPolling},
        {"Get File Path refused in Polling", click(IDC_GET_FILE_PATH), false, kPolling},
        {"sliders refused in Polling", [](HeadlessBackend& ui) { return ui.DragSlider(IDC_TILT_SLIDER, 100); }, false,
         kPolling},
        {"Print Position in Polling", click(IDC_PRINT_POSITION), true, kPolling},
        {"Save Path: Polling to Recording", click(IDC_SAVE_PATH), true, kRecording},
        {"Loop refused while recording", click(IDC_LOOP), false, kRecording},
        {"Save Path refused while recording", click(IDC_SAVE_PATH), false, kRecording},
        {"Track Path refused while recording", click(IDC_TRACK_PATH), false, kRecording},
        {"Print Position while recording", click(IDC_PRINT_POSITION), true, kRecording},
        {"a tick while recording", [](HeadlessBackend& ui) { ui.Wait(1000); return true; }, true, kRecording},
        {"Get File Path: Recording to Polling", click(IDC_GET_FILE_PATH), true, kPolling},
        {"Track Path: Polling to Tracking", click(IDC_TRACK_PATH), true, kTracking},
        {"Loop refused while tracking", click(IDC_LOOP), false, kTracking},
        {"Save Path refused while tracking", click(IDC_SAVE_PATH), false, kTracking},
        {"Get File Path refused while tracking", click(IDC_GET_FILE_PATH), false, kTracking},
        {"Print Position while tracking", click(IDC_PRINT_POSITION), true, kTracking},
        {"tilt slider released while tracking",
         [](HeadlessBackend& ui) { return ui.DragSlider(IDC_TILT_SLIDER, 2000); }, true, kTracking},
        {"range slider released while tracking",
         [](HeadlessBackend& ui) { return ui.DragSlider(IDC_RANGE_SLIDER, 2000); }, true, kTracking},
        {"a tick while tracking", [](HeadlessBackend& ui) { ui.Wait(1000); return true; }, true, kTracking},
        {"Track Path: Tracking to Polling", click(IDC_TRACK_PATH), true, kPolling},
        {"Track Path on again", click(IDC_TRACK_PATH), true, kTracking},
        {"Track Path off again", click(IDC_TRACK_PATH), true, kPolling},
        {"Loop: Polling to Idle at the end", click(IDC_LOOP), true, kIdle},
    };

    CPanelDlg dlg;
    std::vector<PanelStep> steps;
    for (const EnablingRow& row : rows) {
        // row refers to an element of rows, not to a copy, so rows must stay alive and unchanged
        // until Run has ended.
        steps.push_back([&](HeadlessBackend& ui) {
            SCOPED_TRACE(row.name);
            // The opening row has no action; it checks the state the dialog starts in.
            if (row.action) {
                EXPECT_EQ(row.action(ui), row.bAccepted);
            }
            EXPECT_EQ(dlg.m_bLooping, row.after.bLooping);
            EXPECT_EQ(dlg.m_bRecording, row.after.bRecording);
            EXPECT_EQ(dlg.m_bTracking, row.after.bTracking);
            // kSwitchable, kSwitchableNames and enabled run in parallel: index i means the same
            // control in all three.
            for (std::size_t i = 0; i < std::size(kSwitchable); ++i)
                EXPECT_EQ(Enabled(dlg, kSwitchable[i]), row.after.enabled[i]) << kSwitchableNames[i];
            // Never disabled, never enabled.
            for (int id : {IDC_SET_TIMER, static_cast<int>(IDOK), static_cast<int>(IDCANCEL), IDC_INTERVAL, IDC_STATUS})
                EXPECT_TRUE(Enabled(dlg, id)) << "control " << id;
            EXPECT_FALSE(Enabled(dlg, IDC_POSITION));
            // The invariants the commands keep.
            EXPECT_EQ(dlg.m_pTrackFile != nullptr, dlg.m_bTracking);
            // The path document exists exactly while recording, as the track file object does
            // while tracking.
            EXPECT_EQ(dlg.m_pPathDoc != nullptr, dlg.m_bRecording);
            // Checked on disk after every row, so leaving Tracking has to delete the file and not
            // just close it.
            EXPECT_EQ(Exists(kTrackFile), dlg.m_bTracking);
        });
    }
    Run(dlg, steps);
}

// ---- Ending the panel ----

struct EndCase {
    const char* name;
    // Tells whether the back end could do it; a false fails the test before the result is looked
    // at.
    std::function<bool(HeadlessBackend&)> action;
    // What the modal run has to return to its caller.
    INT_PTR result;
};

class EndTest : public PanelTest, public ::testing::WithParamInterface<EndCase> {};

// Ends the panel at 1500 ms, after one tick and with the next one pending, so a running timer must
// not keep the dialog open.
TEST_P(EndTest, EndsTheModalRun)
{
    const EndCase& c = GetParam();
    CPanelDlg dlg;
    INT_PTR result = Run(dlg, {
                                  [&](HeadlessBackend& ui) { ui.Wait(1500); },
                                  [&](HeadlessBackend& ui) { EXPECT_TRUE(c.action(ui)); },
                              });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "the window is gone";
}

// The close box has to count as Cancel, not as OK.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(EndCase{"OkButton", [](HeadlessBackend& ui) { return ui.PressOk(); }, IDOK},
                      EndCase{"CancelButton", [](HeadlessBackend& ui) { return ui.PressCancel(); }, IDCANCEL},
                      EndCase{"CloseBox", [](HeadlessBackend& ui) { return ui.CloseTop(); }, IDCANCEL}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, EndingWhileTrackingRemovesTheLiveTrackFile)
{
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    // On the heap, so that the test decides when the destructor runs and can look at the file
    // before and after it.
    auto dlg = std::make_unique<CPanelDlg>();
    Run(*dlg, {
                  [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                  [&](HeadlessBackend& ui) { ui.Wait(2000); },
                  [&](HeadlessBackend& ui) {
                      EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                      // One more tick while tracking; the file is there and the panel is then
                      // ended without Track Path being switched off.
                      ui.Wait(1000);
                      EXPECT_TRUE(Exists(kTrackFile));
                  },
              });
    // The modal run is over; the destructor deals with the file.
    EXPECT_TRUE(Exists(kTrackFile));
    // Runs the destructor, which has to remove the track file and close the session.
    dlg.reset();
    EXPECT_FALSE(Exists(kTrackFile));
    EXPECT_EQ(g_bConnected, 0) << "the session closes with the panel";
}

TEST_F(PanelTest, EndingWhileRecordingLeavesThePathFileEmpty)
{
    // 2000 kt at 1 s ticks: a point every other tick.
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 2000});
    auto dlg = std::make_unique<CPanelDlg>();
    Run(*dlg, {
                  [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                  [&](HeadlessBackend& ui) { ui.Wait(2000); },
                  [&](HeadlessBackend& ui) {
                      // Recording begins at 2000 ms, once a valid sample is there.
                      EXPECT_TRUE(ui.Click(IDC_SAVE_PATH));
                      // Ten ticks at 2000 kt, about 3376 ft each, give around five points. They
                      // are still held in memory: the file exists with 0 bytes.
                      ui.Wait(10000);
                      EXPECT_NE(dlg->m_fPathFeet, 0.0f) << "the odometer ran";
                      EXPECT_EQ(std::filesystem::file_size(kPathFile), 0u);
                  },
              });
    dlg.reset();
    // An ASSERT, since file_size throws for a missing file and the test should stop with a plain
    // failure instead.
    ASSERT_TRUE(Exists(kPathFile));
    EXPECT_EQ(std::filesystem::file_size(kPathFile), 0u) << "an unfinished recording gets nothing on disk";
}
