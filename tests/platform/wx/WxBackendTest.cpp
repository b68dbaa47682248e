// The wxWidgets back end's own rules on a real (Xvfb) desktop, with a small probe dialog of
// the test's own: which mouse and key gestures notify, what an edit box raises, Enter, Escape,
// the close box, and timers inside a message box.
#include "tests/platform/wx/DesktopSession.h"
#include "tests/platform/wx/ModalWatch.h"
#include "tests/platform/wx/UiScript.h"

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"

#include <wx/slider.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

// Runs a small dialog of its own on the wxWidgets back end and counts the messages that come back
// for simulated mouse and key input. Each test first queues steps in a script; nothing happens on
// screen until Run() starts the script and enters DoModal. The steps then act on the toolkit's
// windows and compare them with the counters raised by the dialog's handlers. A step has to end
// the dialog, since DoModal blocks until then. The counters are never reset, so a check after a
// gesture compares with a value taken just before it.
enum : int {
    IDC_P_EDIT = 2001,
    IDC_P_PRESS = 2002,
    IDC_P_SLIDER = 2003,
    IDC_P_MULTI = 2004,
};

// The order of the rows matters as well as their places: the edit box comes first and so gets the
// initial focus, and Tab follows the rows, not the screen. Cancel stands right beside Press (80 +
// 50 = 130, Cancel starts at 140) yet is reached after the slider.
const ControlTemplate kProbeControls[] = {
    {IDC_P_EDIT, "IDC_P_EDIT", ControlKind::Edit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 0, 10, 10, 60, 14},
    {IDC_P_PRESS, "IDC_P_PRESS", ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, "Press", 0, 80, 10, 50, 14},
    {IDC_P_SLIDER, "IDC_P_SLIDER", ControlKind::Trackbar, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, "", 0, 10, 40, 200, 16},
    {IDC_P_MULTI, "IDC_P_MULTI", ControlKind::Edit, ES_MULTILINE | ES_CENTER | ES_READONLY, "", 0, 10, 70, 200, 30},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, WS_TABSTOP, "Cancel", 0, 140, 10, 50, 14},
};

const DialogTemplate kProbeTemplate{3001, "Probe", "MS Sans Serif", 8, 0, 0, 220, 110,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, kProbeControls};

// Counts what reaches its message map.
class CProbeDlg : public CDialog {
public:
    CProbeDlg() : CDialog(kProbeTemplate) {}

    CSliderCtrl m_slider;
    int m_nChanges = 0;
    int m_nPresses = 0;
    int m_nReleases = 0;
    int m_nTicks = 0;
    std::vector<UINT> m_sysCommands;
    bool m_bBoxOnPress = false;
    // Milliseconds; 0 starts no timer. OnInitDialog reads it once, so a test has to set it before
    // Run().
    UINT m_nTimerMs = 0;

    const AFX_MSGMAP* GetMessageMap() const override
    {
        static const AFX_MSGMAP_ENTRY s_entries[] = {
            OnCommandEntry(EN_CHANGE, IDC_P_EDIT, &CProbeDlg::OnEditChange),
            OnCommandEntry(BN_CLICKED, IDC_P_PRESS, &CProbeDlg::OnPress),
            OnNotifyEntry(NM_RELEASEDCAPTURE, IDC_P_SLIDER, &CProbeDlg::OnReleased),
            OnTimerEntry(&CProbeDlg::OnTimer),
            OnSysCommandEntry(&CProbeDlg::OnSysCommand),
        };
        // The qualified call reaches the base class's map; an unqualified one would dispatch back
        // to this override while s_map is still being set up.
        static const AFX_MSGMAP s_map{CDialog::GetMessageMap(), s_entries, static_cast<int>(std::size(s_entries))};
        return &s_map;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_P_SLIDER, m_slider); }
    BOOL OnInitDialog() override
    {
        // The base call has to come first: m_slider has no window to work on until DoDataExchange
        // has attached it to the control.
        CDialog::OnInitDialog();
        m_slider.SetRange(0, 100);
        m_slider.SetPos(0);
        if (m_nTimerMs)
            SetTimer(1, m_nTimerMs);
        return TRUE;
    }

    void OnEditChange() { ++m_nChanges; }
    void OnPress()
    {
        // Counted before the box opens, because MessageBox returns only once the box is closed; a
        // test can thus see the press while the box is still up.
        ++m_nPresses;
        if (m_bBoxOnPress)
            MessageBox("probe box", "Probe");
    }
    void OnReleased(NMHDR* /*pNMHDR*/, LRESULT* pResult)
    {
        ++m_nReleases;
        *pResult = 0;
    }
    void OnTimer(UINT_PTR /*nIDEvent*/) { ++m_nTicks; }
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        m_sysCommands.push_back(nID);
        CWnd::OnSysCommand(nID, lParam);
    }
};

class WxBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_DESKTOP();
        m_pUi = CDesktopSession::Get().Backend();
        m_pScoped = std::make_unique<ScopedWindowBackend>(*m_pUi);
        m_pScript = std::make_unique<CUiScript>(*m_pUi);
    }

    wxWindow* Window(int nID) const { return m_pUi->WindowOf(m_pUi->GetControl(m_dlg.m_hWnd, nID)); }
    wxWindow* DialogWindow() const { return m_pUi->WindowOf(m_dlg.m_hWnd); }
    wxSlider* Slider() const { return dynamic_cast<wxSlider*>(Window(IDC_P_SLIDER)); }
    wxTextCtrl* Edit(int nID) const { return dynamic_cast<wxTextCtrl*>(Window(nID)); }
    // The probe is up and the window manager has made it the active window.
    bool Active() const { return m_dlg.m_hWnd && CUiScript::Active(DialogWindow()); }

    // Runs the probe with the script; the result of DoModal.
    INT_PTR Run()
    {
        m_pScript->Start();
        INT_PTR result = m_dlg.DoModal();
        // Without this check a dialog that closed early would skip the remaining steps, and their
        // expectations, without a failure.
        EXPECT_TRUE(m_pScript->Finished()) << "the dialog ended before its script";
        return result;
    }

    WxBackend* m_pUi = nullptr;
    std::unique_ptr<ScopedWindowBackend> m_pScoped;
    std::unique_ptr<CUiScript> m_pScript;
    // Declared last, so it is destroyed first, while the script and the scoped back end still
    // exist. It is also constructed before SetUp() runs, so its constructor must not need the back
    // end.
    CProbeDlg m_dlg;
};

// A point on the slider's channel, as a fraction of its width.
wxPoint OnChannel(wxWindow* pSlider, double fraction)
{
    // Screen coordinates, halfway down the control. With the left edge at 100 and a width of 300,
    // a fraction of 0.4 gives x = 100 + 120 = 220.
    wxRect rect = pSlider->GetScreenRect();
    return {rect.x + static_cast<int>(rect.width * fraction), rect.y + rect.height / 2};
}

TEST_F(WxBackendTest, SliderNotifiesOnceForEveryMouseReleaseAndNeverForKeys)
{
    // An action and the two effects it must have. Releases and movement are checked apart, because
    // a click on the resting thumb must notify without moving it, while keys must move it without
    // notifying.
    struct Gesture {
        const char* name;
        std::function<void(wxSlider*)> act;
        int releases;      // NM_RELEASEDCAPTURE expected
        bool bMovesThumb;  // whether the position must change
    };
    // In this order: each gesture starts where the one before left the thumb.
    const std::vector<Gesture> gestures = {
        {"drag of the thumb from the left end",
         [](wxSlider* p) { CUiScript::Drag(OnChannel(p, 0.0) + wxPoint(8, 0), OnChannel(p, 0.4)); }, 1, true},
        {"click on the channel", [](wxSlider* p) { CUiScript::ClickAt(OnChannel(p, 0.8)); }, 1, true},
        {"click on the thumb without moving it", [](wxSlider* p) { CUiScript::ClickAt(OnChannel(p, 0.8)); }, 1, false},
        {"release outside the slider after a drag",
         [](wxSlider* p) { CUiScript::Drag(OnChannel(p, 0.8), OnChannel(p, 0.5) + wxPoint(0, 60)); }, 1, true},
        {"keyboard steps",
         [](wxSlider* p) {
             p->SetFocus();
             CUiScript::Key(WXK_LEFT);
             CUiScript::Key(WXK_PAGEUP);
         },
         0, true},
    };

    // Each gesture's first step overwrites this when it runs, as neither value is known while the
    // steps are being queued.
    auto pBefore = std::make_shared<std::pair<int, int>>();  // releases, position
    m_pScript->Wait("the probe active on screen", [this] { return Active(); });
    for (const Gesture& g : gestures) {
        m_pScript->Do(g.name, [this, g, pBefore] {
            *pBefore = {m_dlg.m_nReleases, Slider()->GetValue()};
            g.act(Slider());
        });
        // A loaded machine may take a while to deliver the gesture; wait for what it must do,
        // then a little longer, so that a second notification would be seen too.
        if (g.releases > 0 || g.bMovesThumb)
            m_pScript->Wait(std::string(g.name) + ": its effect", [this, g, pBefore] {
                // At least, not exactly: a surplus notification must not hang the wait, and the
                // exact comparison after the pause reports it. For the click on the resting thumb
                // this reads 1 >= 1 and false == false.
                return m_dlg.m_nReleases - pBefore->first >= g.releases &&
                       (Slider()->GetValue() != pBefore->second) == g.bMovesThumb;
            });
        m_pScript->Pause(400);
        m_pScript->Do(g.name, [this, g, pBefore] {
            EXPECT_EQ(m_dlg.m_nReleases - pBefore->first, g.releases) << g.name;
            EXPECT_EQ(Slider()->GetValue() != pBefore->second, g.bMovesThumb)
                << g.name << ": position " << pBefore->second << " -> " << Slider()->GetValue();
            // The framework reads the position the toolkit shows.
            EXPECT_EQ(m_dlg.m_slider.GetPos(), Slider()->GetValue()) << g.name;
        });
    }
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(WxBackendTest, EditBoxNotifiesRealChangesOnly)
{
    m_pScript->Wait("the probe active on screen", [this] { return Active(); });
    m_pScript->Do("texts set by the program", [this] {
        HWND hEdit = m_pUi->GetControl(m_dlg.m_hWnd, IDC_P_EDIT);
        HWND hMulti = m_pUi->GetControl(m_dlg.m_hWnd, IDC_P_MULTI);
        int before = m_dlg.m_nChanges;
        m_pUi->SetText(hEdit, "1.5");
        EXPECT_EQ(m_dlg.m_nChanges - before, 1) << "a new text raises EN_CHANGE";
        // Position 1 is neither the start nor the end of the three characters, so a caret reset to
        // either end would show.
        Edit(IDC_P_EDIT)->SetInsertionPoint(1);
        m_pUi->SetText(hEdit, "1.5");
        EXPECT_EQ(m_dlg.m_nChanges - before, 1) << "the same text raises nothing";
        EXPECT_EQ(Edit(IDC_P_EDIT)->GetInsertionPoint(), 1) << "the same text leaves the caret alone";
        m_pUi->SetText(hMulti, "line\tone");
        EXPECT_EQ(m_pUi->GetText(hMulti), "line\tone");
        EXPECT_EQ(m_dlg.m_nChanges - before, 1) << "the multi-line box does not notify";

        // The limit binds typing alone: seven characters set by the program stay whole here, and
        // the typing step below finds the same limit of 4 still in force.
        m_pUi->ControlMessage(hEdit, EM_LIMITTEXT, 4, 0);
        m_pUi->SetText(hEdit, "abcdefg");
        EXPECT_EQ(m_pUi->GetText(hEdit), "abcdefg") << "a longer text the program sets is kept whole";
        m_pUi->SetText(hEdit, "");
    });
    auto pBefore = std::make_shared<int>(0);
    m_pScript->Do("type into the box", [this, pBefore] {
        *pBefore = m_dlg.m_nChanges;
        CUiScript::Click(Window(IDC_P_EDIT));
        // Six characters against a limit of 4: 5 and 6 must be refused and raise no EN_CHANGE.
        CUiScript::Type("123456");
    });
    m_pScript->Wait("the typed text",
                    [this] { return m_pUi->GetText(m_pUi->GetControl(m_dlg.m_hWnd, IDC_P_EDIT)) == "1234"; });
    // The wait above is met as soon as 4 arrives; the pause lets the keys 5 and 6 come in before
    // the exact checks.
    m_pScript->Pause(200);
    m_pScript->Do("what typing raised", [this, pBefore] {
        EXPECT_EQ(m_pUi->GetText(m_pUi->GetControl(m_dlg.m_hWnd, IDC_P_EDIT)), "1234") << "the limit of 4 holds";
        EXPECT_EQ(m_dlg.m_nChanges - *pBefore, 4) << "one EN_CHANGE per character taken";
    });
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(WxBackendTest, EnterTabAndEscapeWorkAsInAWindowsDialog)
{
    m_pScript->Wait("the probe active on screen with the first control focused",
                    [this] { return Active() && wxWindow::FindFocus() == Window(IDC_P_EDIT); });
    // The focus is in the edit box, so the press has to come from BS_DEFPUSHBUTTON on Press and
    // not from a focused button.
    m_pScript->Do("Enter in the edit box", [] { CUiScript::Key(WXK_RETURN); });
    m_pScript->Wait("the default button pressed", [this] { return m_dlg.m_nPresses == 1; });
    // Tab walks the tab stops in template order, past the box without WS_TABSTOP.
    for (int nID : {int(IDC_P_PRESS), int(IDC_P_SLIDER), int(IDCANCEL), int(IDC_P_EDIT)}) {
        // One Tab at a time, each confirmed before the next. The walk ends where it began, which
        // also checks the wrap from Cancel to the edit box.
        m_pScript->Do("Tab", [] { CUiScript::Key(WXK_TAB); });
        m_pScript->Wait("the focus on control " + std::to_string(nID),
                        [this, nID] { return wxWindow::FindFocus() == Window(nID); });
    }
    m_pScript->Do("Shift+Tab", [] { CUiScript::Key(WXK_TAB, wxMOD_SHIFT); });
    m_pScript->Wait("the focus back on Cancel", [this] { return wxWindow::FindFocus() == Window(IDCANCEL); });
    // Escape is tried away from Cancel, so that a focused Cancel button can have no part in the
    // result.
    m_pScript->Do("back to the edit box", [this] { Window(IDC_P_EDIT)->SetFocus(); });
    m_pScript->Do("Escape", [] { CUiScript::Key(WXK_ESCAPE); });
    EXPECT_EQ(Run(), IDCANCEL);
    // Escape ends the dialog without passing through SC_CLOSE, unlike the close box.
    EXPECT_TRUE(m_dlg.m_sysCommands.empty());
}

TEST_F(WxBackendTest, CloseBoxIsTheCloseSystemCommand)
{
    m_pScript->Wait("the probe active on screen", [this] { return Active(); });
    // What the window manager's close box does: a close request to the window.
    m_pScript->Do("close box", [this] { DialogWindow()->Close(); });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(m_dlg.m_sysCommands, std::vector<UINT>{SC_CLOSE});
}

TEST_F(WxBackendTest, TimersTickWhileTheMessageBoxIsOpen)
{
    CModalWatch watch;
    m_dlg.m_bBoxOnPress = true;
    m_dlg.m_nTimerMs = 50;
    auto pTicksAtOpen = std::make_shared<int>(0);
    m_pScript->Wait("the probe active on screen", [this] { return Active(); });
    // The handler stays inside MessageBox from here on, so the steps up to Enter run while the
    // box's own loop is pumping.
    m_pScript->Do("press the button that opens a box", [this] { CUiScript::Click(Window(IDC_P_PRESS)); });
    m_pScript->Wait("the message box active", [&watch] { return CUiScript::Active(watch.MessageBox()); });
    // Taken with the box already open, so ticks from before cannot count; five more take about 250
    // ms at best.
    m_pScript->Do("count", [this, pTicksAtOpen] { *pTicksAtOpen = m_dlg.m_nTicks; });
    // However slow the machine, the 50 ms timer keeps ticking inside the box's loop.
    m_pScript->Wait("five ticks with the box open",
                    [this, pTicksAtOpen] { return m_dlg.m_nTicks - *pTicksAtOpen >= 5; });
    m_pScript->Do("the box meanwhile", [&watch] {
        EXPECT_TRUE(watch.MessageBoxOpen());
        EXPECT_EQ(watch.LastMessage(), "probe box");
        EXPECT_EQ(watch.LastCaption(), "Probe");
    });
    m_pScript->Do("Enter closes the box", [] { CUiScript::Key(WXK_RETURN); });
    m_pScript->Wait("the box closed", [&watch] { return !watch.MessageBoxOpen(); });
    m_pScript->Do("Cancel", [this] { CUiScript::Click(Window(IDCANCEL)); });
    EXPECT_EQ(Run(), IDCANCEL);
    // Press is the probe's default button, so an Enter that leaked through the closing box would
    // make this 2.
    EXPECT_EQ(m_dlg.m_nPresses, 1);
    EXPECT_EQ(watch.MessageBoxesShown(), 1);
}

}  // namespace
