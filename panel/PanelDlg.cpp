// The control panel: construction, initialisation, the timer tick, the polling switch, the
// interval, the document commands and the sliders, and the window chrome.
#include "panel/PanelDlg.h"

#include "panel/NumberText.h"
#include "panel/PanelTap.h"

#include "app/AboutDlg.h"
#include "kml/PathDocument.h"
#include "kml/PositionDocument.h"
#include "kml/TrackDocument.h"
#include "kml/TrackFile.h"
#include "res/Resource.h"

#include "platform/system/Format.h"

#include <bit>
#include <cstdio>
#include <new>

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr std::int32_t kDefaultIntervalMs = 1000;
constexpr float kPathPointFeet = 6077.0f;
constexpr const char* kTrackFileName = "test_track_path.kml";
// The live-track file's size; a shorter file at the name has been cut and is written afresh.
constexpr std::int64_t kTrackFileBytes = kTrackDocumentBytes;
// How often the live-track file's name is checked for another file (the descriptor is checked
// on the other ticks).
constexpr std::int32_t kTrackNameCheckMs = 1000;

// The camera range the panel starts with, before the range slider is first released.
constexpr float kStartRangeM = std::bit_cast<float>(0x44BE8097u);  // 1524.0184

constexpr AircraftSample kZeroSample{};

// Stages one live-track field for the tick's write. A field whose formatted text does not have
// exactly its width is not staged, so it can never shift the bytes around it. formattedLength is
// what the formatting reported, before the buffer cut the text: a cut text has the width but the
// wrong digits. Returns whether the field was staged.
bool StageField(CTrackFile& file, TrackField field, const char* text, int formattedLength)
{
    if (formattedLength < 0 || formattedLength != PlaceOf(field).width)
        return false;
    return file.Stage(field, text);
}

}  // namespace

CPanelDlg::CPanelDlg(CWnd* pParent)
    : CDialog(IDD_PANEL, pParent), m_nIntervalMs(kDefaultIntervalMs), m_sample(kZeroSample), m_bLooping(false),
      m_bRecording(false), m_bTracking(false), m_fTilt(0.0f), m_fRange(kStartRangeM), m_fPathFeet(0.0f),
      m_bTiltChanged(false), m_bRangeChanged(false), m_pPathDoc(nullptr), m_pTrackFile(nullptr), m_hIcon(nullptr),
      m_bHasData(false), m_bTiltPatched(false), m_bRangePatched(false), m_nTrackCheckMs(0), m_bTrackFileFailing(false)
{
    m_strPosition = "void";
    m_strInterval = "1.0";
    m_strStatus = "";
    m_hIcon = ::LoadIcon(AfxFindResourceHandle(IDI_APPICON, RT_GROUP_ICON), IDI_APPICON);
}

CPanelDlg::~CPanelDlg()
{
    LeaveFiles();
}

void CPanelDlg::LeaveFiles()
{
    if (m_pPathDoc != nullptr) {
        // An unfinished recording gets no footer: its file stays as "Save Path" left it, empty.
        delete m_pPathDoc;
        m_pPathDoc = nullptr;
    }
    m_bRecording = false;
    // Off before the file goes, so that no later tick writes a fresh one.
    m_bTracking = false;
    StopTracking();
}

void CPanelDlg::OnEndSession(BOOL bEnding)
{
    // Windows may end the process as soon as this returns, before the dialog's loop unwinds: the
    // files are left now as closing the panel leaves them.
    if (bEnding)
        LeaveFiles();
    CDialog::OnEndSession(bEnding);
}

const AFX_MSGMAP* CPanelDlg::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY s_entries[] = {
        OnSysCommandEntry(&CPanelDlg::OnSysCommand),
        OnPaintEntry(&CPanelDlg::OnPaint),
        OnQueryDragIconEntry(&CPanelDlg::OnQueryDragIcon),
        OnEndSessionEntry(&CPanelDlg::OnEndSession),
        OnCommandEntry(BN_CLICKED, IDC_LOOP, &CPanelDlg::OnLoop),
        OnCommandEntry(BN_CLICKED, IDC_PRINT_POSITION, &CPanelDlg::OnPrintPosition),
        OnTimerEntry(&CPanelDlg::OnTimer),
        OnCommandEntry(BN_CLICKED, IDC_SET_TIMER, &CPanelDlg::OnSetTimer),
        OnCommandEntry(EN_CHANGE, IDC_INTERVAL, &CPanelDlg::OnIntervalChange),
        OnCommandEntry(BN_CLICKED, IDC_SAVE_PATH, &CPanelDlg::OnSavePath),
        OnCommandEntry(BN_CLICKED, IDC_GET_FILE_PATH, &CPanelDlg::OnGetFilePath),
        OnCommandEntry(BN_CLICKED, IDC_TRACK_PATH, &CPanelDlg::OnTrackPath),
        OnNotifyEntry(NM_RELEASEDCAPTURE, IDC_TILT_SLIDER, &CPanelDlg::OnTiltReleased),
        OnNotifyEntry(NM_RELEASEDCAPTURE, IDC_RANGE_SLIDER, &CPanelDlg::OnRangeReleased),
    };
    static const AFX_MSGMAP s_map{CDialog::GetMessageMap(), s_entries, static_cast<int>(std::size(s_entries))};
    return &s_map;
}

void CPanelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RANGE_SLIDER, m_sliderRange);
    DDX_Control(pDX, IDC_RANGE_LABEL, m_labelRange);
    DDX_Control(pDX, IDC_TILT_LABEL, m_labelTilt);
    DDX_Control(pDX, IDC_TILT_SLIDER, m_sliderTilt);
    DDX_Control(pDX, IDC_LOOP, m_btnLoop);
    DDX_Control(pDX, IDC_TRACK_PATH, m_btnTrackPath);
    DDX_Control(pDX, IDC_GET_FILE_PATH, m_btnGetFilePath);
    DDX_Control(pDX, IDC_SAVE_PATH, m_btnSavePath);
    DDX_Control(pDX, IDC_PRINT_POSITION, m_btnPrintPosition);
    DDX_Text(pDX, IDC_POSITION, m_strPosition);
    DDV_MaxChars(pDX, m_strPosition, 512);
    DDX_Text(pDX, IDC_INTERVAL, m_strInterval);
    DDV_MaxChars(pDX, m_strInterval, 4);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDV_MaxChars(pDX, m_strStatus, 128);
}

BOOL CPanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The "About" item goes after the system menu's standard items.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUT);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_nIntervalMs = kDefaultIntervalMs;
    SetTimer(kTickTimer, static_cast<UINT>(m_nIntervalMs), nullptr);
    m_sample = kZeroSample;
    m_strPosition = "test .... !";
    m_bLooping = false;
    m_bRecording = false;
    m_bTracking = false;
    m_strStatus = "test .... !";
    m_fPathFeet = 0.0f;
    m_pPathDoc = nullptr;
    m_pTrackFile = nullptr;

    m_sliderTilt.SetRange(0, 7000);
    m_sliderTilt.SetTicFreq(10);
    m_sliderTilt.SetPos(0);
    m_fTilt = 0.0f;
    m_bTiltChanged = false;

    m_sliderRange.SetRange(300, 30000);
    m_sliderRange.SetTicFreq(10);
    m_fRange = kStartRangeM;
    m_sliderRange.SetPos(5000);
    m_bRangeChanged = false;

    UpdateData(FALSE);
    // The observer sees the panel's texts from the start, not only from the first tick on.
    ReportToTap();
    return TRUE;
}

// ---- The tick ----

void CPanelDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (PollSimulator()) {
        if (m_bRecording)
            RecordPathPoint();
        if (m_bTracking)
            PatchTrackFile();
    }
    UpdateData(FALSE);
    ReportToTap();
    CDialog::OnTimer(nIDEvent);
}

void CPanelDlg::ReportToTap()
{
    IPanelTap* pTap = PanelTap();
    if (pTap == nullptr)
        return;
    PanelTapView view;
    view.bPolled = m_bLooping;
    view.bHasData = m_bLooping && SimLinkHasData();
    view.block = m_simLink.m_block;
    view.sample = m_sample;
    view.position = std::string_view(m_strPosition.GetString(), static_cast<std::size_t>(m_strPosition.GetLength()));
    view.status = std::string_view(m_strStatus.GetString(), static_cast<std::size_t>(m_strStatus.GetLength()));
    view.bRecording = m_bRecording;
    view.bTracking = m_bTracking;
    view.tiltDeg = m_fTilt;
    view.rangeM = m_fRange;
    view.bTiltReleased = m_bTiltReleased;
    view.bRangeReleased = m_bRangeReleased;
    pTap->OnPanelView(view);
}

bool CPanelDlg::PollSimulator()
{
    if (!m_bLooping) {
        m_strPosition.Format("timer : %d ms", static_cast<int>(m_nIntervalMs));
        m_strStatus = SimLinkStatusText();
        return false;
    }

    char line[512] = {};
    m_simLink.Poll();
    m_simLink.Refresh();
    m_bHasData = SimLinkHasData();
    if (m_bHasData)
        m_simLink.GetSample(m_sample);
    else
        m_sample = kZeroSample;  // a tick without valid data shows zeros, not the last position

    FormatC(line, sizeof line,
            " Lat = %d %.3f \t Lon = %d %.3f \t Alt = %d \t GA = %03d \t Head = %03d  \t Timer = %d ms \t spd = %.2f "
            "ft/s \t\t\t range = %08.2f m",
            static_cast<int>(m_sample.latDeg), static_cast<double>(m_sample.latMin), static_cast<int>(m_sample.lonDeg),
            static_cast<double>(m_sample.lonMin), static_cast<int>(m_sample.altFt),
            static_cast<int>(m_sample.groundAltFt), static_cast<int>(m_sample.heading),
            static_cast<int>(m_nIntervalMs), static_cast<double>(m_sample.speedFps), static_cast<double>(m_fRange));
    m_strPosition = line;
    m_strStatus = SimLinkStatusText();
    return true;
}

// ---- Polling and the interval ----

void CPanelDlg::OnLoop()
{
    if (m_simLink.m_bConnected && !m_bLooping) {
        m_bLooping = true;
        m_btnPrintPosition.EnableWindow(TRUE);
        m_btnSavePath.EnableWindow(TRUE);
        m_btnGetFilePath.EnableWindow(m_pPathDoc != nullptr ? TRUE : FALSE);  // a path kept after a failed write
        m_btnTrackPath.EnableWindow(TRUE);
    } else if (m_bLooping) {
        m_bLooping = false;
        m_btnPrintPosition.EnableWindow(FALSE);
        m_btnSavePath.EnableWindow(FALSE);
        m_btnGetFilePath.EnableWindow(FALSE);
        m_btnTrackPath.EnableWindow(FALSE);
    }
}

void CPanelDlg::OnSetTimer()
{
    const double intervalMs = ReadDecimalLikeAtof(m_strInterval) * 1000.0;
    if (intervalMs >= 1.0 && intervalMs < 5001.0) {
        m_nIntervalMs = static_cast<std::int32_t>(intervalMs);  // truncates: 1 to 5000 ms
        SetTimer(kTickTimer, static_cast<UINT>(m_nIntervalMs), nullptr);
        UpdateData(FALSE);
    } else {
        MessageBox("Out of limits !", nullptr, MB_OK);
    }
}

void CPanelDlg::OnIntervalChange()
{
    UpdateData(TRUE);
}

// ---- Recording ----

bool CPanelDlg::AdvancePathOdometer()
{
    // Each tick counts as one full interval, whatever time really passed.
    m_fPathFeet = static_cast<float>(m_nIntervalMs / 1000.0 * static_cast<double>(m_sample.speedFps) +
                                     static_cast<double>(m_fPathFeet));
    if (m_fPathFeet > kPathPointFeet) {
        m_fPathFeet = static_cast<float>(static_cast<double>(m_fPathFeet) - kPathPointFeet);
        return true;
    }
    return false;
}

void CPanelDlg::RecordPathPoint()
{
    // The zeros of a tick without data are no position: counting them would put points at 0,0
    // while distance left over from a fast tick is used up.
    if (!m_bHasData || !AdvancePathOdometer())
        return;
    const PositionFix fix = BuildPositionFix(m_sample);
    if (m_pPathDoc != nullptr) {
        m_pPathDoc->AddPoint(fix);
        if (IPanelTap* pTap = PanelTap())
            pTap->OnPathPoint(fix);
    }
}

// ---- Tracking ----

void CPanelDlg::PatchTrackFile()
{
    if (m_pTrackFile == nullptr)
        return;
    // One question to the system a tick, for identity, link count and size only: the descriptor's
    // answer finds a file deleted, renamed away or cut short; once a second the name's answer
    // takes its place and also finds a file put there in place of ours.
    m_nTrackCheckMs += m_nIntervalMs;
    const bool bCheckName = m_nTrackCheckMs >= kTrackNameCheckMs;
    if (bCheckName)
        m_nTrackCheckMs = 0;
    const bool bOpen = m_pTrackFile->IsOpen();
    if (!bOpen && !bCheckName)
        return;  // a fresh file that could not be written is tried again once a second
    if (!bOpen || !m_pTrackFile->IsStillAt(kTrackFileBytes, bCheckName)) {
        std::string error;
        if (!RenewTrackFile(error)) {
            if (!m_bTrackFileFailing)
                std::fprintf(stderr, "vantrel: cannot write %s: %s (trying again every second)\n", kTrackFileName,
                             error.c_str());
            m_bTrackFileFailing = true;
            return;
        }
        if (m_bTrackFileFailing)
            std::fprintf(stderr, "vantrel: %s written again\n", kTrackFileName);
        m_bTrackFileFailing = false;
        // The fresh file has the starting tilt and range: what the sliders put in the old one
        // goes in again.
        m_bTiltChanged = m_bTiltChanged || m_bTiltPatched;
        m_bRangeChanged = m_bRangeChanged || m_bRangePatched;
    }

    // One longer than each field, for the terminator.
    char lonText[11];
    char latText[11];
    char headingText[4];
    const int lonLength =
        FormatC(lonText, sizeof lonText, "%010.5f", DecimalDegrees(m_sample.lonDeg, m_sample.lonMin));
    const int latLength =
        FormatC(latText, sizeof latText, "%010.5f", DecimalDegrees(m_sample.latDeg, m_sample.latMin));
    const int headingLength = FormatC(headingText, sizeof headingText, "%03d", static_cast<int>(m_sample.heading));

    // The five fields go out in one positioned write of the bytes from the first to the last,
    // the document's own bytes between them; a released tilt or range joins the same write.
    StageField(*m_pTrackFile, TrackField::PlacemarkLon, lonText, lonLength);
    StageField(*m_pTrackFile, TrackField::PlacemarkLat, latText, latLength);
    StageField(*m_pTrackFile, TrackField::CameraLon, lonText, lonLength);
    StageField(*m_pTrackFile, TrackField::CameraLat, latText, latLength);
    StageField(*m_pTrackFile, TrackField::Heading, headingText, headingLength);
    bool bTiltStaged = false;
    bool bRangeStaged = false;
    if (m_bTiltChanged) {
        m_bTiltChanged = false;
        char tiltText[6];
        const int tiltLength = FormatC(tiltText, sizeof tiltText, "%05.2f", static_cast<double>(m_fTilt));
        bTiltStaged = StageField(*m_pTrackFile, TrackField::Tilt, tiltText, tiltLength);
    }
    if (m_bRangeChanged) {
        m_bRangeChanged = false;
        char rangeText[9];
        const int rangeLength = FormatC(rangeText, sizeof rangeText, "%08.2f", static_cast<double>(m_fRange));
        bRangeStaged = StageField(*m_pTrackFile, TrackField::Range, rangeText, rangeLength);
    }
    m_pTrackFile->WritePending();
    m_bTiltPatched = (bTiltStaged && m_pTrackFile->Holds(TrackField::Tilt)) || m_bTiltPatched;
    m_bRangePatched = (bRangeStaged && m_pTrackFile->Holds(TrackField::Range)) || m_bRangePatched;
}

bool CPanelDlg::RenewTrackFile(std::string& error)
{
    m_pTrackFile->Close();
    const PositionFix fix = BuildPositionFix(m_sample);
    CTrackDocument* pDoc = new (std::nothrow) CTrackDocument("test_track_path", fix);
    if (pDoc == nullptr) {
        error = "out of memory";
        return false;
    }
    const bool bWritten = pDoc->Write();  // whole, and closed, before it is opened raw
    error = pDoc->LastError();
    delete pDoc;
    if (!bWritten)
        return false;
    if (!m_pTrackFile->Open()) {
        error = "it cannot be opened again for patching";
        return false;
    }
    return true;
}

bool CPanelDlg::StartTracking(std::string& error)
{
    m_bTiltPatched = false;
    m_bRangePatched = false;
    m_nTrackCheckMs = 0;
    m_bTrackFileFailing = false;
    // Not opened yet: the file at the name may be an old one, kept when the fresh one fails.
    m_pTrackFile = new (std::nothrow) CTrackFile(kTrackFileName, false);
    m_bTracking = m_pTrackFile != nullptr;
    if (m_pTrackFile == nullptr)
        return true;  // no memory: tracking is off again, as it always was then
    m_bTrackFileFailing = !RenewTrackFile(error);
    return !m_bTrackFileFailing;
}

void CPanelDlg::StopTracking()
{
    if (m_pTrackFile == nullptr)
        return;
    m_pTrackFile->Close();
    // A file someone put at the name meanwhile is theirs, not ours to remove.
    m_pTrackFile->RemoveIfOurs();
    delete m_pTrackFile;
    m_pTrackFile = nullptr;
}

void CPanelDlg::ReportWriteFailure(const std::string& fileName, const std::string& reason, const char* whatFollows)
{
    std::fprintf(stderr, "vantrel: cannot write %s: %s\n", fileName.c_str(), reason.c_str());
    CString text;
    text.Format("Cannot write %s: %s. %s", fileName.c_str(), reason.c_str(), whatFollows);
    MessageBox(text, nullptr, MB_OK);
}

// ---- Document commands ----

void CPanelDlg::OnPrintPosition()
{
    const PositionFix fix = BuildPositionFix(m_sample);
    CPositionDocument* pDoc = new (std::nothrow) CPositionDocument("test_", fix);
    if (pDoc == nullptr)
        return;
    const bool bWritten = pDoc->Write();
    const std::string error = pDoc->LastError();
    const std::string fileName = pDoc->FileName();
    delete pDoc;
    if (!bWritten)
        ReportWriteFailure(fileName, error, "Nothing at that name was changed.");
}

void CPanelDlg::OnSavePath()
{
    m_fPathFeet = 0.0f;
    delete m_pPathDoc;  // a path kept after a failed write gives way to the new recording
    m_pPathDoc = new (std::nothrow) CPathDocument("test_path");
    m_bRecording = m_pPathDoc != nullptr;
    if (IPanelTap* pTap = PanelTap(); pTap != nullptr && m_bRecording)
        pTap->OnPathStarted();
    m_btnLoop.EnableWindow(FALSE);
    m_btnSavePath.EnableWindow(FALSE);
    m_btnGetFilePath.EnableWindow(TRUE);
    m_btnTrackPath.EnableWindow(FALSE);
    if (m_pPathDoc != nullptr && !m_pPathDoc->Emptied())
        ReportWriteFailure(m_pPathDoc->FileName(), m_pPathDoc->LastError(),
                           "The path is recorded all the same; \"Get File Path\" tries to write it.");
}

void CPanelDlg::OnGetFilePath()
{
    bool bFailed = false;
    if (m_pPathDoc != nullptr) {
        m_bRecording = false;
        m_fPathFeet = 0.0f;
        // A path that cannot be written is kept, whole, with the button for another try once
        // there is room; "Save Path" discards it.
        bFailed = !m_pPathDoc->Write();
        if (!bFailed) {
            delete m_pPathDoc;
            m_pPathDoc = nullptr;
            if (IPanelTap* pTap = PanelTap())
                pTap->OnPathFinished();
        }
    }
    m_btnLoop.EnableWindow(TRUE);
    m_btnSavePath.EnableWindow(TRUE);
    m_btnGetFilePath.EnableWindow(bFailed ? TRUE : FALSE);
    m_btnTrackPath.EnableWindow(TRUE);
    if (bFailed)
        ReportWriteFailure(m_pPathDoc->FileName(), m_pPathDoc->LastError(),
                           "The recorded path is kept: free some space and press \"Get File Path\" again.");
}

void CPanelDlg::OnTrackPath()
{
    if (!m_bTracking) {
        m_bTracking = true;
        std::string error;
        const bool bWritten = StartTracking(error);
        m_btnLoop.EnableWindow(FALSE);
        m_btnSavePath.EnableWindow(FALSE);
        m_btnGetFilePath.EnableWindow(FALSE);
        m_btnTrackPath.EnableWindow(TRUE);
        m_sliderTilt.EnableWindow(TRUE);
        m_labelTilt.EnableWindow(TRUE);
        m_sliderRange.EnableWindow(TRUE);
        m_labelRange.EnableWindow(TRUE);
        if (!bWritten)
            ReportWriteFailure(kTrackFileName, error, "Tracking stays on and tries again every second.");
    } else {
        m_bTracking = false;
        StopTracking();
        m_btnLoop.EnableWindow(TRUE);
        m_btnSavePath.EnableWindow(TRUE);
        m_btnGetFilePath.EnableWindow(m_pPathDoc != nullptr ? TRUE : FALSE);  // a path kept after a failed write
        m_btnTrackPath.EnableWindow(TRUE);
        m_sliderTilt.EnableWindow(FALSE);
        m_labelTilt.EnableWindow(FALSE);
        m_sliderRange.EnableWindow(FALSE);
        m_labelRange.EnableWindow(FALSE);
    }
}

void CPanelDlg::OnTiltReleased(NMHDR* /*pNMHDR*/, LRESULT* pResult)
{
    m_fTilt = static_cast<float>(m_sliderTilt.GetPos() / 100.0);
    m_bTiltChanged = true;
    m_bTiltReleased = true;
    *pResult = 0;
}

void CPanelDlg::OnRangeReleased(NMHDR* /*pNMHDR*/, LRESULT* pResult)
{
    m_fRange = static_cast<float>(m_sliderRange.GetPos());
    m_bRangeChanged = true;
    m_bRangeReleased = true;
    *pResult = 0;
}

// ---- Window chrome ----

void CPanelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CPanelDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Integer division truncates toward zero: an empty client area gives (-15, -15).
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CPanelDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}
