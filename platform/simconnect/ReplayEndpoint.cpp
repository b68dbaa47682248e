// The replay endpoint: plays back a recorded flight file (ReplayFile.h). The flight starts as
// soon as the session opens; row times count from each data request; after the transmission
// that carried the last row, the next one ends the session.
#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SimEndpoint.h"

#include <algorithm>
#include <utility>

namespace {

class CReplayEndpoint final : public SimEndpoint {
public:
    explicit CReplayEndpoint(std::string path) : m_strPath(std::move(path)) {}

    bool Open(std::int64_t /*nowMs*/, std::string& why) override
    {
        m_bStartReported = false;
        m_bLastRowSent = false;
        m_bHaveRequest = false;
        return LoadReplayFile(m_strPath, m_rows, why);
    }

    void Close() override { m_rows.clear(); }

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
        if (m_rows.empty())
            return Frame::Silent;
        // A new request plays the file from its start again.
        if (!m_bHaveRequest || requestMs != m_lastRequestMs) {
            m_bHaveRequest = true;
            m_lastRequestMs = requestMs;
            m_bLastRowSent = false;
        }
        if (m_bLastRowSent)
            return Frame::Ended;
        double elapsedS = static_cast<double>(nowMs - requestMs) / 1000.0;
        // The last row whose time has been reached.
        auto next = std::upper_bound(m_rows.begin(), m_rows.end(), elapsedS,
                                     [](double t, const ReplayRow& row) { return t < row.timeS; });
        if (next == m_rows.begin())
            return Frame::Silent;
        out = std::prev(next)->values;
        m_bLastRowSent = next == m_rows.end();
        return Frame::Values;
    }

    std::string Describe() const override { return "replay of " + m_strPath; }

private:
    std::string m_strPath;
    std::vector<ReplayRow> m_rows;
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
