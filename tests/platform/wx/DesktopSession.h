// The desktop the wxWidgets tests run on: a private Xvfb display with the openbox window manager
// (for focus and the close box), and the wx back end started on it once per test program.
// Tests skip, saying why, when Xvfb or openbox is missing or wx cannot open the display; an
// installed Xvfb or openbox that does not come up fails the program.
#pragma once

#include "platform/window/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/types.h>

class CDesktopSession final : public ::testing::Environment {
public:
    // The session registered for this test program.
    static CDesktopSession& Get();

    void SetUp() override;
    void TearDown() override;

    // The back end on the private display; null when the session could not start (SkipReason
    // says why).
    WxBackend* Backend() const { return m_pBackend.get(); }
    const std::string& SkipReason() const { return m_strSkipReason; }

    // Saves the whole screen as the PNG FILENAME in the build folder's screenshots/ (ImageMagick's
    // import), never in the source tree or the working folder; false when that fails.
    bool Screenshot(const std::string& fileName) const;

private:
    pid_t m_xvfbPid = -1;
    pid_t m_wmPid = -1;
    std::string m_strDisplay;
    std::string m_strSkipReason;
    std::unique_ptr<WxBackend> m_pBackend;
};

// Skips the current test when the desktop session is not available.
#define VANTREL_REQUIRE_DESKTOP()                                                  \
    do {                                                                           \
        if (!CDesktopSession::Get().Backend())                                     \
            GTEST_SKIP() << "no desktop: " << CDesktopSession::Get().SkipReason(); \
    } while (false)
