// The console panel's driver: a reader thread reads standard input one line at a time, and the UI
// thread, whenever the innermost modal loop has no timer due, takes that line and carries it out
// through the headless back end's user actions; the back end's observers print what changed. The
// reader reads the next line only once the UI thread has handled the one before, so a fast
// writer is held back by the pipe instead of filling memory.
#include "app/ConsolePanel.h"

#include "platform/system/Clock.h"
#include "platform/system/ConsoleStop.h"
#include "platform/window/headless/HeadlessBackend.h"
#include "res/Resource.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by the signal handler, read by the UI thread; the only state a signal may touch.
volatile std::sig_atomic_t g_nStopSignal = 0;

// How long the UI thread waits at most before it looks at the stop flag again.
constexpr std::int64_t kStopCheckMs = 100;

// The longest command line taken, without its line end; a longer one is refused whole.
constexpr std::size_t kMaxLineBytes = 4096;
// How much of a refused line or an unknown word an error message quotes.
constexpr std::size_t kMaxQuotedChars = 80;

// One line read by the reader thread.
struct InputLine {
    std::string text;  // at most kMaxLineBytes
    bool bTooLong = false;  // the line went on past kMaxLineBytes; the rest was read and dropped
};

// The line handed from the reader thread to the UI thread: at most one at a time.
struct InputQueue {
    std::mutex mutex;
    std::condition_variable ready;    // a line, the end of input, or the UI's stop
    std::condition_variable handled;  // the UI thread has handled the line it took
    std::optional<InputLine> line;
    bool bBusy = false;   // the UI thread took a line and has not asked for the next yet
    bool bEnded = false;  // no more input
    bool bStopped = false;  // the UI has gone: read no more
};

// Reads one line of at most kMaxLineBytes, dropping the rest of a longer one. False at the end
// of input with nothing read.
bool ReadBoundedLine(std::istream& in, InputLine& line)
{
    line = InputLine{};
    std::streambuf* pBuf = in.rdbuf();
    if (pBuf == nullptr)
        return false;
    bool bAny = false;
    for (;;) {
        const int c = pBuf->sbumpc();
        if (c == std::char_traits<char>::eof())
            return bAny;
        bAny = true;
        if (c == '\n')
            return true;
        if (line.text.size() < kMaxLineBytes)
            line.text.push_back(static_cast<char>(c));
        else
            line.bTooLong = true;
    }
}

void ReadLines(std::istream& in, const std::shared_ptr<InputQueue>& input)
{
    InputLine line;
    for (;;) {
        {
            // Back-pressure: the next line is read only when the last one has been handled.
            std::unique_lock<std::mutex> lock(input->mutex);
            input->handled.wait(lock, [&] { return input->bStopped || (!input->line && !input->bBusy); });
            if (input->bStopped)
                return;
        }
        if (!ReadBoundedLine(in, line))
            break;
        std::lock_guard<std::mutex> lock(input->mutex);
        input->line = std::move(line);
        input->ready.notify_one();
    }
    std::lock_guard<std::mutex> lock(input->mutex);
    input->bEnded = true;
    input->ready.notify_one();
}

// At most the first kMaxQuotedChars bytes of text, control bytes escaped (\0, \t, \x1b), and
// "..." when it went on.
std::string Quoted(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMaxQuotedChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            out += "\\0";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxQuotedChars)
        out += "...";
    return out;
}

struct ButtonCommand {
    const char* word;
    int id;
};
constexpr ButtonCommand kButtons[] = {
    {"loop", IDC_LOOP},           {"print", IDC_PRINT_POSITION}, {"save", IDC_SAVE_PATH},
    {"get", IDC_GET_FILE_PATH},   {"track", IDC_TRACK_PATH},     {"set", IDC_SET_TIMER},
};

struct SliderCommand {
    const char* word;
    int id;
    bool bDrag;           // drag and release; otherwise the keyboard
    const char* example;  // a position inside the slider's range, for the error's example
};
constexpr SliderCommand kSliders[] = {
    {"tilt", IDC_TILT_SLIDER, true, "35"},
    {"range", IDC_RANGE_SLIDER, true, "3000"},
    {"tilt-key", IDC_TILT_SLIDER, false, "35"},
    {"range-key", IDC_RANGE_SLIDER, false, "3000"},
};

const char* const kHelp[] = {
    "commands:",
    "  loop, print, save, get, track, set  press Loop, Print Position, Save Path, Get File Path,",
    "                                      Track Path, Set Timer",
    "  interval TEXT     type TEXT into the interval box (its length limit holds)",
    "  tilt N, range N   drag that slider to N and release it",
    "  tilt-key N, range-key N  move that slider to N with the keyboard",
    "  about             choose \"About Vantrel...\" on the system menu",
    "  ok, cancel        press OK or Cancel of the open box, else of the panel",
    "  close, quit, exit  close the panel's window, which ends the program",
    "  wait SECONDS      let the program run that long (decimals allowed)",
    "  show              list the controls of the open dialog: id, name, state, [position], text",
    "  help              this list",
    "lines that are blank or start with # are ignored",
    "the end of input (Ctrl+D; on Windows Ctrl+Z and Enter), Ctrl+C, SIGTERM and SIGHUP",
    "close the panel as close does",
};

// `quit` and `exit` are what a newcomer types to leave; they do what `close` does.
bool IsCloseWord(const std::string& word) { return word == "close" || word == "quit" || word == "exit"; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole number, with an optional sign, and nothing else.
bool ParseInt(const std::string& text, int& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// Seconds as digits with an optional decimal point ("5", "0.25", ".5"), read without the locale;
// milliseconds beyond the third decimal are dropped. Up to a million seconds.
bool ParseSeconds(const std::string& text, std::int64_t& ms)
{
    std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto allDigits = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction))
        return false;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() > 7)
        return false;
    std::int64_t seconds = whole.empty() ? 0 : std::stoll(whole);
    if (seconds > 1000000)
        return false;
    fraction.resize(3, '0');
    ms = seconds * 1000 + std::stoll(fraction);
    return true;
}

class CConsoleDriver final : public HeadlessDriver {
public:
    CConsoleDriver(std::shared_ptr<InputQueue> input, std::ostream& out, std::ostream& err, bool bVirtualClock)
        : m_input(std::move(input)), m_out(out), m_err(err), m_bVirtualClock(bVirtualClock)
    {
    }

    bool Step(HeadlessBackend& ui, std::int64_t msToNextTimerMs) override
    {
        if (g_nStopSignal)
            m_bEnding = true;
        if (m_bEnding) {
            CloseSomething(ui);
            return true;
        }
        if (m_bWaiting && ContinueWait(msToNextTimerMs))
            return true;
        InputLine line;
        if (TakeLine(line, msToNextTimerMs)) {
            if (line.bTooLong)
                Error("a line longer than " + std::to_string(kMaxLineBytes) + " bytes was refused, the rest of it "
                      "dropped: \"" + Quoted(line.text) + "\"");
            else
                Execute(ui, std::move(line.text));
        }
        return true;
    }

    void DialogOpened(HeadlessBackend& ui, HWND hDialog, const std::string& caption)
    {
        Print("dialog: " + caption);
        if (ui.OutermostDialog() == hDialog) {
            m_hPanel = hDialog;
            m_strStatus.reset();
            m_strPosition.reset();
            PrintPanelTexts(ui);
        }
    }

    void MessageBoxOpened(const std::string& text) { Print("message: " + text); }

    // After every message: the status line and the position box, when they changed.
    void PrintPanelTexts(HeadlessBackend& ui)
    {
        if (!m_hPanel || !ui.IsLive(m_hPanel))
            return;
        PrintIfChanged(ui, IDC_STATUS, "status: ", m_strStatus);
        PrintIfChanged(ui, IDC_POSITION, "position: ", m_strPosition);
    }

private:
    // A failed write (a closed pipe: EPIPE) ends the panel as the end of input does.
    void Print(const std::string& line)
    {
        m_out << line << '\n' << std::flush;
        if (!m_out)
            m_bEnding = true;
    }
    void Error(const std::string& line) { m_err << "vantrel: error: " << line << '\n' << std::flush; }

    void PrintIfChanged(HeadlessBackend& ui, int nID, const char* prefix, std::optional<std::string>& last)
    {
        HeadlessControl control;
        if (!ui.Control(m_hPanel, nID, control))
            return;
        if (last && *last == control.text)
            return;
        last = control.text;
        Print(prefix + control.text);
    }

    // ---- Input and time ----

    // Takes the next line. Virtual clock: blocks until there is one (time stands still meanwhile).
    // Real clock: waits at most until the next timer. False when there is none yet, or input has
    // ended (which starts the ending); either way the stop flag is looked at every 100 ms.
    bool TakeLine(InputLine& line, std::int64_t msToNextTimerMs)
    {
        std::unique_lock<std::mutex> lock(m_input->mutex);
        // Asking for a line means the one before has been handled (or has opened a box whose
        // loop asks for the next): only now may the reader read on.
        if (m_input->bBusy) {
            m_input->bBusy = false;
            m_input->handled.notify_one();
        }
        auto ready = [this] { return m_input->line.has_value() || m_input->bEnded || g_nStopSignal; };
        if (m_bVirtualClock) {
            while (!ready())
                m_input->ready.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
        } else {
            std::int64_t waitMs = msToNextTimerMs < 0 ? kStopCheckMs : std::min(msToNextTimerMs, kStopCheckMs);
            m_input->ready.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        }
        if (m_input->line) {
            line = std::move(*m_input->line);
            m_input->line.reset();
            m_input->bBusy = true;
            return true;
        }
        if (m_input->bEnded)
            m_bEnding = true;
        return false;
    }

    // One slice of a `wait`: up to the next timer (so it fires on time) or the end of the wait.
    // False when the wait is over.
    bool ContinueWait(std::int64_t msToNextTimerMs)
    {
        Clock& clock = ActiveClock();
        std::int64_t leftMs = m_waitEndMs - clock.NowMs();
        if (leftMs <= 0) {
            m_bWaiting = false;
            return false;
        }
        std::int64_t stepMs = msToNextTimerMs < 0 ? leftMs : std::min(leftMs, msToNextTimerMs);
        if (m_bVirtualClock) {
            if (auto* pVirtual = dynamic_cast<VirtualClock*>(&clock))
                pVirtual->Advance(stepMs);
            else
                clock.SleepMs(stepMs);
        } else {
            clock.SleepMs(std::min(stepMs, kStopCheckMs));
        }
        return true;
    }

    // The ending: one close per step, innermost first: a message box is closed, a dialog gets its
    // close box. A dialog that stays open after two tries is ended with IDCANCEL, so the program
    // always ends.
    void CloseSomething(HeadlessBackend& ui)
    {
        HWND hTop = ui.TopWindow();
        if (!hTop)
            return;
        if (hTop == m_hCloseTarget) {
            ++m_nCloseTries;
        } else {
            m_hCloseTarget = hTop;
            m_nCloseTries = 1;
        }
        if (m_nCloseTries > 2) {
            ui.EndModal(hTop, IDCANCEL);
            return;
        }
        if (ui.IsMessageBox(hTop))
            ui.PressOk();
        else if (!ui.CloseTop())
            ui.PressCancel();
    }

    // ---- Commands ----

    void Execute(HeadlessBackend& ui, std::string line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start]))
            ++start;
        if (start == line.size() || line[start] == '#')
            return;
        std::size_t wordEnd = start;
        while (wordEnd < line.size() && !IsBlank(line[wordEnd]))
            ++wordEnd;
        std::string word = line.substr(start, wordEnd - start);
        // The interval's text is everything after the one blank that follows the word.
        std::string rest = wordEnd < line.size() ? line.substr(wordEnd + 1) : std::string();
        std::vector<std::string> args;
        for (std::size_t i = wordEnd; i < line.size();) {
            while (i < line.size() && IsBlank(line[i]))
                ++i;
            std::size_t end = i;
            while (end < line.size() && !IsBlank(line[end]))
                ++end;
            if (end > i)
                args.push_back(line.substr(i, end - i));
            i = end;
        }

        if (word == "interval") {
            TypeInterval(ui, rest);
            return;
        }
        for (const SliderCommand& slider : kSliders) {
            if (word == slider.word) {
                int pos = 0;
                if (args.size() != 1 || !ParseInt(args[0], pos)) {
                    Error(word + " takes one whole number, as in \"" + word + " " + slider.example + "\"");
                    return;
                }
                MoveSlider(ui, slider, pos);
                return;
            }
        }
        if (word == "wait") {
            std::int64_t ms = 0;
            if (args.size() != 1 || !ParseSeconds(args[0], ms)) {
                Error("wait takes a number of seconds (decimals allowed, up to 1000000), as in \"wait 2.5\"");
                return;
            }
            m_bWaiting = true;
            m_waitEndMs = ActiveClock().NowMs() + ms;
            return;
        }
        if (!args.empty()) {
            bool bKnown = word == "about" || word == "ok" || word == "cancel" || IsCloseWord(word) || word == "show" ||
                          word == "help" ||
                          std::any_of(std::begin(kButtons), std::end(kButtons), [&](const ButtonCommand& b) { return word == b.word; });
            Error(bKnown ? word + " takes no argument" : "unknown command \"" + Quoted(word) + "\"; type help for the list");
            return;
        }
        for (const ButtonCommand& button : kButtons) {
            if (word == button.word) {
                PressPanelButton(ui, button.id);
                return;
            }
        }
        if (word == "ok" || word == "cancel")
            PressOkCancel(ui, word == "ok");
        else if (word == "about")
            ChooseAbout(ui);
        else if (IsCloseWord(word))
            ClosePanel(ui);
        else if (word == "show")
            Show(ui);
        else if (word == "help")
            for (const char* help : kHelp)
                Print(help);
        else
            Error("unknown command \"" + Quoted(word) + "\"; type help for the list");
    }

    static std::string Label(const HeadlessControl& control)
    {
        if (control.id == IDC_TILT_SLIDER)
            return "tilt slider";
        if (control.id == IDC_RANGE_SLIDER)
            return "range slider";
        return control.text;
    }

    // Control nID of the panel when the user can reach it; otherwise says why and returns false.
    bool ReachPanelControl(HeadlessBackend& ui, int nID, HeadlessControl& control)
    {
        HWND hPanel = ui.OutermostDialog();
        if (!hPanel || !ui.Control(hPanel, nID, control)) {
            Error("the panel has no control " + std::to_string(nID));
            return false;
        }
        if (ui.TopWindow() != hPanel || !control.enabled) {
            Print("disabled: " + Label(control));
            return false;
        }
        return true;
    }

    // The panel's window itself (its close box, its system menu) when the user can reach it.
    bool ReachPanel(HeadlessBackend& ui)
    {
        HWND hPanel = ui.OutermostDialog();
        if (!hPanel)
            return false;
        if (ui.TopWindow() != hPanel) {
            Print("disabled: " + ui.Caption(hPanel));
            return false;
        }
        return true;
    }

    void PressPanelButton(HeadlessBackend& ui, int nID)
    {
        HeadlessControl control;
        if (ReachPanelControl(ui, nID, control) && !ui.Click(nID))
            Error("\"" + control.text + "\" cannot be pressed");
    }

    void TypeInterval(HeadlessBackend& ui, const std::string& text)
    {
        HeadlessControl control;
        if (ReachPanelControl(ui, IDC_INTERVAL, control) && !ui.Type(IDC_INTERVAL, text))
            Error("the interval box takes no typing");
    }

    void MoveSlider(HeadlessBackend& ui, const SliderCommand& slider, int pos)
    {
        HeadlessControl control;
        if (!ReachPanelControl(ui, slider.id, control))
            return;
        bool bMoved = slider.bDrag ? ui.DragSlider(slider.id, pos) : ui.KeySlider(slider.id, pos);
        if (!bMoved)
            Error(Label(control) + " cannot be moved");
    }

    void PressOkCancel(HeadlessBackend& ui, bool bOk)
    {
        HWND hTop = ui.TopWindow();
        if (!hTop)
            return;
        if (!ui.IsMessageBox(hTop)) {
            HeadlessControl button;
            bool bHasButton = ui.Control(hTop, bOk ? IDOK : IDCANCEL, button);
            if (bHasButton && !button.enabled) {
                Print("disabled: " + button.text);
                return;
            }
            if (bOk && !bHasButton) {
                Error("this dialog has no OK button");
                return;
            }
        }
        if (bOk)
            ui.PressOk();
        else
            ui.PressCancel();
    }

    void ChooseAbout(HeadlessBackend& ui)
    {
        if (ReachPanel(ui) && !ui.ChooseSystemMenu(IDM_ABOUT))
            Error("the panel's system menu has no About item");
    }

    void ClosePanel(HeadlessBackend& ui)
    {
        if (ReachPanel(ui) && !ui.CloseTop())
            Error("the panel has no close box");
    }

    void Show(HeadlessBackend& ui)
    {
        for (const HeadlessControl& c : ui.Controls(ui.TopDialog())) {
            std::string line = "control " + std::to_string(c.id) + " " + c.name + (c.enabled ? " enabled" : " disabled");
            if (c.kind == ControlKind::Trackbar)
                line += " position=" + std::to_string(c.pos);
            Print(line + " " + c.text);
        }
    }

    std::shared_ptr<InputQueue> m_input;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bVirtualClock;

    bool m_bWaiting = false;
    std::int64_t m_waitEndMs = 0;
    bool m_bEnding = false;
    HWND m_hCloseTarget = nullptr;
    int m_nCloseTries = 0;

    HWND m_hPanel = nullptr;
    std::optional<std::string> m_strStatus;
    std::optional<std::string> m_strPosition;
};

}  // namespace

void ConsoleStopSignal(int nSignal)
{
    (void)nSignal;
    g_nStopSignal = 1;
}

int RunConsolePanel(std::istream& in, std::ostream& out, std::ostream& err, bool bVirtualClock,
                    const std::function<int()>& run)
{
    g_nStopSignal = 0;

    HeadlessBackend ui;
    ScopedWindowBackend scopedUi(ui);
    std::optional<VirtualClock> virtualClock;
    std::optional<ScopedClock> scopedClock;
    if (bVirtualClock && !ActiveClock().IsVirtual()) {
        virtualClock.emplace();
        scopedClock.emplace(*virtualClock);
    }

    auto input = std::make_shared<InputQueue>();
    std::thread reader([&in, input] { ReadLines(in, input); });

    CConsoleDriver driver(input, out, err, ActiveClock().IsVirtual());
    ui.SetDriver(&driver);
    ui.OnDialogOpened([&](HWND hDialog, const std::string& caption) { driver.DialogOpened(ui, hDialog, caption); });
    ui.OnMessageBox([&](const std::string& text) { driver.MessageBoxOpened(text); });
    ui.OnDispatched([&] { driver.PrintPanelTexts(ui); });

    InstallConsoleStop(ConsoleStopSignal);

    int result = run();

    RemoveConsoleStop();
    {
        std::lock_guard<std::mutex> lock(input->mutex);
        input->bStopped = true;
        input->handled.notify_one();
    }
    ui.SetDriver(nullptr);
    ui.OnDialogOpened(nullptr);
    ui.OnMessageBox(nullptr);
    ui.OnDispatched(nullptr);

    // A reader blocked on the terminal cannot be woken; the process ends around it.
    if (&in == &std::cin)
        reader.detach();
    else
        reader.join();
    return result;
}
