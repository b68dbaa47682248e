// The replay endpoint: plays back a recorded flight file (ReplayFile.h). The flight starts as
// soon as the session opens; row times count from each data request; after the transmission
// that carried the last row, the next one ends the session, and the end is told once (file, rows,
// the last row's time). The file is read as it plays, a row ahead: a fault found further on ends
// the flight at the row before it, and is told.
#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SimEndpoint.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

// Seconds as the file spells them at most: "3", "2.5", "0.125" (to the millisecond).
std::string SecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

class CReplayEndpoint final : public SimEndpoint {
public:
    explicit CReplayEndpoint(std::string path) : m_strPath(std::move(path)) {}

    bool Open(std::int64_t /*nowMs*/, std::string& why) override
    {
        m_bStartReported = false;
        m_bHaveRequest = false;
        m_bPlayed = false;
        m_reader = std::make_unique<CReplayReader>();
        if (!m_reader->Open(m_strPath, why)) {
            m_reader.reset();
            return false;
        }
        Restart(false);
        return true;
    }

    void Close() override { m_reader.reset(); }

    int Advance(std::int64_t /*nowMs*/) override
    {
        // One flight start, at the first dispatch, right behind the open acknowledgement.
        if (m_bStartReported)
            return 0;
        m_bStartReported = true;
        return 1;
    }

    Frame Transmit(std::int64_t nowMs, std::int64_t requestMs, SimValues& out) override
    {
        if (!m_reader)
            return Frame::Silent;
        // A new request plays the file from its start again (a pipe goes on where it stands).
        if (!m_bHaveRequest || requestMs != m_lastRequestMs) {
            if (m_bHaveRequest && m_bPlayed)
                Restart(true);
            m_bHaveRequest = true;
            m_lastRequestMs = requestMs;
        }
        if (m_bLastRowSent)
            return Frame::Ended;
        const double elapsedS = static_cast<double>(nowMs - requestMs) / 1000.0;
        // Take every row whose time has been reached, a bounded number per transmission so that
        // a file of many rows with one time never holds up the caller's loop for long.
        constexpr int kMaxRowsPerTransmission = 65536;
        for (int taken = 0; m_bHaveNext && m_next.timeS <= elapsedS && taken < kMaxRowsPerTransmission; ++taken) {
            m_current = m_next.values;
            m_currentTimeS = m_next.timeS;
            m_bHaveCurrent = true;
            m_bPlayed = true;
            ++m_nRowsPlayed;
            ReadAhead();
        }
        if (!m_bHaveCurrent)
            return m_bHaveNext || !m_bAtEnd ? Frame::Silent : Frame::Ended;
        out = m_current;
        m_bLastRowSent = m_bAtEnd;
        // Said once a pass: the transmission after this one ends the session.
        if (m_bLastRowSent) {
            SimDiagnostic("replay: " + EscapedForMessage(m_strPath) + ": the flight ended after " +
                          std::to_string(m_nRowsPlayed) + (m_nRowsPlayed == 1 ? " row, " : " rows, ") +
                          SecondsText(m_currentTimeS) + " s");
        }
        return Frame::Values;
    }

    std::string Describe() const override { return "replay of " + EscapedForMessage(m_strPath); }

private:
    // Back to the first row: at open, and for a new request when the file can go back.
    void Restart(bool bRewind)
    {
        m_bLastRowSent = false;
        if (bRewind && !m_reader->Rewind())
            return;
        m_nRowsPlayed = 0;
        m_bHaveCurrent = false;
        m_bPlayed = false;
        m_bAtEnd = false;
        m_bHaveNext = false;
        ReadAhead();
    }

    // Reads the row after the current one into m_next; at the end, or at a fault (told once
    // per pass), m_bAtEnd is set. A pipe with no row yet leaves both unset, to try again.
    void ReadAhead()
    {
        std::string error;
        switch (m_reader->ReadRow(m_next, error)) {
        case CReplayReader::Next::Row:
            m_bHaveNext = true;
            return;
        case CReplayReader::Next::Later:
            m_bHaveNext = false;
            return;
        case CReplayReader::Next::End:
            break;
        case CReplayReader::Next::Error:
            SimDiagnostic("replay: " + error + "; the flight ends here");
            break;
        }
        m_bHaveNext = false;
        m_bAtEnd = true;
    }

    std::string m_strPath;
    std::unique_ptr<CReplayReader> m_reader;
    ReplayRow m_next;            // the row after the current one, when m_bHaveNext
    bool m_bHaveNext = false;
    bool m_bAtEnd = false;       // no row after the current one (end of file or a fault)
    SimValues m_current;         // the last row whose time has been reached
    double m_currentTimeS = 0;   // its time_s
    bool m_bHaveCurrent = false;
    long long m_nRowsPlayed = 0; // rows taken since the open or the last rewind
    bool m_bPlayed = false;      // a row has been taken since the open or the last restart
    bool m_bStartReported = false;
    bool m_bLastRowSent = false;
    bool m_bHaveRequest = false;
    std::int64_t m_lastRequestMs = 0;  // the request the last-row flag belongs to
};

}  // namespace

std::unique_ptr<SimEndpoint> MakeReplayEndpoint(const std::string& path)
{
    return std::make_unique<CReplayEndpoint>(path);
}
