// Tests of our dialog framework: message-map dispatch and default processing, data exchange and
// its validation, bound controls, menus, icons and painting, and the application object. They run
// a small test dialog on the headless back end with a virtual clock.
#include "WindowTestSupport.h"

#include "res/Resource.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

// Looks the control up on whichever dialog is on top when it is called, so it is meant for script
// steps that run while the dialog under test is open.
HWND ControlHwnd(HeadlessBackend& ui, int nID)
{
    return ui.GetControl(ui.TopDialog(), nID);
}

// The tests queue their steps with script.Then before DoModal, because DoModal does not return
// until the dialog ends. The steps run one by one inside the modal loop, and the last has to close
// the dialog.
class FrameworkTest : public HeadlessTest {};

// The log shows which handlers ran and in what order. The two deliveries that match no entry leave
// no trace between "press" and "released", which proves that both the code and the id have to
// match.
TEST_F(FrameworkTest, MessageMapMatchesCommandsByCodeAndIdAndNotifiesByHeader)
{
    CTestDlg dlg;
    LRESULT notifyResult = 0;
    script.Then([](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_T_PRESS)); });
    // The right id with another code, and a notification from another control: no entry.
    script.Then([](HeadlessBackend& ui) {
        ui.Deliver(ui.TopDialog(), WM_COMMAND, MAKEWPARAM(IDC_T_PRESS, EN_CHANGE),
                   reinterpret_cast<LPARAM>(ControlHwnd(ui, IDC_T_PRESS)));
    });
    script.Then([](HeadlessBackend& ui) {
        // The code is the one the slider's entry wants, but the header names the edit box, so the
        // entry must not match.
        NMHDR header{ControlHwnd(ui, IDC_T_EDIT), IDC_T_EDIT, NM_RELEASEDCAPTURE};
        ui.Deliver(ui.TopDialog(), WM_NOTIFY, IDC_T_EDIT, reinterpret_cast<LPARAM>(&header));
    });
    // A matching notification's handler result is the message's result.
    script.Then([&](HeadlessBackend& ui) {
        NMHDR header{ControlHwnd(ui, IDC_T_SLIDER), IDC_T_SLIDER, NM_RELEASEDCAPTURE};
        ui.Deliver(ui.TopDialog(), WM_NOTIFY, IDC_T_SLIDER, reinterpret_cast<LPARAM>(&header), &notifyResult);
    });
    script.Then([](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_TIMER, 5); });
    script.Then([](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_SYSCOMMAND, IDM_ABOUT); });
    // OK is not in the test dialog's map: CDialog's own entry takes it.
    script.Then([](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDOK)); });

    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "press", "released:0 from 2003", "timer:5@0", "syscommand:16"));
    // Started at 0, so 7 can only have come back from the slider's notification handler.
    EXPECT_EQ(notifyResult, 7);
}

// Adds one map entry on top of CTestDlg's map, for a command that the base class also maps.
class CDerivedDlg : public CTestDlg {
public:
    const AFX_MSGMAP* GetMessageMap() const override
    {
        // Static because the returned pointer is used after this function has ended.
        static const AFX_MSGMAP_ENTRY s_entries[] = {
            OnCommandEntry<CDerivedDlg>(BN_CLICKED, IDC_T_PRESS, &CDerivedDlg::OnDerivedPress),
        };
        // The first member links to the base map and the last is the number of entries, which has
        // to follow the table when it changes. The call is qualified since the virtual one would
        // enter this function again.
        static const AFX_MSGMAP s_map{CTestDlg::GetMessageMap(), s_entries, 1};
        return &s_map;
    }
    void OnDerivedPress() { m_log.push_back("derived press"); }
};

// The search goes from CDerivedDlg to CTestDlg to CDialog and stops at the first match. The press
// is thus logged once, as "derived press" and not also as "press", while the other two commands
// fall through to the base maps.
TEST_F(FrameworkTest, DerivedMapEntryWinsAndBaseMapsAreSearchedInTurn)
{
    CDerivedDlg dlg;
    script.Then([](HeadlessBackend& ui) { ui.Click(IDC_T_PRESS); });
    script.Then([](HeadlessBackend& ui) { ui.Type(IDC_T_EDIT, "x"); });  // CTestDlg's entry
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });          // CDialog's entry

    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "derived press", "change:x"));
}

class CAppWithHelp : public CWinApp {
public:
    CAppWithHelp() : CWinApp("Help Test") {}
    const AFX_MSGMAP* GetMessageMap() const override
    {
        // Code 0 is what a menu command carries, which matches the MAKEWPARAM(ID_HELP, 0) the test
        // delivers.
        static const AFX_MSGMAP_ENTRY s_entries[] = {OnCommandEntry<CAppWithHelp>(0, ID_HELP, &CAppWithHelp::OnHelpCommand)};
        static const AFX_MSGMAP s_map{CWinApp::GetMessageMap(), s_entries, 1};
        return &s_map;
    }
    void OnHelpCommand() { ++m_nHelp; }
    int m_nHelp = 0;
};

TEST_F(FrameworkTest, UnmappedMessagesGetTheDefaultProcessing)
{
    // Constructing the application object makes it the current one, so it has to exist before the
    // unmapped command is delivered.
    CAppWithHelp app;
    CTestDlg dlg;
    // Starts at -1 so that the 0 checked below shows that the default processing supplied a
    // result.
    LRESULT dragIcon = -1;
    script.Then([&](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_QUERYDRAGICON, 0, 0, &dragIcon); });
    script.Then([](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_ICONERASEBKGND); });
    // A command no window maps goes on to the application.
    script.Then([](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_COMMAND, MAKEWPARAM(ID_HELP, 0)); });
    // Mapped system commands that call the base reach the default processing too.
    script.Then([](HeadlessBackend& ui) { ui.Deliver(ui.TopDialog(), WM_SYSCOMMAND, SC_MINIMIZE); });
    script.Then([](HeadlessBackend& ui) {
        EXPECT_TRUE(ui.IsIconic(ui.TopDialog()));
        EXPECT_TRUE(ui.CloseTop());  // SC_CLOSE -> WM_CLOSE -> IDCANCEL -> OnCancel
    });

    HWND hDialog = nullptr;
    // The handle is noted at opening because the dialog's own m_hWnd is null again by the time
    // DoModal returns.
    ui.OnDialogOpened([&](HWND h, const std::string&) { hDialog = h; });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_THAT(ui.IconBackgroundErases(), ElementsAre(hDialog));
    EXPECT_EQ(dragIcon, 0);
    EXPECT_EQ(app.m_nHelp, 1);
    // 61472 is SC_MINIMIZE (0xF020) and 61536 is SC_CLOSE (0xF060). The dialog's handler logs each
    // one and then passes it on, which is why the window really was minimized and closed.
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "syscommand:61472", "syscommand:61536"));
}

TEST_F(FrameworkTest, UnmappedPaintIsPaintedByTheBackEnd)
{
    CTestDlg dlg;
    // The test dialog has no entry for WM_PAINT, so the message runs through the maps and ends in
    // the back end's default painting, which counts it.
    script.Then([](HeadlessBackend& ui) {
        ui.Paint(ui.TopDialog());
        EXPECT_EQ(ui.DefaultPaintCount(ui.TopDialog()), 1);
        ui.PressCancel();
    });
    dlg.DoModal();
}

// Writing member values into controls changes their text, which would look like user input to the
// change handlers. The log has neither "change:init" nor "change:ab", only the change made outside
// an exchange and the typed one.
TEST_F(FrameworkTest, NotificationsRaisedByADataExchangeAreDropped)
{
    CTestDlg dlg;
    script.Then([&](HeadlessBackend& ui) {
        // OnInitDialog pushed "init" into the edit box: its EN_CHANGE never reached the map.
        EXPECT_EQ(ui.GetText(ControlHwnd(ui, IDC_T_EDIT)), "init");
        dlg.m_strEdit = "ab";
        dlg.UpdateData(FALSE);
        // The flag has to be cleared once the exchange ends, or the next genuine change would be
        // dropped as well.
        EXPECT_FALSE(dlg.IsExchangingData());
        // The same text set outside an exchange is notified, as on Windows.
        dlg.GetDlgItem(IDC_T_EDIT)->SetWindowText("zz");
        // A multi-line box does not notify a text the program sets, only typing.
        dlg.GetDlgItem(IDC_T_MULTI)->SetWindowText("m");
    });
    script.Then([](HeadlessBackend& ui) { ui.Type(IDC_T_MULTI, "typed"); });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });

    dlg.DoModal();
    EXPECT_THAT(dlg.m_log, ElementsAre("init", "change:zz", "multi-change"));
}

// The first OK finds six characters against a limit of four, so the read fails, a message box
// opens and the dialog stays. After a text that fits is typed, the second OK reads both boxes and
// closes.
TEST_F(FrameworkTest, MaxCharsLimitsTypingAndAFailedReadKeepsTheDialogOpen)
{
    CTestDlg dlg;
    script.Then([&](HeadlessBackend& ui) {
        HeadlessControl edit;
        ASSERT_TRUE(ui.Control(ui.TopDialog(), IDC_T_EDIT, edit));
        EXPECT_EQ(edit.limitChars, 4);
        // The limit holds typing only; the program may still set a longer text.
        dlg.m_strEdit = "abcdef";
        dlg.UpdateData(FALSE);
        EXPECT_EQ(ui.GetText(ControlHwnd(ui, IDC_T_EDIT)), "abcdef");
        dlg.GetDlgItem(IDC_T_MULTI)->SetWindowText("m");
    });
    script.Then([](HeadlessBackend& ui) { ui.Click(IDOK); });  // the read fails: a message box
    // This step runs in the message box's own loop, while the OK click of the step before is still
    // being handled.
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_TRUE(ui.IsMessageBox(ui.TopWindow()));
        EXPECT_EQ(ui.MessageBoxText(), "Enter at most 4 characters.");
        ui.PressOk();
    });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(ui.TopDialog(), dlg.m_hWnd);  // still open
        // The exchange stopped at the failure: the box after it was not read.
        EXPECT_EQ(dlg.m_strMulti, "");
        // Typing replaces the old text rather than adding to it, as the final value "ok" shows.
        ui.Type(IDC_T_EDIT, "ok");
    });
    script.Then([](HeadlessBackend& ui) { ui.Click(IDOK); });

    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strEdit, "ok");
    EXPECT_EQ(dlg.m_strMulti, "m");
}

TEST_F(FrameworkTest, UpdateDataReturnsWhetherTheReadSucceeded)
{
    CTestDlg dlg;
    // Each starts at the opposite of the expected result, so a step that did not run would fail
    // the test.
    BOOL goodRead = FALSE, badRead = TRUE;
    script.Then([&](HeadlessBackend& ui) { ui.Type(IDC_T_EDIT, "1234"); });
    script.Then([&](HeadlessBackend&) {
        goodRead = dlg.UpdateData(TRUE);
        // The text stays "1234"; lowering the limit from 4 to 3 is what makes the same read fail.
        dlg.m_nEditLimit = 3;
        badRead = dlg.UpdateData(TRUE);  // its message box runs the next step in its own loop
    });
    script.Then([](HeadlessBackend& ui) {
        EXPECT_EQ(ui.MessageBoxText(), "Enter at most 3 characters.");
        ui.PressOk();
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });

    dlg.DoModal();
    EXPECT_EQ(goodRead, TRUE);
    EXPECT_EQ(badRead, FALSE);
    EXPECT_EQ(dlg.m_strEdit, "1234");  // read before the check failed
}

TEST_F(FrameworkTest, BoundControlsFollowTheWindowAndSlidersTalkTrackbar)
{
    CTestDlg dlg;
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(dlg.m_slider.m_hWnd, ControlHwnd(ui, IDC_T_SLIDER));
        // For a control bound to a member, the lookup returns that member object. For an unbound
        // one it returns the same object on each call, and for an unknown id null.
        EXPECT_EQ(dlg.GetDlgItem(IDC_T_SLIDER), &dlg.m_slider);
        CWnd* pEdit = dlg.GetDlgItem(IDC_T_EDIT);
        EXPECT_EQ(dlg.GetDlgItem(IDC_T_EDIT), pEdit);
        EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);

        dlg.m_slider.SetRange(10, 50);
        dlg.m_slider.SetTicFreq(5);
        dlg.m_slider.SetPos(70);
        HeadlessControl slider;
        ui.Control(ui.TopDialog(), IDC_T_SLIDER, slider);
        EXPECT_EQ(slider.rangeMin, 10);
        EXPECT_EQ(slider.rangeMax, 50);
        EXPECT_EQ(slider.ticFreq, 5);
        EXPECT_EQ(dlg.m_slider.GetPos(), 50);  // held to the range

        // As on Windows, the return value tells whether the window was disabled before the call,
        // not whether the call succeeded.
        EXPECT_EQ(dlg.m_btnPress.EnableWindow(FALSE), FALSE);  // was enabled
        EXPECT_EQ(dlg.m_btnPress.EnableWindow(TRUE), TRUE);    // was disabled
        EXPECT_EQ(dlg.m_btnPress.IsWindowEnabled(), TRUE);
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });

    dlg.DoModal();
    // The member objects outlive the window, so their handles have to be cleared when it is
    // destroyed.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_slider.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_btnPress.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, SystemMenuIconsAndMinimizedPainting)
{
    CTestDlg dlg;
    HICON hIcon = LoadIcon(AfxFindResourceHandle(IDI_APPICON, RT_GROUP_ICON), IDI_APPICON);
    ASSERT_NE(hIcon, nullptr);
    // The headless back end's icon handle is a pointer to the loaded resource, which lets the test
    // read the id directly.
    EXPECT_EQ(reinterpret_cast<const IconResource*>(hIcon)->id, static_cast<UINT>(IDI_APPICON));
    script.Then([&](HeadlessBackend& ui) {
        HWND h = ui.TopDialog();
        CMenu* pMenu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pMenu, nullptr);
        EXPECT_EQ(CMenu::FromHandle(pMenu->m_hMenu), pMenu);
        pMenu->AppendMenu(MF_SEPARATOR);
        pMenu->AppendMenu(MF_STRING, IDM_ABOUT, "&About Test...");
        std::vector<std::string> items;
        for (const HeadlessMenuItem& item : ui.SystemMenu(h))
            items.push_back(item.flags == MF_SEPARATOR ? "-" : std::to_string(item.id) + " " + item.text);
        // The menu starts with Move, a separator and Close; appended items follow in call order.
        // 61456 is SC_MOVE (0xF010).
        EXPECT_THAT(items, ElementsAre("61456 &Move", "-", "61536 &Close\tAlt+F4", "-", "16 &About Test..."));

        dlg.SetIcon(hIcon, TRUE);
        dlg.SetIcon(hIcon, FALSE);
        EXPECT_EQ(ui.Icon(h, true), hIcon);
        EXPECT_EQ(ui.Icon(h, false), hIcon);

        // Client size from the template: 200 x 100 dialog units at base units 6 x 13.
        CRect rect;
        // Dialog units convert to pixels as x * 6 / 4 and y * 13 / 8: 200 gives 300, and 100 gives
        // 162.5, cut to 162.
        dlg.GetClientRect(&rect);
        EXPECT_EQ(rect.Width(), 300);
        EXPECT_EQ(rect.Height(), 162);

        ui.SetIconic(h, true);
        // A 36 x 36 client area leaves (36 - 32) / 2 = 2 pixels on each side of a 32-pixel icon,
        // hence the position 2, 2 drawn below.
        ui.SetClientSize(h, 36, 36);
        EXPECT_TRUE(dlg.IsIconic());
        CPaintDC dc(&dlg);
        dlg.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
        EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
        EXPECT_TRUE(dc.DrawIcon(2, 2, hIcon));
        ASSERT_EQ(ui.IconDraws().size(), 1u);
        EXPECT_EQ(ui.IconDraws()[0].hWnd, h);
        EXPECT_EQ(ui.IconDraws()[0].x, 2);
        EXPECT_EQ(ui.IconDraws()[0].hIcon, hIcon);
        EXPECT_THAT(ui.IconBackgroundErases(), ElementsAre(h));
    });
    script.Then([](HeadlessBackend& ui) { EXPECT_TRUE(ui.ChooseSystemMenu(IDM_ABOUT)); });
    script.Then([](HeadlessBackend& ui) { EXPECT_FALSE(ui.ChooseSystemMenu(17)); });  // no such item
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });
    dlg.DoModal();
    EXPECT_EQ(dlg.Count("syscommand:16"), 1u);
    // Counts by the common prefix: the choice of item 17, which is not in the menu, sent no
    // command at all.
    EXPECT_EQ(dlg.Count("syscommand:"), 1u);

    // A window without a system menu has none to give, and no close box.
    CTestDlg plain(kPlainDialog);
    ScriptDriver second;
    // Hands the back end over to a new script, as the steps of the first were used up by the first
    // dialog.
    ui.SetDriver(&second);
    second.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(plain.GetSystemMenu(FALSE), nullptr);
        EXPECT_FALSE(ui.CloseTop());
        EXPECT_TRUE(ui.PressCancel());  // Escape without a Cancel button still cancels
    });
    EXPECT_EQ(plain.DoModal(), IDCANCEL);
}

// Records which of the three life-cycle functions are called and in what order. InitInstance
// returns the value given to the constructor, and ExitInstance a distinctive 3 that can be
// recognized as the program's result.
class CRecordingApp : public CWinApp {
public:
    explicit CRecordingApp(BOOL bInit, const char* pszName = nullptr) : CWinApp(pszName), m_bInit(bInit) {}
    BOOL InitInstance() override
    {
        m_calls.push_back("init");
        return m_bInit;
    }
    int Run() override
    {
        m_calls.push_back("run");
        return CWinApp::Run();
    }
    int ExitInstance() override
    {
        m_calls.push_back("exit");
        return 3;
    }
    BOOL m_bInit;
    std::vector<std::string> m_calls;
};

// A refused start skips Run but still calls ExitInstance, whose value is the exit code either way.
// The nested objects show that the newest application is the current one and that destroying it
// brings back the one before.
TEST(FrameworkApp, WinMainRunsOnlyWhatInitInstanceAllows)
{
    {
        CRecordingApp app(FALSE);
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(app.m_pszAppName, "Vantrel");  // from the string table
        EXPECT_EQ(AfxWinMain(), 3);
        EXPECT_THAT(app.m_calls, ElementsAre("init", "exit"));
    }
    CRecordingApp outer(TRUE, "Outer");
    {
        CRecordingApp inner(TRUE, "Inner");
        EXPECT_EQ(AfxGetApp(), &inner);
    }
    EXPECT_EQ(AfxGetApp(), &outer);
    EXPECT_EQ(AfxWinMain(), 3);
    EXPECT_THAT(outer.m_calls, ElementsAre("init", "run", "exit"));
}

TEST_F(FrameworkTest, SecondDialogIsOwnedByTheMainWindowAndBoxesTakeTheAppName)
{
    CRecordingApp app(FALSE, "Owner Test");
    CTestDlg main;
    app.m_pMainWnd = &main;
    CTestDlg about(kPlainDialog);
    // The second dialog runs its own modal loop inside the first one's button handler, so the next
    // script step runs while that handler is still active.
    main.m_onPress = [&](CTestDlg&) { about.DoModal(); };
    script.Then([](HeadlessBackend& ui) { ui.Click(IDC_T_PRESS); });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_EQ(ui.TopDialog(), about.m_hWnd);
        EXPECT_EQ(ui.Owner(about.m_hWnd), main.m_hWnd);
        // The owner is disabled for as long as the second dialog is open, and has to be enabled
        // again once it closes.
        EXPECT_FALSE(ui.IsEnabled(main.m_hWnd));
        EXPECT_EQ(ui.OutermostDialog(), main.m_hWnd);
        ui.Click(IDOK);
    });
    script.Then([&](HeadlessBackend& ui) {
        EXPECT_TRUE(ui.IsEnabled(main.m_hWnd));
        // No caption is given, so the box takes the application's name.
        main.MessageBox("hello");
    });
    script.Then([](HeadlessBackend& ui) {
        EXPECT_EQ(ui.MessageBoxCaption(), "Owner Test");
        ui.PressOk();
    });
    script.Then([](HeadlessBackend& ui) { ui.PressCancel(); });

    main.DoModal();
    EXPECT_EQ(app.m_pMainWnd, nullptr);  // cleared with the main window
    // No step may be left over; otherwise the checks inside it would have been skipped without a
    // failure.
    EXPECT_EQ(script.Left(), 0u);
}

TEST(FrameworkString, FormatGrowsPastItsBufferAndLoadStringReportsMissingIds)
{
    CString text;
    text.Format("%s|%d|%.2f", std::string(300, 'x').c_str(), -7, 1.5);
    // The tail "|-7|1.50" has 8 characters: two bars, two for -7 and four for 1.50. The 300 before
    // it make sure that a short first buffer does not suffice.
    EXPECT_EQ(text.GetLength(), 300 + 8);
    EXPECT_EQ(text.str().substr(300), "|-7|1.50");

    CString about("old");
    EXPECT_TRUE(about.LoadString(IDS_ABOUT));
    EXPECT_EQ(about, "&About Vantrel...");
    // A missing id returns FALSE and also empties the string, so text from an earlier load cannot
    // be mistaken for the result.
    EXPECT_FALSE(about.LoadString(4711));
    EXPECT_TRUE(about.IsEmpty());
}

}  // namespace
