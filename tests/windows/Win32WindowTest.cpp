// The Win32 back end's windows in this process, where Windows' own answers can be read back:
// the icons a dialog carries at each DPI (WM_GETICON) and the rectangle it takes when it moves to
// a monitor of another scale, and an edit box's caret when the program sets the text it holds.
// It needs a desktop, so WindowTest.sh runs it on its display.
#include "tests/windows/Win32WindowNative.h"

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/win32/Win32Backend.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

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

}  // namespace
