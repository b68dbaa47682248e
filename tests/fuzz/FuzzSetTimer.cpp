// Fuzz target: the interval text through "Set Timer". A panel on the headless back end gets the
// input as its interval text and OnSetTimer runs; a rejection's message box is answered. The
// number read must be what the C library's strtod reads from a decimal text (0 from text that
// holds none), an interval of 1 to 5000 ms must be taken, truncated, with the timer set to it,
// and anything else must show "Out of limits !" and leave the interval as it was.
#include "FuzzTarget.h"

#include "panel/NumberText.h"
#include "panel/PanelDlg.h"
#include "res/Resource.h"
#include "simlink/SimLinkState.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/headless/HeadlessBackend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Installed once: time, windows and an application stay for the whole run.
struct Environment {
    VirtualClock clock;
    ScopedClock scopedClock{clock};
    HeadlessBackend ui;
    ScopedWindowBackend scopedUi{ui};
    CWinApp app{nullptr};
    int boxes = 0;
    std::string boxText;

    Environment()
    {
        SetSimDiagnostics([](const std::string&) {});
        ui.OnMessageBox([this](const std::string& text) {
            ++boxes;
            boxText = text;
        });
    }
};

// Runs the action once inside the panel's modal loop, answers any box it opens, then ends.
class CActionDriver final : public HeadlessDriver {
public:
    explicit CActionDriver(std::function<void()> action) : m_action(std::move(action)) {}

    bool Step(HeadlessBackend& ui, std::int64_t /*msToNextTimerMs*/) override
    {
        HWND hTop = ui.TopWindow();
        if (hTop != nullptr && ui.IsMessageBox(hTop)) {
            ui.PressOk();
            return true;
        }
        if (!m_bStarted) {
            m_bStarted = true;
            m_action();
            return true;
        }
        if (hTop != nullptr)
            ui.EndModal(hTop, IDCANCEL);
        return true;
    }

private:
    std::function<void()> m_action;
    bool m_bStarted = false;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the reader must give: strtod's number when the text (after blanks and a sign) starts a
// decimal number, else 0. Hexadecimal, "inf" and "nan" are not decimal numbers.
double ExpectedNumber(const char* text)
{
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const bool bDigitFirst = (*p >= '0' && *p <= '9') || ((*p == '.' || *p == ',') && p[1] >= '0' && p[1] <= '9');
    if (!bDigitFirst)
        return 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // strtod would read hexadecimal; the decimal reading stops at the 'x': the sign and zero.
        return 0.0;
    }
    // A comma right after the whole digits is the decimal point.
    std::string pointed(text);
    std::size_t comma = static_cast<std::size_t>(p - text);
    while (comma < pointed.size() && pointed[comma] >= '0' && pointed[comma] <= '9')
        ++comma;
    if (comma < pointed.size() && pointed[comma] == ',')
        pointed[comma] = '.';
    return std::strtod(pointed.c_str(), nullptr);
}

}  // namespace

VANTREL_FUZZ_TARGET(set_timer)
{
    static Environment* s_pEnv = new Environment;
    Environment& env = *s_pEnv;

    // The text as typed; a NUL ends it, as it ends the C string the panel reads.
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const char* text = typed.c_str();

    const double number = ReadDecimalLikeAtof(text);
    const double expected = ExpectedNumber(text);
    VANTREL_FUZZ_CHECK(number == expected || (std::isnan(number) && std::isnan(expected)),
                       "the number read is strtod's");

    // No simulator: the panel's session fails to open at once.
    SetSimEndpointFactory([] { return MakeReplayEndpoint("/nonexistent/vantrel-fuzz.csv"); });
    SimLinkResetState();
    env.boxes = 0;
    env.boxText.clear();
    bool bRan = false;
    {
        CPanelDlg dlg;
        CActionDriver driver([&] {
            bRan = true;
            VANTREL_FUZZ_CHECK(dlg.m_nIntervalMs == 1000, "the panel starts at 1000 ms");
            dlg.m_strInterval = text;
            dlg.OnSetTimer();

            const double intervalMs = number * 1000.0;
            const bool bTaken = intervalMs >= 1.0 && intervalMs < 5001.0;
            UINT periodMs = 0;
            std::int64_t dueMs = 0;
            VANTREL_FUZZ_CHECK(env.ui.TimerInfo(dlg.m_hWnd, 1, periodMs, dueMs), "the tick timer runs");
            if (bTaken) {
                VANTREL_FUZZ_CHECK(env.boxes == 0, "a taken interval shows no box");
                VANTREL_FUZZ_CHECK(dlg.m_nIntervalMs == static_cast<std::int32_t>(intervalMs), "the interval is truncated");
                VANTREL_FUZZ_CHECK(dlg.m_nIntervalMs >= 1 && dlg.m_nIntervalMs <= 5000, "1 to 5000 ms");
                VANTREL_FUZZ_CHECK(periodMs == static_cast<UINT>(dlg.m_nIntervalMs), "the timer runs at the interval");
            } else {
                VANTREL_FUZZ_CHECK(env.boxes == 1 && env.boxText == "Out of limits !", "a refusal says so once");
                VANTREL_FUZZ_CHECK(dlg.m_nIntervalMs == 1000 && periodMs == 1000, "a refusal keeps the interval");
            }
        });
        env.ui.SetDriver(&driver);
        env.app.m_pMainWnd = &dlg;
        dlg.DoModal();
        env.ui.SetDriver(nullptr);
        env.app.m_pMainWnd = nullptr;
    }
    VANTREL_FUZZ_CHECK(bRan, "the panel ran the action");
    SimLinkResetState();
    return 0;
}
