// What the framework and back-end tests share: a scripted driver, a virtual-clock fixture, and a
// small test dialog (its own template, not the program's) that logs every handler it runs.
#pragma once

#include "platform/system/Clock.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"
#include "platform/window/headless/HeadlessBackend.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Runs one scripted action per step. A script that runs out while a loop is still open is a
// test fault: it is reported and the open window is ended, so a broken test fails instead of
// hanging.
class ScriptDriver final : public HeadlessDriver {
public:
    using Action = std::function<void(HeadlessBackend&)>;
    void Then(Action action) { m_steps.push_back(std::move(action)); }
    bool Step(HeadlessBackend& ui, std::int64_t msToNextTimerMs) override
    {
        m_lastMsToNextTimer = msToNextTimerMs;
        if (m_steps.empty()) {
            ADD_FAILURE() << "the script ran out with a window open";
            ui.EndModal(ui.TopWindow(), -2);
            return true;
        }
        Action action = std::move(m_steps.front());
        m_steps.pop_front();
        action(ui);
        return true;
    }
    std::size_t Left() const { return m_steps.size(); }
    std::int64_t m_lastMsToNextTimer = 0;

private:
    std::deque<Action> m_steps;
};

// A virtual clock at 0, a headless back end of the test's own and a script driving it.
class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() { ui.SetDriver(&script); }
    VirtualClock clock;
    ScopedClock scopedClock{clock};
    HeadlessBackend ui;
    ScopedWindowBackend scopedUi{ui};
    ScriptDriver script;
};

enum : int {
    IDC_T_EDIT = 2001,
    IDC_T_PRESS = 2002,
    IDC_T_SLIDER = 2003,
    IDC_T_OFF = 2004,
    IDC_T_MULTI = 2005,
    IDD_T_TEST = 9001,
    IDD_T_PLAIN = 9002,
};

inline const ControlTemplate kTestControls[] = {
    {IDC_T_EDIT, "IDC_T_EDIT", ControlKind::Edit, ES_AUTOHSCROLL | WS_TABSTOP, "", 0, 10, 10, 40, 12},
    {IDC_T_PRESS, "IDC_T_PRESS", ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, "Press", 0, 60, 10, 40, 14},
    {IDC_T_SLIDER, "IDC_T_SLIDER", ControlKind::Trackbar, TBS_HORZ | WS_TABSTOP, "Slider1", 0, 10, 30, 100, 16},
    {IDC_T_OFF, "IDC_T_OFF", ControlKind::PushButton, BS_PUSHBUTTON | WS_DISABLED, "Off", 0, 110, 10, 40, 14},
    {IDC_T_MULTI, "IDC_T_MULTI", ControlKind::Edit, ES_MULTILINE, "", 0, 10, 50, 100, 30},
    {IDC_STATIC, "-", ControlKind::Static, SS_LEFT, "Label", 0, 120, 30, 40, 8},
    {IDOK, "IDOK", ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 0, 150, 80, 40, 14},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 0, 100, 80, 40, 14},
};
inline const DialogTemplate kTestDialog = {
    IDD_T_TEST, "Test Dialog", "MS Sans Serif", 8, 0, 0, 200, 100,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kTestControls};

inline const ControlTemplate kPlainControls[] = {
    {IDOK, "IDOK", ControlKind::PushButton, BS_DEFPUSHBUTTON, "OK", 0, 10, 10, 40, 14},
};
// No system menu, no Cancel button.
inline const DialogTemplate kPlainDialog = {
    IDD_T_PLAIN, "Plain", "MS Sans Serif", 8, 0, 0, 60, 30, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, kPlainControls};

// Logs its handlers as "press", "change:TEXT", "released:POS", "timer:ID@MS", "syscommand:ID";
// each hook, when set, runs inside its handler.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(const DialogTemplate& tpl = kTestDialog, CWnd* pParent = nullptr)
        : CDialog(tpl, pParent), m_bExchange(&tpl == &kTestDialog)
    {
    }

    std::vector<std::string> m_log;
    CString m_strEdit = "init";
    CString m_strMulti;
    int m_nEditLimit = 4;
    CSliderCtrl m_slider;
    CButton m_btnPress;
    std::function<void(CTestDlg&)> m_onInit, m_onPress, m_onTimer;

    const AFX_MSGMAP* GetMessageMap() const override
    {
        static const AFX_MSGMAP_ENTRY s_entries[] = {
            OnCommandEntry<CTestDlg>(BN_CLICKED, IDC_T_PRESS, &CTestDlg::OnPress),
            OnCommandEntry<CTestDlg>(EN_CHANGE, IDC_T_EDIT, &CTestDlg::OnEditChange),
            OnCommandEntry<CTestDlg>(EN_CHANGE, IDC_T_MULTI, &CTestDlg::OnMultiChange),
            OnNotifyEntry<CTestDlg>(NM_RELEASEDCAPTURE, IDC_T_SLIDER, &CTestDlg::OnReleased),
            OnTimerEntry<CTestDlg>(&CTestDlg::OnTimer),
            OnSysCommandEntry<CTestDlg>(&CTestDlg::OnSysCommand),
        };
        static const AFX_MSGMAP s_map{CDialog::GetMessageMap(), s_entries, 6};
        return &s_map;
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        if (!m_bExchange)
            return;  // the plain dialog has none of these controls
        DDX_Control(pDX, IDC_T_SLIDER, m_slider);
        DDX_Control(pDX, IDC_T_PRESS, m_btnPress);
        DDX_Text(pDX, IDC_T_EDIT, m_strEdit);
        DDV_MaxChars(pDX, m_strEdit, m_nEditLimit);
        DDX_Text(pDX, IDC_T_MULTI, m_strMulti);
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_log.push_back("init");
        if (m_onInit)
            m_onInit(*this);
        return TRUE;
    }

    void OnPress()
    {
        m_log.push_back("press");
        if (m_onPress)
            m_onPress(*this);
    }
    void OnEditChange()
    {
        CString text;
        GetDlgItem(IDC_T_EDIT)->GetWindowText(text);
        m_log.push_back("change:" + text.str());
    }
    void OnMultiChange() { m_log.push_back("multi-change"); }
    void OnReleased(NMHDR* pHeader, LRESULT* pResult)
    {
        m_log.push_back("released:" + std::to_string(m_slider.GetPos()) + " from " + std::to_string(pHeader->idFrom));
        *pResult = 7;
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        m_log.push_back("timer:" + std::to_string(nIDEvent) + "@" + std::to_string(ActiveClock().NowMs()));
        if (m_onTimer)
            m_onTimer(*this);
        CDialog::OnTimer(nIDEvent);
    }
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        m_log.push_back("syscommand:" + std::to_string(nID));
        CDialog::OnSysCommand(nID, lParam);
    }

    std::size_t Count(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const std::string& entry : m_log)
            n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    bool m_bExchange;
};
