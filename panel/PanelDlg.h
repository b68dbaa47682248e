// The control panel: the program's one window. It owns the simulator link, the last sample, the
// polling, recording and tracking switches, the camera tilt and range, the flight-path document
// and the live-track file; its timer tick drives everything.
#pragma once

#include "simlink/Records.h"
#include "simlink/SimLink.h"

#include "platform/window/Framework.h"

#include <cstdint>

class CPathDocument;
class CTrackFile;

class CPanelDlg : public CDialog {
public:
    // Opens the simulator session (through m_simLink) before any window exists.
    explicit CPanelDlg(CWnd* pParent = nullptr);
    // Deletes an unfinished path document unwritten, closes and removes the live-track file,
    // then closes the simulator session.
    ~CPanelDlg() override;

    // Dialog data, in declaration order.
    CSliderCtrl m_sliderRange;
    CStatic m_labelRange;
    CStatic m_labelTilt;
    CSliderCtrl m_sliderTilt;
    CButton m_btnLoop;
    CButton m_btnTrackPath;
    CButton m_btnGetFilePath;
    CButton m_btnSavePath;
    CButton m_btnPrintPosition;
    CString m_strPosition;
    CString m_strInterval;  // seconds, as typed
    CString m_strStatus;
    CSimLink m_simLink;
    std::int32_t m_nIntervalMs;
    AircraftSample m_sample;
    bool m_bLooping;
    bool m_bRecording;
    bool m_bTracking;
    float m_fTilt;   // degrees
    float m_fRange;  // metres
    float m_fPathFeet;
    bool m_bTiltChanged;
    bool m_bRangeChanged;
    CPathDocument* m_pPathDoc;
    CTrackFile* m_pTrackFile;
    HICON m_hIcon;

    // The first half of the tick: polls and formats the position line when polling is on;
    // returns whether it polled.
    bool PollSimulator();
    // Adds the distance flown in one interval; true when a path point is due.
    bool AdvancePathOdometer();
    // Appends a path point when the odometer says one is due.
    void RecordPathPoint();
    // Rewrites the live-track file's coordinates and heading in place, and tilt and range after
    // a slider release. Does nothing without an open track file.
    void PatchTrackFile();
    // The switch-on half of "Track Path": writes the live-track file, then holds it open.
    void StartTracking();

    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
    void OnLoop();
    void OnPrintPosition();
    void OnSetTimer();
    void OnIntervalChange();
    void OnSavePath();
    void OnGetFilePath();
    void OnTrackPath();
    void OnTiltReleased(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRangeReleased(NMHDR* pNMHDR, LRESULT* pResult);

private:
    // Hands what the panel now shows to the installed tap (panel/PanelTap.h), if any.
    void ReportToTap();

    // Whether each slider was released at least once: the live file then carries its value.
    bool m_bTiltReleased = false;
    bool m_bRangeReleased = false;
};
