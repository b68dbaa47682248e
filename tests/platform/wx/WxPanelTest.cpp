// The control panel end to end on the wxWidgets back end under Xvfb: the real panel on the
// demo flight and the real clock, driven with the toolkit's input simulator as a user would.
#include "tests/platform/wx/DesktopSession.h"
#include "tests/platform/wx/ModalWatch.h"
#include "tests/platform/wx/UiScript.h"

#include "panel/PanelDlg.h"
#include "platform/simconnect/SimEndpoint.h"
#include "platform/window/DialogTemplate.h"
#include "res/Resource.h"
#include "tests/support/PanelEnabling.h"
#include "tests/support/PositionLine.h"
#include "tests/support/TestFiles.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Opens the real panel on the demo endpoint and plays scripts of waits and user actions against
// it. A test body first queues its steps, then Run() starts the script and blocks in the panel's
// modal loop, from which the queued lambdas are called; code after Run() sees a panel that has
// ended. Values handed from one step to a later one therefore live behind shared pointers. Effects
// that arrive through the event loop or the panel's timer are waited for before they are checked.
// The last step of each script ends the panel, without which Run() would not return.
constexpr const char* kTrackFile = "test_track_path.kml";
// Byte offset of the five-character tilt text in the live file. It holds only while everything
// written before it keeps its length.
constexpr std::streamoff kTiltAt = 583;

// Tests by opening, so a file that exists but cannot be read counts as absent.
bool FileExists(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

// Gives exactly count bytes or an empty string, never a part: 5 bytes at 583 need a file of at
// least 588. A file that is missing or still too short thus compares unequal, and a polling wait
// simply tries again.
std::string FileBytes(const char* path, std::streamoff at, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    if (!in.seekg(at) || !in.read(bytes.data(), static_cast<std::streamsize>(count)))
        return std::string();
    return bytes;
}

// The text a control shows: a static's label sits inside it.
std::string Label(wxWindow* pControl)
{
    // The first static text child wins; a control without one, such as a button, gives its own
    // label.
    for (wxWindow* pChild : pControl->GetChildren())
        if (auto* pLabel = dynamic_cast<wxStaticText*>(pChild))
            return pLabel->GetLabel().utf8_string();
    return pControl->GetLabel().utf8_string();
}

// The lines a multi-line box shows, as GTK wrapped its text, with no-break spaces as spaces.
std::vector<std::string> DisplayLines(wxTextCtrl* pEdit)
{
    std::vector<std::string> lines;
    auto* pWidget = static_cast<GtkWidget*>(pEdit->GetHandle());
    // A multi-line wxTextCtrl hands out the scrolled window around its text view, so the view is
    // taken from inside it. Anything that holds no text view ends in an empty list.
    if (GTK_IS_BIN(pWidget) && !GTK_IS_TEXT_VIEW(pWidget))
        pWidget = gtk_bin_get_child(GTK_BIN(pWidget));
    if (!GTK_IS_TEXT_VIEW(pWidget))
        return lines;
    GtkTextView* pView = GTK_TEXT_VIEW(pWidget);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(pView), &start);
    while (!gtk_text_iter_is_end(&start)) {
        GtkTextIter end = start;
        // False means there is no further display line to go to. Moving end to the end of the
        // buffer then takes in the last line and lets the loop stop.
        if (!gtk_text_view_forward_display_line(pView, &end))
            gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(pView), &end);
        gchar* pText = gtk_text_iter_get_text(&start, &end);
        std::string line = pText;
        g_free(pText);
        // A no-break space is two bytes in UTF-8 and becomes one, so the search goes on from the
        // same index without missing a neighbouring one.
        for (std::size_t at = line.find("\xC2\xA0"); at != std::string::npos; at = line.find("\xC2\xA0", at))
            line.replace(at, 2, " ");
        lines.push_back(line);
        start = end;
    }
    return lines;
}

// Holds the panel and everything it runs on. Members are destroyed in reverse order: the panel
// first, then the script with its timers, the scoped back end, and the working folder near the
// end, so the panel can still remove its files from that folder.
class WxPanelTest : public ::testing::Test {
protected:
    // The macro returns from SetUp when there is no desktop, and GoogleTest then leaves out the
    // test body, so the tests use m_pUi and m_pPanel without checking them. The endpoint and the
    // back end are chosen before the panel is constructed.
    void SetUp() override
    {
        VANTREL_REQUIRE_DESKTOP();
        std::string error;
        ASSERT_TRUE(SelectSimEndpoint("demo", error)) << error;
        ASSERT_FALSE(m_workDir.Path().empty()) << "no temporary folder";
        m_pUi = CDesktopSession::Get().Backend();
        m_pScoped = std::make_unique<ScopedWindowBackend>(*m_pUi);
        m_pScript = std::make_unique<CUiScript>(*m_pUi);
        m_pPanel = std::make_unique<CPanelDlg>();
        m_app.m_pMainWnd = m_pPanel.get();
    }
    // Runs after a skip or a failed SetUp as well, when the pointers may still be null, so it
    // touches none of them.
    void TearDown() override { SetSimEndpointFactory(nullptr); }

    HWND Panel() const { return m_pPanel->m_hWnd; }
    // Null when the back end's window for the panel is not a wxDialog.
    wxDialog* PanelWindow() const { return dynamic_cast<wxDialog*>(m_pUi->WindowOf(Panel())); }
    // Looks the control up afresh on each call, through the panel's current handle, so it belongs
    // in steps that run while the panel is open.
    wxWindow* Window(int nID) const { return m_pUi->WindowOf(m_pUi->GetControl(Panel(), nID)); }
    std::string Text(int nID) const { return m_pUi->GetText(m_pUi->GetControl(Panel(), nID)); }
    // The panel is up and the window manager has made it the active window.
    bool Active() const { return Panel() && CUiScript::Active(PanelWindow()); }

    // The open About box, if any.
    wxDialog* AboutBox() const
    {
        // The title alone is not enough: the dialog must also be one the back end knows, and
        // visible, so a box that is hidden but not yet destroyed counts as gone.
        for (wxWindow* pWindow : wxTopLevelWindows) {
            auto* pDialog = dynamic_cast<wxDialog*>(pWindow);
            if (pDialog && m_pUi->DialogOf(pDialog) && pDialog->GetTitle() == "About Vantrel" &&
                pDialog->IsShownOnScreen())
                return pDialog;
        }
        return nullptr;
    }
    // The About box, once it is the active window (keys reach it).
    wxDialog* ActiveAboutBox() const
    {
        wxDialog* pAbout = AboutBox();
        return pAbout && CUiScript::Active(pAbout) ? pAbout : nullptr;
    }

    // Start() only arms a timer, which first fires inside DoModal's loop. The script moves its
    // index on before it runs an action, so a last step that closes the panel still counts as
    // finished; a timed-out script, or steps left over, do not.
    INT_PTR Run()
    {
        m_pScript->Start();
        INT_PTR result = m_pPanel->DoModal();
        EXPECT_TRUE(m_pScript->Finished()) << "the panel ended before its script";
        return result;
    }

    // The panel's files go to a folder of the test's own, as the tests beside it run at the same
    // time and write the same names.
    testfiles::CTempWorkingDir m_workDir{"vantrel_desktop"};
    CWinApp m_app;  // the application's name ("Vantrel") captions the message box
    WxBackend* m_pUi = nullptr;
    std::unique_ptr<ScopedWindowBackend> m_pScoped;
    std::unique_ptr<CUiScript> m_pScript;
    std::unique_ptr<CPanelDlg> m_pPanel;
};

// Checks the freshly opened panel against its dialog template: size, position, order and state of
// each control, then focus, default button and icons.
TEST_F(WxPanelTest, OpensAsTheTemplateSaysAndTheCloseBoxEndsIt)
{
    m_pScript->Wait("the panel active on screen after its first tick",
                    [this] { return Active() && Text(IDC_STATUS) == "Connected to Flight Simulator!"; });
    m_pScript->Do("the window", [this] {
        wxDialog* pPanel = PanelWindow();
        EXPECT_EQ(pPanel->GetTitle(), "Vantrel");
        // At 6 by 13 pixels per 4 by 8 units, 320 * 6 / 4 = 480 and 200 * 13 / 8 = 325.
        EXPECT_EQ(pPanel->GetClientSize(), wxSize(480, 325)) << "320 by 200 dialog units";
        const DialogTemplate* pTemplate = FindDialogTemplate(IDD_PANEL);
        // A failed ASSERT inside a step leaves only that lambda; the script goes on and still
        // closes the panel.
        ASSERT_NE(pTemplate, nullptr);
        const wxWindowList& children = pPanel->GetChildren();
        // Asserted before the loop, which pairs children with template entries purely by position.
        ASSERT_EQ(children.size(), 16u);
        std::size_t i = 0;
        for (wxWindow* pChild : children) {
            // Adding half the divisor rounds to the nearest pixel: 14 units of height give (14 *
            // 13 + 4) / 8 = 23, where plain division would give 22.
            const ControlTemplate& ct = pTemplate->controls[i++];
            // Dialog units at 6 by 13 pixels per 4 by 8 units, rounded.
            const wxRect expected((ct.x * 6 + 2) / 4, (ct.y * 13 + 4) / 8, (ct.cx * 6 + 2) / 4, (ct.cy * 13 + 4) / 8);
            EXPECT_EQ(pChild->GetRect(), expected) << ct.name << " " << ct.text;
            // A control without a positive id cannot be looked up by id, so only its place and
            // state are compared.
            if (ct.id > 0) {
                EXPECT_EQ(pChild, Window(ct.id)) << ct.name << ": children in template order";
            }
            // IsThisEnabled reads the control's own flag, whatever the state of its parent.
            EXPECT_EQ(pChild->IsThisEnabled(), (ct.style & WS_DISABLED) == 0) << ct.name;
        }
        EXPECT_EQ(pPanel->GetDefaultItem(), Window(IDC_SET_TIMER));
        EXPECT_EQ(wxWindow::FindFocus(), Window(IDC_INTERVAL)) << "the first control has the focus";
        EXPECT_EQ(Text(IDC_INTERVAL), "1.0");
        EXPECT_EQ(Text(IDC_POSITION), "timer : 1000 ms");
        EXPECT_TRUE(Window(IDC_STATUS)->HasFlag(wxBORDER_SUNKEN));
        EXPECT_FALSE(Window(IDC_TILT_SLIDER)->HasFlag(wxSL_AUTOTICKS));
        wxIconBundle icons = pPanel->GetIcons();
        // FALLBACK_NONE accepts an icon of exactly this size; otherwise another size could stand
        // in and hide a missing one.
        EXPECT_TRUE(icons.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).IsOk()) << "the large icon";
        EXPECT_TRUE(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).IsOk()) << "the small icon";
    });
    m_pScript->Do("a screenshot", [this] {
        EXPECT_TRUE(CDesktopSession::Get().Screenshot("wx_panel.png"))
            << "import -window root failed";
    });
    // Close() sends the window the same close event as the window manager's close box, and the
    // panel must answer it as Cancel.
    m_pScript->Do("the close box", [this] { PanelWindow()->Close(); });
    EXPECT_EQ(Run(), IDCANCEL);
}

// The position line in the panel's box at 100%, 150% and 200% of its size and font, and with a
// fixed-pitch font in place of the dialog's: wherever GTK breaks it, each line holds whole fields.
TEST_F(WxPanelTest, PositionLineBreaksOnlyBetweenFields)
{
    struct ScaleCase {
        const char* name;
        double scale;
        bool bFixedPitch;
    };
    static const ScaleCase kCases[] = {
        {"100 percent", 1.0, false}, {"150 percent", 1.5, false}, {"200 percent", 2.0, false},
        {"fixed-pitch font", 1.0, true}, {"fixed-pitch font at 200 percent", 2.0, true},
    };
    // Filled by a step and read by later ones. Each case scales from these original values, not
    // from the case before it, so 200 percent after 150 percent means 2.0 times the template's
    // size and not 3.0.
    auto pBase = std::make_shared<std::pair<wxSize, wxFont>>();
    m_pScript->Wait("the panel active on screen", [this] { return Active(); });
    m_pScript->Do("the box as the template makes it", [this, pBase] {
        wxWindow* pBox = Window(IDC_POSITION);
        *pBase = {pBox->GetSize(), pBox->GetFont()};
    });
    for (const ScaleCase& c : kCases) {
        m_pScript->Do(std::string(c.name) + ": size and font", [this, pBase, c] {
            wxWindow* pBox = Window(IDC_POSITION);
            wxFont font = pBase->second;
            // Takes over only the point size of the dialog's font; the scale is applied below, as
            // for the other cases.
            if (c.bFixedPitch)
                font = wxFont(wxFontInfo(pBase->second.GetFractionalPointSize()).Family(wxFONTFAMILY_TELETYPE));
            font.SetFractionalPointSize(pBase->second.GetFractionalPointSize() * c.scale);
            pBox->SetFont(font);
            // The casts drop fractions: a height of 45 at 150 percent becomes 67.
            pBox->SetSize(wxSize(static_cast<int>(pBase->first.x * c.scale), static_cast<int>(pBase->first.y * c.scale)));
        });
        // Returns to the event loop so that GTK can lay the box out at its new size before its
        // lines are read.
        m_pScript->Pause(300);
        m_pScript->Do(std::string(c.name) + ": the lines", [this, c] {
            HWND hPosition = m_pUi->GetControl(Panel(), IDC_POSITION);
            for (const char* text : positionline::kSamples) {
                // Set and read at once: the next tick puts the panel's own line back.
                m_pUi->SetText(hPosition, text);
                EXPECT_EQ(m_pUi->GetText(hPosition), text) << c.name << ": the line reads back as it was set";
                const std::vector<std::string> lines = DisplayLines(dynamic_cast<wxTextCtrl*>(Window(IDC_POSITION)));
                // With no lines the loop below would check nothing and pass, so an empty list has
                // to fail here.
                EXPECT_GE(lines.size(), 1u) << c.name;
                for (const std::string& line : lines)
                    EXPECT_EQ(positionline::BrokenField(line), "") << c.name << ": in the line \"" << line << "\"";
            }
        });
    }
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

// Follows one value all the way: from the slider's thumb to the panel's m_fTilt, and from there to
// the bytes of the live file.
TEST_F(WxPanelTest, LoopThenTrackPathWritesTheLiveFileAndATiltDragReachesIt)
{
    // Carries the expected text from the step that reads the slider to the wait that looks for it
    // in the file.
    auto pTilt = std::make_shared<std::string>();
    m_pScript->Wait("the panel active on screen after its first tick",
                    [this] { return Active() && Text(IDC_STATUS) == "Connected to Flight Simulator!"; });
    m_pScript->Do("Loop", [this] { CUiScript::Click(Window(IDC_LOOP)); });
    // rfind from position 0 is a prefix test. Both texts must have arrived before Track Path is
    // pressed.
    m_pScript->Wait("the position line and the data", [this] {
        return Text(IDC_POSITION).rfind(" Lat = ", 0) == 0 && Text(IDC_STATUS) == "Object data received";
    });
    m_pScript->Do("Track Path", [this] {
        EXPECT_TRUE(Window(IDC_TRACK_PATH)->IsThisEnabled());
        // Without this check, a file already there would satisfy the wait below before Track Path
        // had done anything.
        EXPECT_FALSE(FileExists(kTrackFile));
        CUiScript::Click(Window(IDC_TRACK_PATH));
    });
    m_pScript->Wait("the live file and the sliders",
                    [this] { return FileExists(kTrackFile) && Window(IDC_TILT_SLIDER)->IsThisEnabled(); });
    // The press has to land on the thumb, expected near the left end of the slider. For a slider
    // 200 pixels wide the drag goes from 8 to 80, in eight moves of 9 pixels.
    m_pScript->Do("drag the tilt thumb", [this] {
        wxRect rect = Window(IDC_TILT_SLIDER)->GetScreenRect();
        const int y = rect.y + rect.height / 2;
        CUiScript::Drag(wxPoint(rect.x + 8, y), wxPoint(rect.x + rect.width * 2 / 5, y));
    });
    // The panel takes the tilt when the thumb is released; on a loaded machine the drag's
    // motions may take a while to arrive, so wait for the release, not for a time.
    m_pScript->Wait("the release of the thumb past 10 degrees", [this] { return m_pPanel->m_fTilt > 10.0f; });
    m_pScript->Do("the released position", [this, pTilt] {
        const int pos = dynamic_cast<wxSlider*>(Window(IDC_TILT_SLIDER))->GetValue();
        // The slider counts hundredths of a degree, so 2345 is 23.45. The floats are compared
        // exactly, which asks the panel for the same value as this division and cast.
        EXPECT_EQ(m_pPanel->m_fTilt, static_cast<float>(pos / 100.0)) << "the panel reads the thumb where it stopped";
        char text[16];
        // Zero-padded to five characters, the width read from the file: 1234 gives "12.34" and 950
        // would give "09.50".
        std::snprintf(text, sizeof text, "%05.2f", pos / 100.0);
        *pTilt = text;
    });
    m_pScript->Wait("the tilt in the live file after the next tick",
                    [pTilt] { return FileBytes(kTrackFile, kTiltAt, 5) == *pTilt; });
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
    // Destroyed here, not with the fixture, so that the removal of the file can be checked while
    // the working folder still exists.
    m_pPanel.reset();
    EXPECT_FALSE(FileExists(kTrackFile)) << "the panel removes its live file when it goes";
}

// Walks the panel from idle to polling, recording, polling, tracking, polling and back to idle,
// checking the switchable controls at each stop.
TEST_F(WxPanelTest, EachStateGreysOutTheControlsOfTheEnablingTable)
{
    using namespace panelenabling;
    // What the toolkit shows, not what the back end remembers: a control that is not greyed
    // out takes the user's clicks.
    auto expectState = [this](const PanelState& state) {
        // The step runs long after this lambda has returned. Capturing state by reference works
        // because the states passed in are namespace-scope objects, not locals.
        m_pScript->Do(std::string("the controls in ") + state.name, [this, &state] {
            // One index runs through three parallel arrays: the control ids, the expected flags
            // and the names.
            for (std::size_t i = 0; i < kSwitchableCount; ++i)
                EXPECT_EQ(Window(kSwitchable[i])->IsThisEnabled(), state.enabled[i])
                    << kSwitchableNames[i] << " in " << state.name;
        });
    };
    // Queues the click and then a wait for all three mode flags, so a following expectState looks
    // at the panel only after it has changed over.
    auto press = [this](int nID, const PanelState& state) {
        m_pScript->Do("press " + std::to_string(nID), [this, nID] { CUiScript::Click(Window(nID)); });
        m_pScript->Wait(std::string("the panel in ") + state.name, [this, &state] {
            return m_pPanel->m_bLooping == state.bLooping && m_pPanel->m_bRecording == state.bRecording &&
                   m_pPanel->m_bTracking == state.bTracking;
        });
    };

    m_pScript->Wait("the panel active on screen after its first tick",
                    [this] { return Active() && Text(IDC_STATUS) == "Connected to Flight Simulator!"; });
    expectState(kIdle);
    press(IDC_LOOP, kPolling);
    expectState(kPolling);
    press(IDC_SAVE_PATH, kRecording);
    expectState(kRecording);
    // A click on the greyed-out Loop does nothing: the click after it finds the panel still
    // polling when it ends the recording.
    m_pScript->Do("press the greyed-out Loop", [this] { CUiScript::Click(Window(IDC_LOOP)); });
    press(IDC_GET_FILE_PATH, kPolling);
    expectState(kPolling);
    // Track Path is a switch: this press leads from polling to tracking, and the next one back to
    // polling.
    press(IDC_TRACK_PATH, kTracking);
    expectState(kTracking);
    press(IDC_TRACK_PATH, kPolling);
    expectState(kPolling);
    press(IDC_LOOP, kIdle);
    expectState(kIdle);
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

// A button that disables itself while it has the focus hands the focus on, to the next enabled
// control in tab order, so the keyboard goes on working: Save Path and Get File Path pressed with
// the space bar, then Tab.
TEST_F(WxPanelTest, FocusMovesOnWhenThePressedButtonDisablesItself)
{
    m_pScript->Wait("the panel active on screen after its first tick",
                    [this] { return Active() && Text(IDC_STATUS) == "Connected to Flight Simulator!"; });
    m_pScript->Do("Loop", [this] { CUiScript::Click(Window(IDC_LOOP)); });
    m_pScript->Wait("polling", [this] { return m_pPanel->m_bLooping; });
    // Sets the focus directly, since a click would also press the button.
    m_pScript->Do("the focus on Save Path", [this] { Window(IDC_SAVE_PATH)->SetFocus(); });
    // The space bar goes to whichever control has the focus, so the key must not be sent before
    // the focus has arrived.
    m_pScript->Wait("Save Path focused", [this] { return wxWindow::FindFocus() == Window(IDC_SAVE_PATH); });
    m_pScript->Do("space on Save Path", [] { CUiScript::Key(WXK_SPACE); });
    // The flag shows that the key pressed Save Path; the focus shows where it went when that
    // button was disabled.
    m_pScript->Wait("the focus on Get File Path", [this] {
        return m_pPanel->m_bRecording && wxWindow::FindFocus() == Window(IDC_GET_FILE_PATH);
    });
    m_pScript->Do("space on Get File Path", [] { CUiScript::Key(WXK_SPACE); });
    m_pScript->Wait("the focus on Track Path", [this] {
        return !m_pPanel->m_bRecording && wxWindow::FindFocus() == Window(IDC_TRACK_PATH);
    });
    // Shows that the focus really takes keys: from Track Path, Tab has to reach OK.
    m_pScript->Do("Tab", [] { CUiScript::Key(WXK_TAB); });
    m_pScript->Wait("the focus on OK", [this] { return wxWindow::FindFocus() == Window(IDOK); });
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

// Enters two valid intervals and one beyond the limit, and expects the rejected one to leave the
// timer as it was.
TEST_F(WxPanelTest, EnterInTheIntervalBoxSetsTheTimerOrSaysOutOfLimits)
{
    // Hooks modal dialogs for the length of the test. The steps hold a reference to it, so it must
    // live until Run() has returned.
    CModalWatch watch;
    m_pScript->Wait("the panel active on screen after its first tick",
                    [this] { return Active() && Text(IDC_POSITION) == "timer : 1000 ms"; });
    // The click puts the focus in the box and Ctrl+A selects the old text, so that typing replaces
    // it. Later entries need no click, as the focus stays there.
    m_pScript->Do("type 0.2 and Enter", [this] {
        CUiScript::Click(Window(IDC_INTERVAL));
        CUiScript::Key('A', wxMOD_CONTROL);
        CUiScript::Type("0.2");
        CUiScript::Key(WXK_RETURN);
    });
    m_pScript->Wait("the new interval", [this] { return Text(IDC_POSITION) == "timer : 200 ms"; });
    // A reader that stopped at the comma would see 0; the expected 300 ms needs the fraction as
    // well.
    m_pScript->Do("type 0,3 (a decimal comma) and Enter", [] {
        CUiScript::Key('A', wxMOD_CONTROL);
        CUiScript::Type("0,3");
        CUiScript::Key(WXK_RETURN);
    });
    m_pScript->Wait("the interval read whole", [this] { return Text(IDC_POSITION) == "timer : 300 ms"; });
    // This Enter opens a modal message box, whose loop can run before the action returns; the
    // steps that follow are then carried out inside that loop.
    m_pScript->Do("type 9 and Enter", [] {
        CUiScript::Key('A', wxMOD_CONTROL);
        CUiScript::Type("9");
        CUiScript::Key(WXK_RETURN);
    });
    // MessageBox() is null until a box opens and Active() answers false to null, so this one wait
    // covers both opening and activation.
    m_pScript->Wait("the message box active", [&watch] { return CUiScript::Active(watch.MessageBox()); });
    m_pScript->Do("its text", [&watch] {
        EXPECT_EQ(watch.LastMessage(), "Out of limits !");
        EXPECT_EQ(watch.LastCaption(), "Vantrel");
    });
    m_pScript->Pause(500);
    m_pScript->Do("a screenshot",
                  [this] { EXPECT_TRUE(CDesktopSession::Get().Screenshot("wx_message.png")); });
    m_pScript->Do("Enter closes it", [] { CUiScript::Key(WXK_RETURN); });
    m_pScript->Wait("the box closed", [&watch] { return !watch.MessageBoxOpen(); });
    // Leaves time for a second box to appear, which would raise the count checked next.
    m_pScript->Pause(500);
    // The rejected 9 stays in the edit box, while the timer keeps the last accepted interval of
    // 300 ms.
    m_pScript->Do("the interval unchanged", [this, &watch] {
        EXPECT_EQ(Text(IDC_POSITION), "timer : 300 ms");
        EXPECT_EQ(Text(IDC_INTERVAL), "9");
        EXPECT_EQ(watch.MessageBoxesShown(), 1) << "one box, and no second one over it";
    });
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(WxPanelTest, AboutBoxOpensFromTheContextMenuAndEscapeClosesIt)
{
    // Shared because the menu handler stays bound to the panel after the step that binds it has
    // ended.
    auto pMenuOpen = std::make_shared<bool>(false);
    m_pScript->Wait("the panel active on screen", [this] { return Active(); });
    // The handler is bound before the click, so the opening of the menu cannot be missed.
    m_pScript->Do("right click on the background", [this, pMenuOpen] {
        // The toolkit tells the window when its pop-up menu is up and takes keys.
        PanelWindow()->Bind(wxEVT_MENU_OPEN, [pMenuOpen](wxMenuEvent& event) {
            *pMenuOpen = true;
            // Lets the event go on to the window's other handlers.
            event.Skip();
        });
        // Below the position box, right of its end: bare dialog.
        CUiScript::ClickAt(PanelWindow()->ClientToScreen(wxPoint(470, 315)), wxMOUSE_BTN_RIGHT);
    });
    // Keys sent before the menu is up would go to the panel instead.
    m_pScript->Wait("the context menu open", [pMenuOpen] { return *pMenuOpen; });
    // The menu: Close, a separator, "About Vantrel..."; Up from the top lands on the last item.
    m_pScript->Do("choose the last item", [] {
        CUiScript::Key(WXK_UP);
        CUiScript::Key(WXK_RETURN);
    });
    m_pScript->Wait("the About box active", [this] { return ActiveAboutBox() != nullptr; });
    m_pScript->Do("its contents", [this] {
        wxDialog* pAbout = AboutBox();
        ASSERT_NE(pAbout, nullptr);
        // Asserted first because the fixed indexes below, up to 3, rely on it.
        ASSERT_EQ(pAbout->GetChildren().size(), 4u);
        std::vector<std::string> labels;
        for (wxWindow* pChild : pAbout->GetChildren())
            labels.push_back(Label(pChild));
        EXPECT_EQ(labels[1], "Vantrel Version 1.0");
        EXPECT_EQ(labels[2], "Flight sim to globe link");
        EXPECT_EQ(labels[3], "OK");
        EXPECT_EQ(pAbout->GetParent(), PanelWindow()) << "owned by the panel";
        EXPECT_EQ(pAbout->GetDefaultItem(), pAbout->GetChildren().Item(3)->GetData());
    });
    m_pScript->Do("a screenshot",
                  [this] { EXPECT_TRUE(CDesktopSession::Get().Screenshot("wx_about.png")); });
    m_pScript->Do("Escape", [] { CUiScript::Key(WXK_ESCAPE); });
    // Satisfied as soon as the box is hidden, even if its window has not been destroyed yet.
    m_pScript->Wait("the About box gone", [this] { return AboutBox() == nullptr; });
    m_pScript->Do("the panel takes input again: Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

}  // namespace
