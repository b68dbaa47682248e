// The Win32 back end's windows in this process, where Windows' own answers can be read back:
// the icons a dialog carries at each DPI (WM_GETICON) and the rectangle it takes when it moves to
// a monitor of another scale. It needs a desktop, so WindowTest.sh runs it on its display.
#include "tests/windows/Win32WindowNative.h"

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/win32/Win32Backend.h"
#include "res/Resource.h"
#include "tests/support/PositionLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void* Native(HWND hWnd) { return static_cast<void*>(hWnd); }

struct DpiCase {
    const char* name;
    unsigned dpi;
    int bigPx;
    int smallPx;
};

// 100%, 150% and 200%, and back to 100%: the icons follow the scale down as well as up.
const DpiCase kDpiCases[] = {
    {"150 percent", 144, 48, 24},
    {"200 percent", 192, 64, 32},
    {"back to 100 percent", 96, 32, 16},
};

TEST(Win32Window, IconsAreReloadedForEachDpiAndTheSuggestedRectangleIsTaken)
{
    std::unique_ptr<Win32Backend> pBackend = Win32Backend::Create();
    ASSERT_NE(pBackend, nullptr);
    ScopedWindowBackend scoped(*pBackend);
    CWnd sink;
    const DialogTemplate* pTemplate = FindDialogTemplate(IDD_ABOUT);
    ASSERT_NE(pTemplate, nullptr);
    HWND hDialog = pBackend->CreateDialogWindow(*pTemplate, nullptr, &sink);
    ASSERT_NE(hDialog, nullptr);
    HICON hIcon = reinterpret_cast<HICON>(const_cast<IconResource*>(FindIconResource(IDI_APPICON)));
    pBackend->SetIcon(hDialog, hIcon, true);
    pBackend->SetIcon(hDialog, hIcon, false);

    ASSERT_EQ(native::WindowDpi(Native(hDialog)), 96u) << "the test's display is expected at 100%";
    EXPECT_EQ(native::IconWidth(Native(hDialog), true), 32);
    EXPECT_EQ(native::IconWidth(Native(hDialog), false), 16);

    int left = 40;
    for (const DpiCase& c : kDpiCases) {
        SCOPED_TRACE(c.name);
        const native::Rect suggested{left, 30, left + 300 * static_cast<int>(c.dpi) / 96, 30 + 100 * static_cast<int>(c.dpi) / 96};
        native::SendDpiChanged(Native(hDialog), c.dpi, suggested);
        EXPECT_EQ(native::IconWidth(Native(hDialog), true), c.bigPx);
        EXPECT_EQ(native::IconWidth(Native(hDialog), false), c.smallPx);
        const native::Rect taken = native::WindowRect(Native(hDialog));
        EXPECT_EQ(taken.left, suggested.left);
        EXPECT_EQ(taken.top, suggested.top);
        EXPECT_EQ(taken.right, suggested.right);
        EXPECT_EQ(taken.bottom, suggested.bottom);
        left += 10;
    }
    pBackend->DestroyWindow(hDialog);
}

// The panel writes the interval box on every tick: the same text must not reach the box again,
// or the caret jumps away from where the user is typing (the wx back end's test has the twin).
TEST(Win32Window, TheSameTextLeavesTheEditBoxAndItsCaretAlone)
{
    std::unique_ptr<Win32Backend> pBackend = Win32Backend::Create();
    ASSERT_NE(pBackend, nullptr);
    ScopedWindowBackend scoped(*pBackend);
    CWnd sink;
    const DialogTemplate* pTemplate = FindDialogTemplate(IDD_PANEL);
    ASSERT_NE(pTemplate, nullptr);
    HWND hDialog = pBackend->CreateDialogWindow(*pTemplate, nullptr, &sink);
    ASSERT_NE(hDialog, nullptr);
    HWND hEdit = pBackend->GetControl(hDialog, IDC_INTERVAL);
    ASSERT_NE(hEdit, nullptr);
    pBackend->SetText(hEdit, "1.5");
    native::SetCaret(Native(hEdit), 1);
    pBackend->SetText(hEdit, "1.5");
    EXPECT_EQ(native::Caret(Native(hEdit)), 1) << "the same text moved the caret";
    pBackend->SetText(hEdit, "2.25");
    EXPECT_EQ(pBackend->GetText(hEdit), "2.25") << "a new text is written";
    pBackend->DestroyWindow(hDialog);
}

// The position line in the panel's box, at 100%, 150% and 200% with the dialog's own face and
// with a fixed-pitch one in its place (as where the dialog font falls back): wherever the box
// breaks the line, each line holds whole fields, every label with its value.
struct PositionLineCase {
    const char* name;
    unsigned dpi;
    const char* face;
};

const PositionLineCase kPositionLineCases[] = {
    {"100 percent", 96, ""},
    {"150 percent", 144, ""},
    {"200 percent", 192, ""},
    {"fallback font", 96, "Courier New"},
    {"fallback font at 200 percent", 192, "Courier New"},
};

TEST(Win32Window, PositionLineBreaksOnlyBetweenFields)
{
    std::unique_ptr<Win32Backend> pBackend = Win32Backend::Create();
    ASSERT_NE(pBackend, nullptr);
    ScopedWindowBackend scoped(*pBackend);
    const DialogTemplate* pTemplate = FindDialogTemplate(IDD_PANEL);
    ASSERT_NE(pTemplate, nullptr);
    for (const PositionLineCase& c : kPositionLineCases) {
        SCOPED_TRACE(c.name);
        CWnd sink;
        HWND hDialog = pBackend->CreateDialogWindow(*pTemplate, nullptr, &sink);
        ASSERT_NE(hDialog, nullptr);
        HWND hPosition = pBackend->GetControl(hDialog, IDC_POSITION);
        ASSERT_TRUE(native::ScaleEdit(Native(hPosition), c.dpi, c.face));
        for (const char* text : positionline::kSamples) {
            pBackend->SetText(hPosition, text);
            EXPECT_EQ(pBackend->GetText(hPosition), text) << "the line reads back as it was set";
            const std::vector<std::string> lines = native::EditLines(Native(hPosition));
            EXPECT_GE(lines.size(), 1u);
            for (const std::string& line : lines)
                EXPECT_EQ(positionline::BrokenField(line), "") << "in the line \"" << line << "\"";
        }
        pBackend->DestroyWindow(hDialog);
    }
}

}  // namespace
