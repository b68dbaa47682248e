// The headless window back end: every window is a record in one state struct, the modal loops run
// the timers on the active clock and hand the rest of the time to a driver (HeadlessDriver).
#include "platform/window/headless/HeadlessBackend.h"

#include "platform/system/Clock.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>

namespace {

// Simulates dialogs, controls and message boxes entirely in memory, so a program's dialog code can
// run and be driven without a screen. A modal loop fires due timers, lets the driver act or moves
// the clock on, and repeats until the window is marked as ended. Simulated user actions aim at the
// innermost open window and reach the program through its CWnd's WindowProc, on the caller's
// stack. Everything shares one State, in which windows are named by handle, because a handler may
// destroy a window while an outer call is still working with it. A dialog is created first, then
// run modally, then destroyed; timers can be set as soon as it exists.
enum class WindowKind { Dialog, Control, MessageBox };

struct Window {
    HWND hWnd = nullptr;
    WindowKind kind = WindowKind::Dialog;
    HWND hParent = nullptr;  // controls: their dialog
    HWND hOwner = nullptr;   // dialogs and message boxes
    // Not owned. It is dereferenced for every message sent, so the object must stay alive until
    // DestroyWindow has removed this record.
    CWnd* pSink = nullptr;   // dialogs: where their messages go

    // Controls.
    int id = -1;
    std::string name = "-";
    ControlKind controlKind = ControlKind::Static;
    DWORD style = 0;
    // Counted in bytes; 0 means no limit. Only Type applies it, so SetText can store a longer
    // text.
    int limitChars = 0;
    int rangeMin = 0, rangeMax = 100, pos = 0, ticFreq = 1;

    std::string text;  // control text, dialog caption, message box text
    std::string boxCaption;
    bool enabled = true;

    // Dialogs.
    std::vector<HWND> controls;
    // Must change together with controls: ControlOf uses an index found here to pick the handle
    // there.
    std::vector<int> controlIds;  // the id of each of controls, in the same order
    bool iconic = false;
    int clientCx = 0, clientCy = 0;
    bool hasSystemMenu = false;
    std::vector<HeadlessMenuItem> systemMenu;
    HICON hIconBig = nullptr, hIconSmall = nullptr;
    // Counts the WM_PAINT messages that ended in default processing, read back through
    // DefaultPaintCount.
    int defaultPaints = 0;

    // Modal state.
    bool running = false;
    // May be set before the modal loop starts, in which case RunModalLoop returns the result at
    // once and never puts the window on the modal stack.
    bool ended = false;
    int result = 0;
    // The owner's state before this window disabled it. Restoring this value, instead of simply
    // enabling, keeps an owner disabled that already was.
    bool ownerWasEnabled = true;
};

struct Timer {
    HWND hWnd;
    UINT_PTR id;
    UINT periodMs;
    // A time on the active clock's scale, comparable with ActiveClock().NowMs(), not a remaining
    // delay.
    std::int64_t dueMs;
    std::uint64_t serial;  // new for every SetTimer, so a timer replaced meanwhile is recognised
};

// Handles are unique in the whole process, never reused: the framework maps handles to its
// window objects across back ends, and a stale handle must never name a newer window.
std::uintptr_t NewHandleValue()
{
    // Window handles and paint handles draw from this one counter, so the two never share a value.
    // It starts above zero, which leaves null free to mean no window.
    static std::atomic<std::uintptr_t> s_next{0x10000};
    return s_next.fetch_add(0x10);
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Takes at most limit bytes of text without cutting a UTF-8 sequence in two.
std::string FirstChars(const std::string& text, int limit)
{
    // A limit of 0 or less means unlimited, matching limitChars.
    if (limit <= 0 || text.size() <= static_cast<std::size_t>(limit))
        return text;
    std::size_t cut = static_cast<std::size_t>(limit);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. For the bytes 61 C3 A9 and a limit of 2, the byte at 2 is A9, the cut
    // drops to 1 and only 61 is kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return text.substr(0, cut);
}

void AdvanceVirtualClockTo(Clock& clock, std::int64_t whenMs)
{
    // A VirtualClock jumps straight to the time. Another kind of clock is moved by sleeping the
    // difference: from 100 to 350 it sleeps 250 ms, and for a time already past it does nothing.
    if (auto* pVirtual = dynamic_cast<VirtualClock*>(&clock))
        pVirtual->SetNow(whenMs);
    else if (whenMs > clock.NowMs())
        clock.SleepMs(whenMs - clock.NowMs());
}

}  // namespace

struct HeadlessBackend::State {
    // Records are held by pointer, so a Window* or Window& survives the adding of other windows.
    // It dies when its own record is erased, so look the handle up again after running a handler.
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
    // The last entry is what the user actions aim at. A nested dialog or message box pushes itself
    // here and thereby hides those below it from Click, Type and the rest.
    std::vector<HWND> modalStack;  // open dialogs and message boxes, innermost last
    std::vector<Timer> timers;
    std::uint64_t nextTimerSerial = 1;
    // Not owned. One driver serves all nested loops, so its Step can be entered again while an
    // earlier Step is still waiting in an action that opened a dialog.
    HeadlessDriver* pDriver = nullptr;
    std::map<std::uintptr_t, HWND> paintDCs;  // HDC of a paint session -> its window
    std::vector<HeadlessIconDraw> iconDraws;
    std::vector<HWND> iconErases;

    std::function<void(HWND, const std::string&)> onDialogOpened;
    std::function<void(const std::string&)> onMessageBox;
    std::function<void()> onDispatched;

    Window* Find(HWND hWnd) const
    {
        auto it = windows.find(Key(hWnd));
        return it == windows.end() ? nullptr : it->second.get();
    }
    Window* FindKind(HWND hWnd, WindowKind kind) const
    {
        Window* w = Find(hWnd);
        return w && w->kind == kind ? w : nullptr;
    }
    Window& Add(WindowKind kind)
    {
        auto w = std::make_unique<Window>();
        w->hWnd = reinterpret_cast<HWND>(NewHandleValue());
        w->kind = kind;
        Window& ref = *w;
        windows.emplace(Key(ref.hWnd), std::move(w));
        return ref;
    }
    HWND Top() const { return modalStack.empty() ? nullptr : modalStack.back(); }
    // A destroyed window counts as ended, so a loop whose window disappears under it stops instead
    // of waiting forever.
    bool Ended(HWND hWnd) const
    {
        Window* w = Find(hWnd);
        return !w || w->ended;
    }

    // Sends a message to a dialog's window object; 0 when it has none.
    LRESULT Send(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Window* w = FindKind(hDialog, WindowKind::Dialog);
        if (!w || !w->pSink)
            return 0;
        // The handler runs synchronously and may open a nested modal loop or destroy windows, so w
        // must not be used after this call.
        return w->pSink->WindowProc(message, wParam, lParam);
    }
    // A message that came from outside the program (a timer, the user): sent, then observed.
    LRESULT Dispatch(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        LRESULT result = Send(hDialog, message, wParam, lParam);
        // The observer runs after the handler has returned. When a handler opens a nested dialog,
        // the messages dispatched inside are therefore observed before the one that opened it.
        if (onDispatched)
            onDispatched();
        return result;
    }
    // A control's notification to its dialog.
    void NotifyCommand(const Window& control, UINT code, bool bFromUser)
    {
        HWND hDialog = control.hParent;
        // The id goes in the low word and the code in the high word: id 1001 (0x3E9) with
        // EN_CHANGE (0x300) gives 0x030003E9.
        WPARAM wParam = MAKEWPARAM(static_cast<UINT>(control.id), code);
        LPARAM lParam = reinterpret_cast<LPARAM>(control.hWnd);
        // Both ways reach the same WindowProc. Only user actions go through Dispatch, so changes
        // the program makes itself do not trigger onDispatched.
        if (bFromUser)
            Dispatch(hDialog, WM_COMMAND, wParam, lParam);
        else
            Send(hDialog, WM_COMMAND, wParam, lParam);
    }

    // Gives the earliest due time over the timers of all windows, not just the top one. With no
    // timers it returns 0 and bAny is false, so callers must check bAny before using the time.
    std::int64_t NextDueMs(bool& bAny) const
    {
        bAny = !timers.empty();
        std::int64_t next = 0;
        for (std::size_t i = 0; i < timers.size(); ++i)
            if (i == 0 || timers[i].dueMs < next)
                next = timers[i].dueMs;
        return next;
    }

    // Fires every timer due by now once, earliest first, each re-armed before its message goes
    // out: to due + period, or to now + period when it is so late that would already be past,
    // so a late loop never gets a burst of catch-up ticks. Stops when hStop's loop has ended.
    void FireDueTimers(HWND hStop)
    {
        // Read once for the whole pass: a timer that becomes due while the handlers run waits for
        // the next pass.
        std::int64_t nowMs = ActiveClock().NowMs();
        // Works on copies because a handler may set or kill timers, which can move or erase the
        // elements of timers.
        std::vector<Timer> due;
        for (const Timer& t : timers)
            if (t.dueMs <= nowMs)
                due.push_back(t);
        // Timers due at the same time fire in the order of their latest SetTimer calls, which
        // keeps runs repeatable.
        std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.serial < b.serial;
        });
        for (const Timer& snapshot : due) {
            if (hStop && Ended(hStop))
                return;
            // Searches by serial, not by window and id: a timer set again by an earlier handler
            // keeps its id but has a new due time, and must not fire on the old one.
            auto it = std::find_if(timers.begin(), timers.end(),
                                   [&](const Timer& t) { return t.serial == snapshot.serial; });
            if (it == timers.end())
                continue;  // killed or replaced by an earlier handler
            std::int64_t nextMs = it->dueMs + it->periodMs;
            // With a due time of 100 and a period of 50, a pass at 120 gives 150 and keeps the
            // rhythm. A pass at 400 finds 150 already past and gives 450, dropping the missed
            // ticks.
            if (nextMs <= nowMs)
                nextMs = nowMs + it->periodMs;
            // Must come before the dispatch. A handler that opens a modal dialog runs a nested
            // loop, which would otherwise find this same tick still due and fire it again. The
            // handler may also change timers, so the iterator is not used after the call.
            it->dueMs = nextMs;
            Dispatch(it->hWnd, WM_TIMER, it->id, 0);
        }
    }

    void RemoveTimersOf(HWND hWnd)
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hWnd == hWnd; }),
                     timers.end());
    }

    // The control of the top dialog that a user action aims at, or null when the action cannot
    // reach it (nothing open, a message box on top, no such control, other kind, disabled).
    Window* UserControl(int nID, ControlKind kind)
    {
        // Looks at the innermost window only. While a message box is open this finds no dialog, so
        // the dialog beneath cannot be clicked or typed into, just as a user is blocked by a modal
        // box.
        Window* dialog = FindKind(Top(), WindowKind::Dialog);
        if (!dialog)
            return nullptr;
        Window* c = ControlOf(*dialog, nID);
        return c && c->controlKind == kind && c->enabled ? c : nullptr;
    }

    // The first control of the dialog with that id. The ids are kept beside the handles, so the
    // data exchange of every tick finds its controls without a lookup per control.
    Window* ControlOf(const Window& dialog, int nID) const
    {
        for (std::size_t i = 0; i < dialog.controlIds.size(); ++i) {
            if (dialog.controlIds[i] == nID) {
                if (Window* c = Find(dialog.controls[i]))
                    return c;
            }
        }
        return nullptr;
    }

    static void ClampSlider(Window& c)
    {
        // Raises the maximum to the minimum first, because std::clamp requires an ordered range.
        // With range 0 to 100 and position 30, a new minimum of 150 makes the range 150 to 150 and
        // the position 150.
        if (c.rangeMax < c.rangeMin)
            c.rangeMax = c.rangeMin;
        c.pos = std::clamp(c.pos, c.rangeMin, c.rangeMax);
    }

    // Copies the state into a value, so what the inspection methods return stays usable after the
    // control is gone but does not follow later changes.
    static HeadlessControl Describe(const Window& c)
    {
        HeadlessControl out;
        out.hWnd = c.hWnd;
        out.id = c.id;
        out.name = c.name;
        out.kind = c.controlKind;
        out.text = c.text;
        out.enabled = c.enabled;
        out.limitChars = c.limitChars;
        out.rangeMin = c.rangeMin;
        out.rangeMax = c.rangeMax;
        out.pos = c.pos;
        out.ticFreq = c.ticFreq;
        return out;
    }
};

HeadlessBackend::HeadlessBackend() : m_pState(std::make_unique<State>()) {}
// Defined here, where State is complete; the unique_ptr could not delete it where the type is only
// declared.
HeadlessBackend::~HeadlessBackend() = default;

// ---- Windows and controls ----

HWND HeadlessBackend::CreateDialogWindow(const DialogTemplate& tpl, HWND hOwner, CWnd* pSink)
{
    State& s = *m_pState;
    Window& dialog = s.Add(WindowKind::Dialog);
    // An unknown owner is dropped, so the modal loop later has no owner to disable and restore.
    dialog.hOwner = s.Find(hOwner) ? hOwner : nullptr;
    dialog.pSink = pSink;
    dialog.text = tpl.caption ? tpl.caption : "";
    dialog.style = tpl.style;
    dialog.enabled = (tpl.style & WS_DISABLED) == 0;
    // Template sizes are in dialog units: a quarter of the base unit across, an eighth down.
    // Multiplying first keeps the fraction until the end: with a base unit of 6, 3 units give 18 /
    // 4 = 4, while dividing first would give 0.
    dialog.clientCx = tpl.cx * kBaseUnitX / 4;
    dialog.clientCy = tpl.cy * kBaseUnitY / 8;
    dialog.hasSystemMenu = (tpl.style & WS_SYSMENU) != 0;
    if (dialog.hasSystemMenu) {
        // The standard items of a dialog's system menu; restore and minimize only with a
        // minimize box.
        bool bMinimize = (tpl.style & WS_MINIMIZEBOX) != 0;
        if (bMinimize)
            dialog.systemMenu.push_back({MF_STRING, SC_RESTORE, "&Restore"});
        dialog.systemMenu.push_back({MF_STRING, SC_MOVE, "&Move"});
        if (bMinimize)
            dialog.systemMenu.push_back({MF_STRING, SC_MINIMIZE, "Mi&nimize"});
        dialog.systemMenu.push_back({MF_SEPARATOR, 0, ""});
        dialog.systemMenu.push_back({MF_STRING, SC_CLOSE, "&Close\tAlt+F4"});
    }
    HWND hDialog = dialog.hWnd;
    for (const ControlTemplate& ct : tpl.controls) {
        Window& c = s.Add(WindowKind::Control);
        c.hParent = hDialog;
        c.id = ct.id;
        c.name = ct.name ? ct.name : "-";
        c.controlKind = ct.kind;
        c.style = ct.style;
        c.text = ct.text ? ct.text : "";
        c.enabled = (ct.style & WS_DISABLED) == 0;
        // Controls are stored in template order, which decides which one ControlOf finds when an
        // id occurs twice.
        dialog.controls.push_back(c.hWnd);  // windows are held by pointer: dialog stays valid
        dialog.controlIds.push_back(c.id);
    }
    return hDialog;
}

void HeadlessBackend::DestroyWindow(HWND hWnd)
{
    State& s = *m_pState;
    Window* w = s.Find(hWnd);
    if (!w)
        return;
    std::vector<HWND> children = w->controls;
    for (HWND hControl : children)
        s.windows.erase(Key(hControl));
    // Timers must go with their window, or the loops would keep waking for a window that no longer
    // exists.
    s.RemoveTimersOf(hWnd);
    s.modalStack.erase(std::remove(s.modalStack.begin(), s.modalStack.end(), hWnd), s.modalStack.end());
    if (w->kind == WindowKind::Control) {
        if (Window* parent = s.Find(w->hParent)) {
            // Runs backwards so that an erase does not shift the entries still to be visited, and
            // removes handle and id together to keep the two lists aligned.
            for (std::size_t i = parent->controls.size(); i-- > 0;) {
                if (parent->controls[i] == hWnd) {
                    parent->controls.erase(parent->controls.begin() + static_cast<std::ptrdiff_t>(i));
                    parent->controlIds.erase(parent->controlIds.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    }
    s.windows.erase(Key(hWnd));
}

HWND HeadlessBackend::GetControl(HWND hDialog, int nID)
{
    Window* dialog = m_pState->FindKind(hDialog, WindowKind::Dialog);
    Window* c = dialog ? m_pState->ControlOf(*dialog, nID) : nullptr;
    return c ? c->hWnd : nullptr;
}

int HeadlessBackend::GetControlId(HWND hControl)
{
    Window* c = m_pState->FindKind(hControl, WindowKind::Control);
    return c ? c->id : 0;
}

void HeadlessBackend::SetText(HWND hWnd, const std::string& text)
{
    Window* w = m_pState->Find(hWnd);
    if (!w)
        return;
    w->text = text;
    // Mirrors Windows, where setting the text of a multiline edit box sends no EN_CHANGE. The
    // notification is sent before SetText returns, so the dialog's handler runs inside the
    // caller's call.
    if (w->kind == WindowKind::Control && w->controlKind == ControlKind::Edit && (w->style & ES_MULTILINE) == 0)
        m_pState->NotifyCommand(*w, EN_CHANGE, false);
}

std::string HeadlessBackend::GetText(HWND hWnd)
{
    Window* w = m_pState->Find(hWnd);
    return w ? w->text : std::string();
}

void HeadlessBackend::Enable(HWND hWnd, bool bEnable)
{
    if (Window* w = m_pState->Find(hWnd))
        w->enabled = bEnable;
}

bool HeadlessBackend::IsEnabled(HWND hWnd)
{
    Window* w = m_pState->Find(hWnd);
    return w && w->enabled;
}

LRESULT HeadlessBackend::ControlMessage(HWND hControl, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* c = m_pState->FindKind(hControl, WindowKind::Control);
    if (!c)
        return 0;
    if (c->controlKind == ControlKind::Edit) {
        if (message == EM_LIMITTEXT) {
            // As on Windows, 0 lifts the limit; the text already there is kept.
            c->limitChars = wParam > 0x7FFFFFFEu ? 0 : static_cast<int>(wParam);
        }
        return 0;
    }
    if (c->controlKind != ControlKind::Trackbar)
        return 0;
    int value = static_cast<int>(lParam);
    switch (message) {
    case TBM_GETPOS:
        return c->pos;
    case TBM_GETRANGEMIN:
        return c->rangeMin;
    case TBM_GETRANGEMAX:
        return c->rangeMax;
    case TBM_SETPOS:
        // A position outside the range is pulled to the nearest end, so TBM_GETPOS may return
        // another value than was set.
        c->pos = value;
        State::ClampSlider(*c);
        return 0;
    case TBM_SETRANGEMIN:
        // Changing either end can move the position, and a minimum above the maximum pulls the
        // maximum up with it.
        c->rangeMin = value;
        State::ClampSlider(*c);
        return 0;
    case TBM_SETRANGEMAX:
        c->rangeMax = value;
        State::ClampSlider(*c);
        return 0;
    case TBM_SETTICFREQ:
        c->ticFreq = static_cast<int>(wParam);
        return 0;
    default:
        return 0;
    }
}

// ---- Modal loops and timers ----

int HeadlessBackend::RunModalLoop(HWND hDialog)
{
    State& s = *m_pState;
    Window* w = s.Find(hDialog);
    if (!w || w->kind == WindowKind::Control)
        return -1;
    if (w->ended)  // ended during its initialisation: never shown
        return w->result;

    w->running = true;
    HWND hOwner = w->hOwner;
    if (Window* owner = s.Find(hOwner)) {
        w->ownerWasEnabled = owner->enabled;
        owner->enabled = false;
    }
    // Pushed before the callbacks below, so that they already find this window on top. They may
    // even end it, and the loop is then never entered.
    s.modalStack.push_back(hDialog);
    if (w->kind == WindowKind::Dialog) {
        if (s.onDialogOpened)
            s.onDialogOpened(hDialog, w->text);
    } else if (s.onMessageBox) {
        s.onMessageBox(w->text);
    }

    Clock& clock = ActiveClock();
    // Checks by handle on each round, since a timer handler or the driver may end or destroy the
    // window.
    while (!s.Ended(hDialog)) {
        s.FireDueTimers(hDialog);
        if (s.Ended(hDialog))
            break;
        bool bAnyTimer = false;
        std::int64_t dueMs = s.NextDueMs(bAnyTimer);
        // The driver is told how many milliseconds remain until the next timer: 0 when one is
        // already due, -1 when there are no timers.
        std::int64_t toNextMs = bAnyTimer ? std::max<std::int64_t>(dueMs - clock.NowMs(), 0) : -1;
        if (s.pDriver) {
            // The driver does the waiting or acts as the user; the loop then starts over to fire
            // what has become due. A Step that returns false removes the driver for all loops, and
            // this one goes on with timers alone.
            if (!s.pDriver->Step(*this, toNextMs))
                s.pDriver = nullptr;
            continue;
        }
        // With no driver and no timer nothing could ever end this loop, so it gives up with -1
        // instead of hanging.
        if (!bAnyTimer) {
            EndModal(hDialog, -1);
            break;
        }
        if (clock.IsVirtual())
            AdvanceVirtualClockTo(clock, dueMs);
        else
            clock.WaitMs(toNextMs);
    }

    // Removed by value, not popped, because DestroyWindow may already have taken it off the stack.
    s.modalStack.erase(std::remove(s.modalStack.begin(), s.modalStack.end(), hDialog), s.modalStack.end());
    // The record is looked up again, since the handlers may have destroyed the window meanwhile;
    // there is then no stored result and -1 is returned.
    w = s.Find(hDialog);
    if (!w)
        return -1;
    w->running = false;
    if (Window* owner = s.Find(hOwner))
        owner->enabled = w->ownerWasEnabled;
    return w->result;
}

void HeadlessBackend::EndModal(HWND hDialog, int nResult)
{
    Window* w = m_pState->Find(hDialog);
    if (!w || w->kind == WindowKind::Control)
        return;
    // Only marks the window. The loop notices at its next check, after the current handler has
    // returned, and a further call before that replaces the result.
    w->ended = true;
    w->result = nResult;
}

bool HeadlessBackend::SetTimer(HWND hWnd, UINT_PTR nID, UINT periodMs)
{
    State& s = *m_pState;
    if (!s.FindKind(hWnd, WindowKind::Dialog))
        return false;
    // A period of 0 would re-arm a timer for the very moment it fired, and Wait on a virtual clock
    // would never get past that time.
    if (periodMs == 0)
        periodMs = 1;
    std::int64_t dueMs = ActiveClock().NowMs() + periodMs;
    std::uint64_t serial = s.nextTimerSerial++;
    for (Timer& t : s.timers) {
        if (t.hWnd == hWnd && t.id == nID) {
            // Replacing restarts the period from now and takes a new serial, so a tick of the old
            // timer already collected by FireDueTimers is skipped.
            t = {hWnd, nID, periodMs, dueMs, serial};
            return true;
        }
    }
    s.timers.push_back({hWnd, nID, periodMs, dueMs, serial});
    return true;
}

bool HeadlessBackend::KillTimer(HWND hWnd, UINT_PTR nID)
{
    std::vector<Timer>& timers = m_pState->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == nID; });
    if (it == timers.end())
        return false;
    timers.erase(it);
    return true;
}

int HeadlessBackend::MessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT nType)
{
    (void)nType;  // every box has the one OK button
    State& s = *m_pState;
    Window& box = s.Add(WindowKind::MessageBox);
    box.hOwner = s.Find(hOwner) ? hOwner : nullptr;
    box.text = text;
    box.boxCaption = caption;
    HWND hBox = box.hWnd;
    // Blocks in a nested loop that keeps firing the timers of all windows, so the owner's WM_TIMER
    // handlers can run while the box is open. The result is IDOK when a user action closes the box
    // and -1 when nothing could.
    int result = RunModalLoop(hBox);
    DestroyWindow(hBox);
    return result;
}

// ---- System menu, icons, painting ----

bool HeadlessBackend::HasSystemMenu(HWND hWnd)
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    return w && w->hasSystemMenu;
}

void HeadlessBackend::AppendSystemMenu(HWND hWnd, UINT nFlags, UINT_PTR nID, const std::string& text)
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    // Items are added only to a menu the template asked for with WS_SYSMENU; otherwise the call
    // has no effect.
    if (!w || !w->hasSystemMenu)
        return;
    if (nFlags & MF_SEPARATOR)
        w->systemMenu.push_back({MF_SEPARATOR, 0, ""});
    else
        w->systemMenu.push_back({MF_STRING, nID, text});
}

void HeadlessBackend::SetIcon(HWND hWnd, HICON hIcon, bool bBig)
{
    if (Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog))
        (bBig ? w->hIconBig : w->hIconSmall) = hIcon;
}

bool HeadlessBackend::IsIconic(HWND hWnd)
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    return w && w->iconic;
}

CRect HeadlessBackend::GetClientRect(HWND hWnd)
{
    CRect rect;
    if (Window* w = m_pState->Find(hWnd)) {
        if (w->kind == WindowKind::Dialog) {
            rect.right = w->clientCx;
            rect.bottom = w->clientCy;
        }
    }
    return rect;
}

HDC HeadlessBackend::BeginPaint(HWND hWnd)
{
    if (!m_pState->Find(hWnd))
        return nullptr;
    HDC hDC = reinterpret_cast<HDC>(NewHandleValue());
    // Records which window the session paints, so DrawIcon can log the window from the HDC alone.
    // EndPaint removes the entry, and drawing with that HDC then fails.
    m_pState->paintDCs[Key(hDC)] = hWnd;
    return hDC;
}

void HeadlessBackend::EndPaint(HWND hWnd, HDC hDC)
{
    (void)hWnd;
    m_pState->paintDCs.erase(Key(hDC));
}

bool HeadlessBackend::DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    auto it = m_pState->paintDCs.find(Key(hDC));
    if (it == m_pState->paintDCs.end() || !hIcon)
        return false;
    // Nothing is drawn; the call is logged for IconDraws to report.
    m_pState->iconDraws.push_back({it->second, x, y, hIcon});
    return true;
}

void HeadlessBackend::EraseIconBackground(HWND hWnd, HDC hDC)
{
    (void)hDC;
    m_pState->iconErases.push_back(hWnd);
}

void HeadlessBackend::DefaultPaint(HWND hWnd)
{
    if (Window* w = m_pState->Find(hWnd))
        ++w->defaultPaints;
}

int HeadlessBackend::GetSystemMetrics(int nIndex)
{
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? kIconSize : 0;
}

void HeadlessBackend::SystemCommand(HWND hWnd, UINT nID)
{
    // Windows uses the low four bits of a system command internally, so they are masked off before
    // comparing: 0xF022 still counts as SC_MINIMIZE. Other commands, such as SC_MOVE, do nothing
    // here.
    if ((nID & 0xFFF0u) == SC_MINIMIZE)
        SetIconic(hWnd, true);
    else if ((nID & 0xFFF0u) == SC_RESTORE)
        SetIconic(hWnd, false);
}

// ---- Driving and user actions ----

HeadlessDriver* HeadlessBackend::SetDriver(HeadlessDriver* pDriver)
{
    // Returns the previous driver so that a caller can put it back; ownership does not change.
    HeadlessDriver* previous = m_pState->pDriver;
    m_pState->pDriver = pDriver;
    return previous;
}

bool HeadlessBackend::Click(int nID)
{
    Window* c = m_pState->UserControl(nID, ControlKind::PushButton);
    if (!c)
        return false;
    // Returns only when the dialog's handler has finished, including a nested dialog it opens.
    // True means the click was delivered, not that a handler took it.
    m_pState->NotifyCommand(*c, BN_CLICKED, true);
    return true;
}

bool HeadlessBackend::Type(int nID, const std::string& text)
{
    Window* c = m_pState->UserControl(nID, ControlKind::Edit);
    // A read-only box refuses typing, though the program can still change it through SetText.
    if (!c || (c->style & ES_READONLY))
        return false;
    // Replaces the whole text instead of adding to it, and cuts it to the box's limit.
    c->text = FirstChars(text, c->limitChars);
    m_pState->NotifyCommand(*c, EN_CHANGE, true);
    return true;
}

bool HeadlessBackend::DragSlider(int nID, int pos)
{
    // The thumb moves as with the keyboard; releasing the mouse then notifies.
    if (!KeySlider(nID, pos))
        return false;
    Window* c = m_pState->UserControl(nID, ControlKind::Trackbar);
    // The header lives on this stack frame, which is enough because Dispatch is synchronous; a
    // handler must not keep the pointer.
    NMHDR header{c->hWnd, static_cast<UINT_PTR>(c->id), NM_RELEASEDCAPTURE};
    m_pState->Dispatch(c->hParent, WM_NOTIFY, static_cast<WPARAM>(c->id), reinterpret_cast<LPARAM>(&header));
    return true;
}

bool HeadlessBackend::KeySlider(int nID, int pos)
{
    Window* c = m_pState->UserControl(nID, ControlKind::Trackbar);
    if (!c)
        return false;
    // Sends no notification, so the program sees the new position only when it next reads the
    // slider. DragSlider is the variant that notifies.
    c->pos = pos;
    State::ClampSlider(*c);
    return true;
}

bool HeadlessBackend::PressOk()
{
    HWND hTop = m_pState->Top();
    if (m_pState->FindKind(hTop, WindowKind::MessageBox)) {
        EndModal(hTop, IDOK);
        return true;
    }
    return Click(IDOK);
}

bool HeadlessBackend::PressCancel()
{
    State& s = *m_pState;
    HWND hTop = s.Top();
    if (s.FindKind(hTop, WindowKind::MessageBox)) {
        // A box with only an OK button reports IDOK when cancelled or closed too, as on Windows.
        EndModal(hTop, IDOK);
        return true;
    }
    Window* dialog = s.FindKind(hTop, WindowKind::Dialog);
    if (!dialog)
        return false;
    // A dialog with a Cancel button is cancelled through it, so a disabled button blocks the
    // action and false is returned. Without such a control the command is sent directly, with no
    // control handle in lParam.
    if (s.ControlOf(*dialog, IDCANCEL))
        return Click(IDCANCEL);
    s.Dispatch(hTop, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
}

bool HeadlessBackend::CloseTop()
{
    State& s = *m_pState;
    HWND hTop = s.Top();
    if (s.FindKind(hTop, WindowKind::MessageBox)) {
        EndModal(hTop, IDOK);
        return true;
    }
    Window* dialog = s.FindKind(hTop, WindowKind::Dialog);
    // Without a system menu the user has no close command, so the dialog cannot be closed this
    // way.
    if (!dialog || !dialog->hasSystemMenu)
        return false;
    s.Dispatch(hTop, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
}

bool HeadlessBackend::ChooseSystemMenu(UINT_PTR nID)
{
    State& s = *m_pState;
    HWND hTop = s.Top();
    Window* dialog = s.FindKind(hTop, WindowKind::Dialog);
    if (!dialog)
        return false;
    // The id must match a text item exactly; separators are skipped, so id 0 does not select one.
    bool bFound = std::any_of(dialog->systemMenu.begin(), dialog->systemMenu.end(),
                              [&](const HeadlessMenuItem& item) { return item.flags == MF_STRING && item.id == nID; });
    if (!bFound)
        return false;
    s.Dispatch(hTop, WM_SYSCOMMAND, nID, 0);
    return true;
}

bool HeadlessBackend::Deliver(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    Window* w = m_pState->FindKind(hDialog, WindowKind::Dialog);
    // Checked here so that false means the message could not be delivered, while Send alone would
    // return 0, which may also be a handler's result.
    if (!w || !w->pSink)
        return false;
    LRESULT result = m_pState->Dispatch(hDialog, message, wParam, lParam);
    if (pResult)
        *pResult = result;
    return true;
}

void HeadlessBackend::Wait(std::int64_t ms)
{
    State& s = *m_pState;
    Clock& clock = ActiveClock();
    // Remembers the window on top at the start; if that one ends while waiting, Wait returns early
    // without using up the rest of the time.
    HWND hTop = s.Top();
    std::int64_t endMs = clock.NowMs() + std::max<std::int64_t>(ms, 0);
    if (clock.IsVirtual()) {
        for (;;) {
            s.FireDueTimers(hTop);
            if (hTop && s.Ended(hTop))
                return;
            bool bAny = false;
            std::int64_t dueMs = s.NextDueMs(bAny);
            // A timer due exactly at the end still fires. Starting at 0 with a 100 ms timer due at
            // 100, Wait(250) fires at 100 and 200, finds 300 too late and leaves the clock at 250.
            if (!bAny || dueMs > endMs)
                break;
            AdvanceVirtualClockTo(clock, dueMs);
        }
        AdvanceVirtualClockTo(clock, endMs);
        return;
    }
    for (;;) {
        s.FireDueTimers(hTop);
        if (hTop && s.Ended(hTop))
            return;
        std::int64_t nowMs = clock.NowMs();
        if (nowMs >= endMs)
            return;
        std::int64_t sliceMs = endMs - nowMs;
        bool bAny = false;
        std::int64_t dueMs = s.NextDueMs(bAny);
        // Sleeps no further than the next timer, but at least 1 ms, so a timer that is already due
        // does not make the wait zero.
        if (bAny)
            sliceMs = std::min(sliceMs, std::max<std::int64_t>(dueMs - nowMs, 1));
        clock.WaitMs(sliceMs);
    }
}

bool HeadlessBackend::SetIconic(HWND hWnd, bool bIconic)
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    if (!w)
        return false;
    w->iconic = bIconic;
    return true;
}

bool HeadlessBackend::SetClientSize(HWND hWnd, int cx, int cy)
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    if (!w)
        return false;
    // Negative sizes become 0, so the client rectangle never has a negative width or height.
    w->clientCx = std::max(cx, 0);
    w->clientCy = std::max(cy, 0);
    return true;
}

bool HeadlessBackend::Paint(HWND hDialog)
{
    return Deliver(hDialog, WM_PAINT);
}

// ---- Inspection ----

HWND HeadlessBackend::TopWindow() const { return m_pState->Top(); }

HWND HeadlessBackend::TopDialog() const
{
    // Searches from the innermost window outwards and skips message boxes, so with a box open it
    // returns the dialog beneath, where TopWindow returns the box.
    for (auto it = m_pState->modalStack.rbegin(); it != m_pState->modalStack.rend(); ++it)
        if (m_pState->FindKind(*it, WindowKind::Dialog))
            return *it;
    return nullptr;
}

HWND HeadlessBackend::OutermostDialog() const
{
    for (HWND hWnd : m_pState->modalStack)
        if (m_pState->FindKind(hWnd, WindowKind::Dialog))
            return hWnd;
    return nullptr;
}

bool HeadlessBackend::IsMessageBox(HWND hWnd) const { return m_pState->FindKind(hWnd, WindowKind::MessageBox) != nullptr; }
bool HeadlessBackend::IsLive(HWND hWnd) const { return m_pState->Find(hWnd) != nullptr; }

HWND HeadlessBackend::Owner(HWND hWnd) const
{
    Window* w = m_pState->Find(hWnd);
    return w ? w->hOwner : nullptr;
}

std::string HeadlessBackend::Caption(HWND hWnd) const
{
    Window* w = m_pState->Find(hWnd);
    if (!w)
        return {};
    // For a message box, text holds the message itself, so the caption comes from its own field.
    return w->kind == WindowKind::MessageBox ? w->boxCaption : w->text;
}

std::string HeadlessBackend::MessageBoxText() const
{
    // With several boxes open, the innermost one is reported.
    for (auto it = m_pState->modalStack.rbegin(); it != m_pState->modalStack.rend(); ++it)
        if (Window* box = m_pState->FindKind(*it, WindowKind::MessageBox))
            return box->text;
    return {};
}

std::string HeadlessBackend::MessageBoxCaption() const
{
    for (auto it = m_pState->modalStack.rbegin(); it != m_pState->modalStack.rend(); ++it)
        if (Window* box = m_pState->FindKind(*it, WindowKind::MessageBox))
            return box->boxCaption;
    return {};
}

std::vector<HeadlessControl> HeadlessBackend::Controls(HWND hDialog) const
{
    std::vector<HeadlessControl> out;
    if (Window* dialog = m_pState->FindKind(hDialog, WindowKind::Dialog))
        for (HWND hControl : dialog->controls)
            if (Window* c = m_pState->Find(hControl))
                out.push_back(State::Describe(*c));
    return out;
}

bool HeadlessBackend::Control(HWND hDialog, int nID, HeadlessControl& out) const
{
    Window* dialog = m_pState->FindKind(hDialog, WindowKind::Dialog);
    Window* c = dialog ? m_pState->ControlOf(*dialog, nID) : nullptr;
    if (!c)
        return false;
    out = State::Describe(*c);
    return true;
}

std::vector<HeadlessMenuItem> HeadlessBackend::SystemMenu(HWND hWnd) const
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    return w ? w->systemMenu : std::vector<HeadlessMenuItem>{};
}

HICON HeadlessBackend::Icon(HWND hWnd, bool bBig) const
{
    Window* w = m_pState->FindKind(hWnd, WindowKind::Dialog);
    if (!w)
        return nullptr;
    return bBig ? w->hIconBig : w->hIconSmall;
}

bool HeadlessBackend::TimerInfo(HWND hWnd, UINT_PTR nID, UINT& periodMs, std::int64_t& dueMs) const
{
    // The two outputs are written only when the timer exists; otherwise they keep the caller's
    // values.
    for (const Timer& t : m_pState->timers) {
        if (t.hWnd == hWnd && t.id == nID) {
            periodMs = t.periodMs;
            dueMs = t.dueMs;
            return true;
        }
    }
    return false;
}

// Returns the live log, not a copy: it grows with later drawing, and references to its elements
// may then become invalid.
const std::vector<HeadlessIconDraw>& HeadlessBackend::IconDraws() const { return m_pState->iconDraws; }
const std::vector<HWND>& HeadlessBackend::IconBackgroundErases() const { return m_pState->iconErases; }

int HeadlessBackend::DefaultPaintCount(HWND hWnd) const
{
    Window* w = m_pState->Find(hWnd);
    return w ? w->defaultPaints : 0;
}

void HeadlessBackend::OnDialogOpened(std::function<void(HWND, const std::string&)> fn) { m_pState->onDialogOpened = std::move(fn); }
void HeadlessBackend::OnMessageBox(std::function<void(const std::string&)> fn) { m_pState->onMessageBox = std::move(fn); }
void HeadlessBackend::OnDispatched(std::function<void()> fn) { m_pState->onDispatched = std::move(fn); }

HeadlessBackend& DefaultHeadlessBackend()
{
    // Created on the first call and kept until the program exits, so windows, timers, logs and
    // callbacks left in it are still there for the next user.
    static HeadlessBackend s_backend;
    return s_backend;
}
