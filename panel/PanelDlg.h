// The control panel: the program's one window. It owns the simulator link, the last sample, the
// polling, recording and tracking switches, the camera tilt and range, the flight-path document
// and the live-track file; its timer tick drives everything.
#pragma once

#include "simlink/Records.h"
#include "simlink/SimLink.h"

#include "platform/window/Framework.h"

#include <cstdint>
#include <string>

class CPathDocument;
class CTrackFile;

class CPanelDlg : public CDialog {
public:
    // Opens the simulator session (through m_simLink) before any window exists.
    explicit CPanelDlg(CWnd* pParent = nullptr);
    // Deletes an unfinished path document unwritten, closes the live-track file and removes it
    // if it is still the one the panel made, then closes the simulator session.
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
    // Whether the last poll brought valid data (its sample is zeros otherwise).
    bool m_bHasData;
    // Whether tilt and range have been patched into the live-track file since tracking began, so
    // that a fresh file written in its place gets them again.
    bool m_bTiltPatched;
    bool m_bRangePatched;
    // Milliseconds of ticks since the live-track file's name was last checked.
    std::int32_t m_nTrackCheckMs;
    // Whether the last attempt to write a fresh live-track file failed (told once on standard
    // error until one succeeds).
    bool m_bTrackFileFailing;

    // The first half of the tick: polls and formats the position line when polling is on;
    // returns whether it polled.
    bool PollSimulator();
    // Adds the distance flown in one interval; true when a path point is due.
    bool AdvancePathOdometer();
    // Appends a path point when the odometer says one is due; a tick without valid data adds no
    // point and leaves the odometer as it is.
    void RecordPathPoint();
    // Rewrites the live-track file's coordinates and heading in place, in one positioned write of
    // the bytes they fall in, and tilt and range after a slider release. When the file at the name is no longer the one held open (deleted, cut
    // short, replaced), writes a fresh one there first; one that cannot be written is tried
    // again a second later, and the patches wait for it.
    void PatchTrackFile();
    // Writes a fresh live-track file for the current sample and holds it open; false, with the
    // track file closed, when it could not be written or opened (the reason in error).
    bool RenewTrackFile(std::string& error);
    // The switch-on half of "Track Path": writes the live-track file, then holds it open. False
    // with the reason in error when it cannot be written (tracking stays on and tries again).
    bool StartTracking(std::string& error);
    // The switch-off half: closes the live-track file and removes it if it is still ours.
    void StopTracking();
    // Tells the user that fileName could not be written and why, in a message box and on
    // standard error; what follows says what became of the data.
    void ReportWriteFailure(const std::string& fileName, const std::string& reason, const char* whatFollows);

    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    // Log-off or shut-down: the files as the close box leaves them, at once; then the dialog ends.
    void OnEndSession(BOOL bEnding);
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
    // What closing the panel does to its files: an unfinished recording is dropped unwritten
    // (test_path.kml stays as "Save Path" emptied it), tracking stops and the live-track file is
    // removed if it is still ours. Doing it twice does nothing more.
    void LeaveFiles();
    // Hands what the panel now shows to the installed tap (panel/PanelTap.h), if any.
    void ReportToTap();

    // Whether each slider was released at least once: the live file then carries its value.
    bool m_bTiltReleased = false;
    bool m_bRangeReleased = false;
};
