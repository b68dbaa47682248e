// Recording a session (--record FILE): every data block the session hands over becomes a row of
// the replay format, so that --sim replay:FILE gives the same blocks back.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class CSessionRecorder {
public:
    CSessionRecorder() = default;
    // Detaches from the session (when attached) and closes the file.
    ~CSessionRecorder();
    CSessionRecorder(const CSessionRecorder&) = delete;
    CSessionRecorder& operator=(const CSessionRecorder&) = delete;

    // Creates the file, or empties it, and writes the header. False with a message naming the
    // file and the reason when it cannot be opened or written; the recorder stays closed.
    bool Open(const std::string& path, std::string& error);

    // Installs this recorder as the session's block tap (SetSimBlockTap), so that every block
    // from then on is written; Detach removes it. Attach on a closed recorder does nothing.
    void Attach();
    void Detach();

    // Writes one row, unless the session marks the block as a repeat of the one before
    // (SimBlockTapState): the time in seconds with millisecond digits, then the six values with 17
    // significant digits, and flushes it. The first row comes behind the start comment
    // ("# start_utc ..." from the wall clock: the UTC moment of time 0, the first block's data
    // request, see SimBlockTapRequestMs), so rows have dates. Times in the file never decrease: a block whose time
    // is not after the previous one's belongs to a new data request, and from then on times are
    // counted from the first request (on the active clock), never before the last row written.
    // A failed write is reported once through SimDiagnostic, cuts the file back to the end of
    // the last whole row (no partial row is left) and closes it; the tap stays installed and
    // writes nothing more.
    void OnBlock(std::int64_t msSinceRequest, const SimValues& values);

    // Closes the file (detaching first); does nothing when it is not open.
    void Close();

    bool IsOpen() const { return m_pFile != nullptr; }
    // Replaces the wall clock (UTC milliseconds since 1970) that dates the recording; tests fix it.
    void SetWallClock(std::function<std::int64_t()> utcNowMs) { m_utcNowMs = std::move(utcNowMs); }
    // How many rows were written.
    long long RowCount() const { return m_nRows; }

private:
    bool WriteText(const char* text, std::size_t length);

    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
    bool m_bAttached = false;
    long long m_nRows = 0;
    std::int64_t m_bytesWhole = 0;  // the file's length up to the end of the last whole row
    std::function<std::int64_t()> m_utcNowMs;
    // Request-relative time of the last block, and the file time of the last row.
    std::int64_t m_lastRequestMs = 0;
    std::int64_t m_lastFileMs = 0;
    // Added to a request-relative time to give the file time.
    std::int64_t m_offsetMs = 0;
    // The first request's start on the active clock.
    std::int64_t m_firstRequestClockMs = 0;
};
