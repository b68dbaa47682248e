// Writing the replay format as blocks arrive: header at open, one flushed row per block, numbers
// formatted in the "C" locale with enough digits to read back the same doubles.
#include "platform/simconnect/SessionRecorder.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/system/Clock.h"
#include "platform/system/Format.h"
#include "platform/system/InputFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

CSessionRecorder::~CSessionRecorder()
{
    Close();
}

bool CSessionRecorder::Open(const std::string& path, std::string& error)
{
    Close();
    // Only a regular file (or none yet) is recorded into: opening a FIFO for writing would wait
    // for a reader for good, and a device is no recording.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error = "cannot record into " + path + ": it is not a regular file";
        return false;
    }
    // Binary mode: LF line ends on every platform, which the replay reader takes as well.
    std::FILE* pFile = std::fopen(path.c_str(), "wb");
    if (pFile == nullptr) {
        error = "cannot create the recording file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Unbuffered: each row goes out in one write, and nothing of a failed one is left in a
    // buffer for a later flush to put behind the cut.
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    m_pFile = pFile;
    m_strPath = path;
    m_nRows = 0;
    m_bytesWhole = 0;
    m_lastRequestMs = 0;
    m_lastFileMs = 0;
    m_offsetMs = 0;
    m_firstRequestClockMs = 0;
    std::string header = std::string(kReplayHeader) + "\n";
    if (!WriteText(header.data(), header.size())) {
        error = "cannot write the recording file " + path + ": " + std::strerror(errno);
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    }
    m_bytesWhole = static_cast<std::int64_t>(header.size());
    return true;
}

void CSessionRecorder::Attach()
{
    if (m_pFile == nullptr)
        return;
    SetSimBlockTap([this](std::int64_t msSinceRequest, const SimValues& values) {
        OnBlock(msSinceRequest, values);
    });
    m_bAttached = true;
}

void CSessionRecorder::Detach()
{
    if (!m_bAttached)
        return;
    SetSimBlockTap(nullptr);
    m_bAttached = false;
}

void CSessionRecorder::Close()
{
    Detach();
    if (m_pFile == nullptr)
        return;
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CSessionRecorder::WriteText(const char* text, std::size_t length)
{
    return std::fwrite(text, 1, length, m_pFile) == length && std::fflush(m_pFile) == 0;
}

void CSessionRecorder::OnBlock(std::int64_t msSinceRequest, const SimValues& values)
{
    if (m_pFile == nullptr)
        return;
    // Values sent again because the simulator sent nothing newer are no new row: a replay
    // would show an aircraft that stood still at each of them.
    SimBlockState state;
    if (SimBlockTapState(state) && state.bRepeat)
        return;
    if (msSinceRequest < 0)
        msSinceRequest = 0;

    // The block's request on the active clock: the session says when it was made (the block's
    // values may have been taken a while before this runs); called directly, the block is of now.
    const std::int64_t clockNowMs = ActiveClock().NowMs();
    std::int64_t requestClockMs = clockNowMs - msSinceRequest;
    SimBlockTapRequestMs(requestClockMs);
    if (m_nRows == 0) {
        m_firstRequestClockMs = requestClockMs;
        m_offsetMs = 0;
    } else if (msSinceRequest <= m_lastRequestMs) {
        // Within one request every block comes later than the one before, so this is a new
        // request (the flight was reloaded). Keep its distance from the first request, so a
        // replay keeps the pause, but never go back before the last row.
        m_offsetMs = requestClockMs - m_firstRequestClockMs;
        if (m_offsetMs + msSinceRequest < m_lastFileMs)
            m_offsetMs = m_lastFileMs - msSinceRequest;
    }
    std::int64_t fileMs = m_offsetMs + msSinceRequest;
    if (fileMs < m_lastFileMs)
        fileMs = m_lastFileMs;

    std::string text;
    if (m_nRows == 0) {
        // The first block's data request is time 0: its UTC moment is now less the time since.
        const std::int64_t utcNowMs =
            m_utcNowMs ? m_utcNowMs()
                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        text = kStartUtcPrefix + FormatUtcMs(utcNowMs - (clockNowMs - requestClockMs)) + "\n";
    }
    char row[512];
    int n = FormatC(row, sizeof row, "%lld.%03lld,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                    static_cast<long long>(fileMs / 1000), static_cast<long long>(fileMs % 1000),
                    values.v[0], values.v[1], values.v[2], values.v[3], values.v[4], values.v[5]);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof row)
        text.append(row, static_cast<std::size_t>(n));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof row || !WriteText(text.data(), text.size())) {
        const int writeError = errno;
        std::string message = "record: cannot write " + m_strPath + ": " + std::strerror(writeError);
        // A row written in part would make the whole file unreadable: cut back to the last whole row.
        if (!TruncateStream(m_pFile, m_bytesWhole))
            message += std::string("; cannot cut the unfinished row off (") + std::strerror(errno) + ")";
        SimDiagnostic(message + "; recording stopped after " + std::to_string(m_nRows) + (m_nRows == 1 ? " row" : " rows"));
        // Not Close: this runs inside the tap, which must not be replaced while it runs. The
        // tap stays installed and does nothing from now on.
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return;
    }
    m_bytesWhole += static_cast<std::int64_t>(text.size());
    m_lastRequestMs = msSinceRequest;
    m_lastFileMs = fileMs;
    ++m_nRows;
}
