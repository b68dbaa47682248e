// The recorded-flight file that the replay endpoint plays back: a CSV of timed samples of the
// six variables. Reading is kept apart from playing so the reader can be fed any text.
#pragma once

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one header line a recorded flight starts with (comment lines may come before it).
inline constexpr const char* kReplayHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt";

// One sample: seconds since the data request, and the six values in SimVar order.
struct ReplayRow {
    double timeS = 0;
    SimValues values;
};

// The comment line a recording starts with: "# start_utc 2026-12-21T12:45:55.123Z", the UTC
// moment that time_s 0 stands for. Optional; the reader takes it from any comment line before
// the first row.
inline constexpr const char* kStartUtcPrefix = "# start_utc ";

// Spells a UTC moment (milliseconds since 1970-01-01T00:00:00Z) as ISO 8601 with milliseconds,
// "2026-12-21T12:45:55.123Z".
std::string FormatUtcMs(std::int64_t utcMs);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (a space in place of the T is taken too); false when
// the text is not such a moment or names an impossible date or time.
bool ParseUtcMs(std::string_view text, std::int64_t& utcMs);

// The text with every byte that is not printable ASCII written as an escape (\0, \t, \x1b, ...),
// so that a message quoting input shows all of it and cannot drive a terminal. A backslash stays
// as it is: Windows paths are full of them.
std::string EscapedForMessage(std::string_view text);

// Reads a recorded flight row by row, from a file (regular, or a pipe that delivers data) or from
// text, holding no more than one line and a read buffer: memory and start-up do not depend on
// the file's length. Lines end in LF, optionally CR LF, and the last line may lack its end;
// lines starting with '#' are comments wherever they stand; the header comes first, then at
// least one row of seven decimal numbers (blanks around a number are allowed), times
// non-negative and non-decreasing, every value finite and inside its column's range. Errors read
// "NAME:LINE: why" (NAME as given, LINE counted from 1), with quoted input escaped.
class CReplayReader {
public:
    // Longest line taken, line end included; a longer one is an error.
    static constexpr std::size_t kMaxLineBytes = 4096;

    CReplayReader() = default;
    CReplayReader(const CReplayReader&) = delete;
    CReplayReader& operator=(const CReplayReader&) = delete;

    // Opens the file and reads up to its first row (a pipe gets at most about a second to deliver
    // it). False with "PATH: why" when the file cannot be read or is not a regular file or a pipe
    // that delivers data, or with "PATH:LINE: why" when the text up to the first row is faulty.
    bool Open(const std::string& path, std::string& error);
    // Reads "# start_utc" lines as ordinary comments, for a caller with a start time of its own;
    // call before Open.
    void IgnoreStartComments() { m_bIgnoreStart = true; }
    // The same over text held by the caller, which must outlive the reader.
    bool OpenText(std::string_view text, const std::string& name, std::string& error);

    enum class Next {
        Row,    // row holds the next row
        Later,  // a pipe has not delivered the next line yet
        End,    // no more rows
        Error,  // error says where and why; the rows before it stand
    };
    // The next row. After End or Error, every later call returns the same.
    Next ReadRow(ReplayRow& row, std::string& error);

    // Starts again at the first row; false for a pipe, which cannot go back.
    bool Rewind();

    // The start comment's moment, when the file has one before its first row.
    bool HasStartUtc() const { return m_bHaveStart; }
    std::int64_t StartUtcMs() const { return m_startUtcMs; }
    // The line number of the row ReadRow returned last.
    std::size_t LineNumber() const { return m_lineNumber; }
    bool IsPipe() const;

private:
    enum class LineResult { Line, Later, End, Error };
    LineResult NextLine(std::string_view& line, std::string& error);
    bool ReadToFirstRow(std::string& error);

    CInputFile m_file;
    bool m_bFromFile = false;
    std::string m_strName;
    std::string m_buffer;        // bytes read and not yet taken, from m_pos on
    std::size_t m_pos = 0;
    bool m_bEnd = false;         // the source has nothing more
    std::string_view m_text;     // OpenText's text
    std::size_t m_lineNumber = 0;
    bool m_bSawHeader = false;
    bool m_bSawRow = false;
    bool m_bDone = false;        // End or Error was returned; m_finalError holds the error
    bool m_bFailed = false;
    std::string m_finalError;
    double m_lastTimeS = 0;
    bool m_bHaveFirst = false;   // m_first holds the first row, not yet returned
    ReplayRow m_first;
    bool m_bHaveStart = false;
    bool m_bIgnoreStart = false;
    std::int64_t m_startUtcMs = 0;
};

// Parses a whole recorded flight held in text (see CReplayReader). On failure returns false,
// leaves rows empty and sets error.
bool ParseReplayText(std::string_view text, const std::string& name, std::vector<ReplayRow>& rows,
                     std::string& error);

// Reads and parses the file at path; false with "PATH: why" when it cannot be read, otherwise as
// ParseReplayText.
bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>& rows, std::string& error);
