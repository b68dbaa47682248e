// A test script that plays a user at a real desktop while the dialog under test runs its modal
// loop: waits for conditions, acts with the toolkit's input simulator, and fails (ending the
// open dialogs) when a condition does not come true in time.
#pragma once

#include "platform/window/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Every step runs from a one-shot timer of its own. An action that opens a modal box (a click
// whose handler shows a message) runs that box's loop inside its timer's dispatch; GLib never
// re-enters a timer that is being dispatched, so a fresh timer carries the next step into the
// box's loop, and the script can close the box it opened. The input simulator runs the event
// loop itself (wxYield after every event it sends), so a step's timer may fire inside an
// action; the step then waits for the action to return, unless the action has opened a modal
// dialog, whose loop is where the next steps belong.
class CUiScript : private wxModalDialogHook {
public:
    using Check = std::function<bool()>;
    using Action = std::function<void()>;

    explicit CUiScript(WxBackend& ui) : m_ui(ui) { Register(); }
    ~CUiScript() override
    {
        Unregister();
        for (auto& pTimer : m_timers)
            pTimer->Stop();
    }

    // Waits until check is true; a test failure naming `what` when it is not within timeoutMs.
    void Wait(const std::string& what, Check check, int timeoutMs = 10000)
    {
        m_steps.push_back({what, std::move(check), nullptr, timeoutMs});
    }
    // Does something once (a user action, a check with EXPECT_...).
    void Do(const std::string& what, Action action) { m_steps.push_back({what, nullptr, std::move(action), 0}); }
    // Lets the program run for ms.
    void Pause(int ms)
    {
        auto pStart = std::make_shared<wxLongLong>(0);
        Do("pause", [pStart] { *pStart = wxGetLocalTimeMillis(); });
        Wait(
            "a pause of " + std::to_string(ms) + " ms", [pStart, ms] { return wxGetLocalTimeMillis() - *pStart >= ms; },
            ms + 5000);
    }

    // Starts the script; it runs in whatever modal loop runs next.
    void Start() { Schedule(); }
    bool Finished() const { return m_index >= m_steps.size() && !m_bFailed; }
    bool Failed() const { return m_bFailed; }

    // Whether the top-level window of pWindow is up as a user finds it: shown and made the
    // active window by the window manager, which happens only once the manager has framed and
    // placed it. Clicks at its controls and typed keys reach it from then on; before, on a
    // loaded machine, they may land on the bare screen. It takes native boxes too (the
    // toolkit's message box is a wxDialog whose window GTK runs itself).
    static bool Active(wxWindow* pWindow)
    {
        wxWindow* pTop = pWindow ? wxGetTopLevelParent(pWindow) : nullptr;
        GtkWidget* pWidget = pTop ? pTop->GetHandle() : nullptr;
        return pWidget != nullptr && GTK_IS_WINDOW(pWidget) && gtk_widget_get_visible(pWidget) &&
               gtk_window_is_active(GTK_WINDOW(pWidget));
    }

    // ---- The user's hands ----
    static wxPoint Centre(wxWindow* pWindow)
    {
        wxRect rect = pWindow->GetScreenRect();
        return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
    }
    static void Click(wxWindow* pWindow, int button = wxMOUSE_BTN_LEFT) { ClickAt(Centre(pWindow), button); }
    static void ClickAt(const wxPoint& where, int button = wxMOUSE_BTN_LEFT)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(where);
        sim.MouseDown(button);
        sim.MouseUp(button);
    }
    // Presses at from, moves to `to` in steps, releases there.
    static void Drag(const wxPoint& from, const wxPoint& to)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(from);
        sim.MouseDown();
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i)
            sim.MouseMove(from + wxPoint((to.x - from.x) * i / kSteps, (to.y - from.y) * i / kSteps));
        sim.MouseUp();
    }
    static void Key(int keyCode, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator sim;
        sim.Char(keyCode, modifiers);
    }
    static void Type(const char* text)
    {
        wxUIActionSimulator sim;
        sim.Text(text);
    }

private:
    struct Step {
        std::string what;
        Check check;
        Action action;
        int timeoutMs;
        bool bStarted = false;
        wxLongLong startMs = 0;
    };

    class CStepTimer final : public wxTimer {
    public:
        explicit CStepTimer(CUiScript& script) : m_script(script) {}
        void Notify() override { m_script.Run(); }

    private:
        CUiScript& m_script;
    };

    void Schedule()
    {
        m_timers.push_back(std::make_unique<CStepTimer>(*this));
        m_timers.back()->StartOnce(kStepMs);
    }

    // Counts the modal dialogs open, the toolkit's message boxes included.
    int Enter(wxDialog* /*pDialog*/) override
    {
        ++m_nModalOpen;
        return wxID_NONE;
    }
    void Exit(wxDialog* /*pDialog*/) override { --m_nModalOpen; }

    void Run()
    {
        if (m_bFailed || m_bEndOverdue)
            return;
        if (!m_actionModalOpen.empty() && m_nModalOpen <= m_actionModalOpen.back()) {
            Schedule();  // inside an action's own event handling: after it
            return;
        }
        if (m_index >= m_steps.size()) {
            WatchTheEnd();
            return;
        }
        Step& step = m_steps[m_index];
        if (step.action) {
            // The next step is under way before the action, which may run a nested loop.
            ++m_index;
            Schedule();
            Action action = step.action;
            m_actionModalOpen.push_back(m_nModalOpen);
            action();
            m_actionModalOpen.pop_back();
            return;
        }
        if (!step.bStarted) {
            step.bStarted = true;
            step.startMs = wxGetLocalTimeMillis();
        }
        if (step.check()) {
            ++m_index;
            Schedule();
            return;
        }
        if (wxGetLocalTimeMillis() - step.startMs > step.timeoutMs) {
            ADD_FAILURE() << "timed out waiting for " << step.what;
            m_bFailed = true;
            Abort();
            return;
        }
        Schedule();
    }

    // The last step is meant to end the dialog (a click on Cancel, a key): one that is lost
    // would leave the test in the modal loop for good, so a dialog of ours still running its
    // loop kEndTimeoutMs after the last step is a failure, and is ended.
    void WatchTheEnd()
    {
        if (!AnyOfOurDialogsModal())
            return;
        const wxLongLong nowMs = wxGetLocalTimeMillis();
        if (m_endWatchStartMs == 0)
            m_endWatchStartMs = nowMs;
        if (nowMs - m_endWatchStartMs > kEndTimeoutMs) {
            ADD_FAILURE() << "the dialog still runs " << kEndTimeoutMs << " ms after the script's last step";
            m_bEndOverdue = true;
            Abort();
            return;
        }
        Schedule();
    }

    bool AnyOfOurDialogsModal() const
    {
        for (wxWindow* pWindow : wxTopLevelWindows) {
            auto* pDialog = dynamic_cast<wxDialog*>(pWindow);
            if (pDialog && pDialog->IsModal() && m_ui.DialogOf(pDialog))
                return true;
        }
        return false;
    }

    // Ends every open dialog of ours, innermost first, so that the test returns.
    void Abort()
    {
        for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
            auto* pDialog = dynamic_cast<wxDialog*>(node->GetData());
            if (pDialog && pDialog->IsModal()) {
                if (HWND hDialog = m_ui.DialogOf(pDialog))
                    m_ui.EndModal(hDialog, -2);
            }
        }
        Key(WXK_ESCAPE);  // a native message box, if one is open
    }

    static constexpr int kStepMs = 20;
    static constexpr int kEndTimeoutMs = 10000;
    WxBackend& m_ui;
    std::vector<Step> m_steps;
    std::size_t m_index = 0;
    bool m_bFailed = false;
    bool m_bEndOverdue = false;
    int m_nModalOpen = 0;
    // For each action under way, outermost first: the modal dialogs open when it began.
    std::vector<int> m_actionModalOpen;
    wxLongLong m_endWatchStartMs = 0;
    std::vector<std::unique_ptr<CStepTimer>> m_timers;
};
