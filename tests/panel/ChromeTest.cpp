// The panel's window chrome: the system-menu item and the About box it opens, the icons, the
// minimized painting and the drag icon.
#include "PanelTestSupport.h"

// Drives a panel through lists of steps that Run performs in order against the headless back end,
// then checks what that back end recorded: menu items, icons, opened dialogs, paints. A step that
// opens the About box does not return until the box ends, so the steps after it run inside the box
// and one of them has to close it. An ASSERT in a step leaves just that step; the later ones still
// run.
TEST_F(PanelTest, SystemMenuEndsWithAboutAndIconsAreTheAppIcon)
{
    CPanelDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    Run(dlg, {
                 [&](HeadlessBackend& ui) {
                     const std::vector<HeadlessMenuItem> menu = ui.SystemMenu(dlg.m_hWnd);
                     // At least one standard item has to stand before the two added ones; the
                     // check also keeps size() - 2 below from wrapping round.
                     ASSERT_GE(menu.size(), 3u);
                     const HeadlessMenuItem& separator = menu[menu.size() - 2];
                     const HeadlessMenuItem& about = menu.back();
                     EXPECT_EQ(separator.flags, static_cast<UINT>(MF_SEPARATOR));
                     EXPECT_EQ(about.flags, static_cast<UINT>(MF_STRING));
                     EXPECT_EQ(about.id, static_cast<UINT_PTR>(16));
                     EXPECT_EQ(about.text, "&About Vantrel...");
                     bool bCloseFirst = false;
                     // Leaves out the last two items, the separator and About, so Close counts
                     // only when it stands before them.
                     for (std::size_t i = 0; i + 2 < menu.size(); ++i)
                         bCloseFirst |= menu[i].id == SC_CLOSE;
                     EXPECT_TRUE(bCloseFirst) << "the standard items come first";

                     EXPECT_EQ(ui.Icon(dlg.m_hWnd, true), dlg.m_hIcon);
                     EXPECT_EQ(ui.Icon(dlg.m_hWnd, false), dlg.m_hIcon);

                     // The answer to this message is the icon handle itself, carried in the
                     // message's result.
                     LRESULT result = 0;
                     EXPECT_TRUE(ui.Deliver(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0, &result));
                     EXPECT_EQ(reinterpret_cast<HICON>(result), dlg.m_hIcon);
                 },
             });
}

// Windows uses the low four bits of a WM_SYSCOMMAND id for itself, so a handler has to mask them
// off: 16 to 31 all become 16 and open the box, while 32 stays 32 and must not.
TEST_F(PanelTest, SystemCommandsWithTheAboutIdIgnoringLowBitsOpenTheAboutBox)
{
    CPanelDlg dlg;
    std::vector<std::string> opened;
    m_ui.OnDialogOpened([&](HWND, const std::string& caption) { opened.push_back(caption); });
    // The list also catches dialogs opened before the first step, so it is emptied to count About
    // boxes alone.
    std::vector<PanelStep> steps = {[&](HeadlessBackend&) { opened.clear(); }};
    for (UINT id = 16; id <= 32; ++id) {
        // id is captured by value because the step runs in Run, after the loop variable is gone.
        steps.push_back([&, id](HeadlessBackend& ui) {
            SCOPED_TRACE("command id " + std::to_string(id));
            const std::size_t before = opened.size();
            if (id == 16)
                EXPECT_TRUE(ui.ChooseSystemMenu(id));  // the menu item itself
            else
                EXPECT_TRUE(ui.Deliver(dlg.m_hWnd, WM_SYSCOMMAND, id, 0));
            const bool bAbout = id <= 31;
            // Reached after the next step has pressed OK in the box, so the count already includes
            // this command's box.
            EXPECT_EQ(opened.size(), before + (bAbout ? 1 : 0));
            if (bAbout && opened.size() > before) {
                EXPECT_EQ(opened.back(), "About Vantrel");
            }
            EXPECT_EQ(ui.TopDialog(), dlg.m_hWnd) << "the About box has ended";
        });
        // Only commands that open a box get a closing step; after 32 the panel is on top, and OK
        // would end the panel itself.
        if (id <= 31)
            steps.push_back([](HeadlessBackend& ui) { EXPECT_TRUE(ui.PressOk()); });  // inside the box
    }
    // Other system commands get the default processing: here, minimize and restore.
    steps.push_back([&](HeadlessBackend& ui) {
        EXPECT_TRUE(ui.Deliver(dlg.m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0));
        EXPECT_TRUE(dlg.IsIconic());
        EXPECT_TRUE(ui.Deliver(dlg.m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0));
        EXPECT_FALSE(dlg.IsIconic());
        EXPECT_EQ(ui.TopWindow(), dlg.m_hWnd);
    });
    Run(dlg, steps);
}

struct AboutEndCase {
    // Becomes the end of the test's name, so it has to be unique within the suite and free of
    // spaces and punctuation.
    const char* name;
    // One way to end the box; returns whether the back end could carry it out.
    std::function<bool(HeadlessBackend&)> action;
};

class AboutBoxTest : public PanelTest, public ::testing::WithParamInterface<AboutEndCase> {};

// The first step stays inside ChooseSystemMenu while the second and third run in the box's own
// loop. The fourth runs once the box is gone.
TEST_P(AboutBoxTest, ShowsItsContentKeepsTheTicksGoingAndEnds)
{
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.ChooseSystemMenu(IDM_ABOUT)); },
                 [&](HeadlessBackend& ui) {
                     HWND hAbout = ui.TopDialog();
                     ASSERT_NE(hAbout, dlg.m_hWnd);
                     EXPECT_EQ(ui.Caption(hAbout), "About Vantrel");
                     EXPECT_EQ(ui.Owner(hAbout), dlg.m_hWnd);
                     const std::vector<HeadlessControl> controls = ui.Controls(hAbout);
                     // The controls are checked by position below, so their order in the dialog
                     // matters as well as their number.
                     ASSERT_EQ(controls.size(), 4u);
                     EXPECT_EQ(controls[0].kind, ControlKind::StaticIcon);
                     EXPECT_EQ(controls[1].kind, ControlKind::Static);
                     EXPECT_EQ(controls[1].text, "Vantrel Version 1.0");
                     EXPECT_EQ(controls[2].kind, ControlKind::Static);
                     EXPECT_FALSE(controls[2].text.empty()) << "the credit line";
                     EXPECT_EQ(controls[3].id, static_cast<int>(IDOK));
                     EXPECT_EQ(controls[3].kind, ControlKind::PushButton);
                     EXPECT_EQ(controls[3].text, "OK");

                     EXPECT_FALSE(ui.Click(IDC_LOOP)) << "the panel takes no input under the box";
                     EXPECT_EQ(TimerDue(dlg), 1000);
                     // Opened at 0 ms, the box stays up over the ticks at 1000, 2000 and 3000 ms,
                     // which leaves 4000 as the next.
                     ui.Wait(3000);
                     EXPECT_EQ(TimerDue(dlg), 4000) << "the panel's ticks go on";
                     EXPECT_EQ(Text(dlg, IDC_POSITION), "timer : 1000 ms");
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(GetParam().action(ui)); },
                 [&](HeadlessBackend& ui) {
                     EXPECT_EQ(ui.TopWindow(), dlg.m_hWnd);
                     // Typing here is refused while the panel is disabled, so success shows that
                     // closing the box enabled its owner again.
                     EXPECT_TRUE(ui.Type(IDC_INTERVAL, "2.0")) << "the panel takes input again";
                 },
             });
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutBoxTest,
    ::testing::Values(AboutEndCase{"OkButton", [](HeadlessBackend& ui) { return ui.PressOk(); }},
                      AboutEndCase{"Escape", [](HeadlessBackend& ui) { return ui.PressCancel(); }},
                      AboutEndCase{"CloseBox", [](HeadlessBackend& ui) { return ui.CloseTop(); }}),
    [](const ::testing::TestParamInfo<AboutEndCase>& info) { return std::string(info.param.name); });

struct PaintCase {
    const char* name;
    bool bIconic;
    // Client size in pixels; x and y below are where the icon's top left corner is expected, and
    // are not looked at when bDrawsIcon is false.
    int cx, cy;
    bool bDrawsIcon;  // false: left to the default processing
    int x, y;
};

class PaintTest : public PanelTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(PaintTest, Paints)
{
    const PaintCase& c = GetParam();
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) {
                     ASSERT_TRUE(ui.SetIconic(dlg.m_hWnd, c.bIconic));
                     ASSERT_TRUE(ui.SetClientSize(dlg.m_hWnd, c.cx, c.cy));
                     // The counts are taken after the state and size are set, so that only what
                     // Paint causes is measured.
                     const std::size_t drawsBefore = ui.IconDraws().size();
                     const std::size_t erasesBefore = ui.IconBackgroundErases().size();
                     const int defaultBefore = ui.DefaultPaintCount(dlg.m_hWnd);
                     EXPECT_TRUE(ui.Paint(dlg.m_hWnd));
                     if (c.bDrawsIcon) {
                         ASSERT_EQ(ui.IconDraws().size(), drawsBefore + 1);
                         const HeadlessIconDraw& draw = ui.IconDraws().back();
                         EXPECT_EQ(draw.hWnd, dlg.m_hWnd);
                         EXPECT_EQ(draw.x, c.x);
                         EXPECT_EQ(draw.y, c.y);
                         EXPECT_EQ(draw.hIcon, dlg.m_hIcon);
                         // A minimized paint erases the icon background once and draws the icon
                         // once, and the default painting must not run on top of it.
                         ASSERT_EQ(ui.IconBackgroundErases().size(), erasesBefore + 1);
                         EXPECT_EQ(ui.IconBackgroundErases().back(), dlg.m_hWnd);
                         EXPECT_EQ(ui.DefaultPaintCount(dlg.m_hWnd), defaultBefore);
                     } else {
                         EXPECT_EQ(ui.IconDraws().size(), drawsBefore);
                         EXPECT_EQ(ui.IconBackgroundErases().size(), erasesBefore);
                         EXPECT_EQ(ui.DefaultPaintCount(dlg.m_hWnd), defaultBefore + 1);
                     }
                 },
             });
}

// The offsets fit (size - 32 + 1) / 2 in whole numbers for a 32-pixel icon: 36 gives 5 / 2 = 2, 37
// gives 3, 35 gives 2. An empty client area gives -31 / 2 = -15, where rounding down would give
// -16.
INSTANTIATE_TEST_SUITE_P(Cases, PaintTest,
                         ::testing::Values(PaintCase{"Minimized36x36", true, 36, 36, true, 2, 2},
                                           PaintCase{"MinimizedEmptyTruncatesTowardZero", true, 0, 0, true, -15, -15},
                                           PaintCase{"Minimized37x35", true, 37, 35, true, 3, 2},
                                           PaintCase{"NotMinimized", false, 36, 36, false, 0, 0}),
                         [](const ::testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });
