// Reading a recorded flight (see ReplayFile.h): a bounded read buffer split into lines, the header,
// the start comment, and strict, locale-independent number parsing with a range check per column.
#include "platform/simconnect/ReplayFile.h"

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Turns the bytes of a recorded flight into range-checked rows, one per call.
// CReplayReader::ReadRow takes a line from NextLine, which serves both the caller's text and a
// refilled file buffer, strips its decoration, deals with comments and the header, and passes the
// rest to ParseRow, which checks the fields against kColumns. Opening and rewinding run through
// ReadToFirstRow, which reads one row early and parks it in m_first for ReadRow to hand out. A
// fault is remembered, so later calls repeat it. The two whole-flight loaders loop over ReadRow,
// and the UTC functions convert between text and milliseconds by civil-date arithmetic.
struct Column {
    const char* name;
    double minValue;
    double maxValue;
};

// The seven columns in file order; after time they follow SimVar order.
constexpr Column kColumns[] = {
    {"time_s", 0.0, std::numeric_limits<double>::max()},
    {"altitude_ft", -2000.0, 100000.0},
    {"latitude_deg", -90.0, 90.0},
    {"longitude_deg", -180.0, 180.0},
    {"heading_deg", 0.0, 360.0},
    {"ground_altitude_m", -500.0, 10000.0},
    {"ground_velocity_kt", 0.0, 2000.0},
};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
// ParseRow copies fields[i + 1] into v[i] for kSimVarCount values, so the table must hold time
// plus exactly those columns. Adding a variable without its column stops the build here.
static_assert(kColumnCount == 1 + kSimVarCount);

// Independent of the locale, and fine with negative char values, for which std::isdigit has
// undefined behaviour.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes off spaces and tabs but no other white space, so a stray CR inside a row stays in its
// field and makes the number invalid.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether text is a plain decimal number: [+-] digits [. digits] [e [+-] digits], with at least
// one digit before the exponent. This keeps out what from_chars would also take (inf, nan, hex
// digits after a 0x prefix are refused by it anyway) so that only ordinary numbers pass.
bool IsDecimalNumber(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Counts digits on both sides of the point together, so "1." and ".5" pass while "." and "e5"
    // fail.
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        // An exponent mark needs digits behind it: from_chars would read "1e" as 1 and stop at the
        // "e".
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

// Builds "NAME:LINE: why". The name is escaped here but why goes in unchanged, so input quoted in
// it has to be escaped beforehand, as Shown does.
std::string Located(const std::string& name, std::size_t line, const std::string& why)
{
    return EscapedForMessage(name) + ":" + std::to_string(line) + ": " + why;
}

// Quotes input for a message. The cut comes before the escaping, so the limit counts input bytes
// and cannot split an escape; 40 control bytes may still grow to 160 characters.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kMaxShown = 40;
    const bool bCut = text.size() > kMaxShown;
    std::string shown = "'";
    shown.append(EscapedForMessage(bCut ? text.substr(0, kMaxShown) : text));
    shown.append(bCut ? "...'" : "'");
    return shown;
}

// Parses one field of a row into value; false with why.
bool ParseField(std::string_view field, const Column& column, double& value, std::string& why)
{
    std::string_view text = TrimBlanks(field);
    if (!IsDecimalNumber(text)) {
        why = std::string(column.name) + ": " + Shown(text) + " is not a decimal number";
        return false;
    }
    // The check above guarantees that text is not empty, which front() needs, and that a digit or
    // point follows the sign, so "+-5" cannot get here and pass as -5.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;  // from_chars takes no '+'
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                     std::chars_format::general);
    // "1e999" has the right form but fits no double. It is caught before the range check because
    // from_chars leaves value untouched in that case.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value))) {
        why = std::string(column.name) + ": " + Shown(text) + " is too large or too small for a number";
        return false;
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        why = std::string(column.name) + ": " + Shown(text) + " is not a decimal number";
        return false;
    }
    // Both bounds are inclusive: a latitude of 90 passes and 90.5 does not. value is finite by
    // now, so no NaN can slip through these comparisons.
    if (value < column.minValue || value > column.maxValue) {
        why = std::string(column.name) + " " + EscapedForMessage(text) + " is outside its range";
        // A column whose maximum is the largest double has no real upper bound. A finite value can
        // then fail only at the lower bound, which is 0 for time_s, hence the different wording.
        if (column.maxValue < std::numeric_limits<double>::max()) {
            char range[64];
            std::snprintf(range, sizeof range, " %g..%g", column.minValue, column.maxValue);
            why += range;
        } else {
            why += ": it may not be negative";
        }
        return false;
    }
    return true;
}

// Splits the line at its commas and parses fields as it goes, so a bad field is reported ahead of
// a wrong count. row is written only after all checks have passed.
bool ParseRow(std::string_view line, ReplayRow& row, std::string& why)
{
    if (line.empty()) {
        why = "empty line";
        return false;
    }
    double fields[kColumnCount] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = line.find(',', start);
        std::string_view field = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Fields beyond the seventh are counted but not parsed, which keeps the write inside
        // fields and lets the message give the true number. A trailing comma adds an empty eighth
        // field and is refused by that count.
        if (count < kColumnCount && !ParseField(field, kColumns[count], fields[count], why))
            return false;
        ++count;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (count != kColumnCount) {
        why = "expected " + std::to_string(kColumnCount) + " comma-separated values, found " + std::to_string(count);
        return false;
    }
    row.timeS = fields[0];
    for (int i = 0; i < kSimVarCount; ++i)
        row.values.v[i] = fields[i + 1];
    return true;
}



// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so that a leap day falls at the end of its year; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero, so that
    // yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 gives the days before month n counted from March: 0 for March, 31 for
    // April, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself, era is 4, yoe 369, doy 306 and doe 135080, so the sum is 584388 + 135080
    // - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the dividend is 145999, giving year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Turns the March-based month back: 0..9 become March to December, 10 and 11 become January
    // and February. The next line then returns those two months to the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Reads exactly count digits at a fixed position. Signs and blanks are refused, as is a field
// running past the end of text; on failure value may hold a partial number.
bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormatUtcMs(std::int64_t utcMs)
{
    // Rounds down to whole days so that msOfDay is not negative before 1970. For -1 this gives day
    // -1 and 86399999 ms, which is 1969-12-31T23:59:59.999Z.
    std::int64_t days = utcMs >= 0 ? utcMs / 86400000 : -((-utcMs + 86399999) / 86400000);
    std::int64_t msOfDay = utcMs - days * 86400000;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    // Written digit by digit: exports spell two of these per row.
    char text[40];
    char* p = text;
    // Fills width places from the right, padding with zeros: 7 at width 3 becomes "007". It needs
    // a non-negative value and drops digits that do not fit, so the year has to be checked before
    // the first call.
    auto put = [&p](std::int64_t value, int width) {
        char* end = p + width;
        for (char* q = end; q != p;) {
            *--q = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p = end;
    };
    if (y < 0 || y > 9999)
        return std::to_string(y) + "-??";  // outside what ParseUtcMs reads; never written by us
    put(y, 4);
    *p++ = '-';
    put(m, 2);
    *p++ = '-';
    put(d, 2);
    *p++ = 'T';
    put(msOfDay / 3600000, 2);
    *p++ = ':';
    put(msOfDay / 60000 % 60, 2);
    *p++ = ':';
    put(msOfDay / 1000 % 60, 2);
    *p++ = '.';
    put(msOfDay % 1000, 3);
    *p++ = 'Z';
    // The buffer has no terminating zero, so the string is built from its two ends; p stands just
    // behind the Z, after 24 characters.
    return std::string(text, p);
}

// Matches fixed positions first, then an optional fraction, then the calendar. utcMs is written
// only on success.
bool ParseUtcMs(std::string_view text, std::int64_t& utcMs)
{
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order matters: the size test comes before the first direct index, and 20 characters, the
    // length without a fraction, cover every position up to text[19].
    if (!Digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
        !Digits(text, 17, 2, second))
        return false;
    std::size_t i = 19;
    unsigned ms = 0;
    if (text[i] == '.') {
        ++i;
        unsigned scale = 100;
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i])) {
            // scale runs 100, 10, 1 and then 0, so ".5" adds 500 and digits after the third are
            // read but add nothing: ".12345" gives 123, cut rather than rounded.
            ms += scale * static_cast<unsigned>(text[i] - '0');
            scale /= 10;
            ++i;
        }
        if (i == first)
            return false;
    }
    // Exactly one character may be left and it must be a capital Z. An offset such as "+01:00" or
    // trailing text is refused.
    if (i + 1 != text.size() || text[i] != 'Z')
        return false;
    static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes kMonthDays. The table allows 29 days in February, so
    // the leap-year test turns away the 29th in other years. A leap second, written as 60, is
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || (month == 2 && day == 29 && !bLeap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    utcMs = DaysFromCivil(year, month, day) * 86400000 + (hour * 3600 + minute * 60 + second) * 1000LL + ms;
    return true;
}

std::string EscapedForMessage(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative; without the conversion the shift
        // below would give a negative index into kHex.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else if (b == 0) {
            out += "\\0";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool CReplayReader::Open(const std::string& path, std::string& error)
{
    // A pipe gets this long to deliver its first bytes, and again its first row: the open never
    // waits for good, and a stop signal is seen soon after.
    constexpr int kPipeWaitMs = 1000;
    m_strName = path;
    m_text = {};
    m_bFromFile = true;
    std::string why;
    if (!m_file.Open(path, kPipeWaitMs, why)) {
        error = EscapedForMessage(path) + ": " + why;
        return false;
    }
    // NextLine refills only while the unfinished line is shorter than kMaxLineBytes, so that line
    // and a 65536-byte chunk fit in this space and refilling need not reallocate.
    m_buffer.reserve(2 * kMaxLineBytes + 65536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipeWaitMs);
    while (true) {
        if (ReadToFirstRow(error))
            return true;
        // An empty error means that a pipe has not delivered a row yet, so another try can help; a
        // set one is a real fault. Testing the time after the attempt ensures at least one try.
        // Header and partial line survive between tries in the reader's members.
        if (!error.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        m_file.WaitReadable(50);
    }
    if (error.empty())
        error = EscapedForMessage(path) + ": the pipe delivered no complete row within " + std::to_string(kPipeWaitMs) +
                " ms";
    m_file.Close();
    return false;
}

bool CReplayReader::OpenText(std::string_view text, const std::string& name, std::string& error)
{
    m_strName = name;
    m_bFromFile = false;
    m_text = text;
    if (ReadToFirstRow(error))
        return true;
    return false;
}

bool CReplayReader::IsPipe() const
{
    return m_bFromFile && m_file.IsPipe();
}

// The source goes back before any state is cleared. When that fails the reader is untouched and
// can read on from where it stands, which the replay endpoint relies on for pipes.
bool CReplayReader::Rewind()
{
    if (m_bFromFile && !m_file.Rewind())
        return false;
    m_buffer.clear();
    m_pos = 0;
    m_bEnd = false;
    m_lineNumber = 0;
    m_bSawHeader = false;
    m_bSawRow = false;
    m_bDone = false;
    m_bFailed = false;
    m_finalError.clear();
    m_bHaveFirst = false;
    m_bHaveStart = false;
    std::string error;
    // The first time round read this far without fault; a file changed since may not.
    if (!ReadToFirstRow(error)) {
        // Still returns true, because the source did go back. The fault is stored instead, and the
        // next ReadRow reports it as an Error.
        m_bDone = true;
        m_bFailed = true;
        m_finalError = error.empty() ? EscapedForMessage(m_strName) + ": no row after going back to the start" : error;
    }
    return true;
}

// Reads up to the first row and keeps it; false with error empty when a pipe has not delivered
// it yet (the call may be repeated), false with error set on a fault.
bool CReplayReader::ReadToFirstRow(std::string& error)
{
    error.clear();
    // Text needs no buffer: NextLine cuts lines straight out of m_text, with m_pos as an index
    // into it.
    if (m_bFromFile == false) {
        m_buffer.clear();
        m_pos = 0;
        m_bEnd = true;
    }
    ReplayRow row;
    const Next next = ReadRow(row, error);
    if (next == Next::Row) {
        // Reading ahead lets opening report a faulty beginning and makes the start time known
        // before the caller takes a row. No further line is read, so LineNumber still fits this
        // row when ReadRow hands it out.
        m_first = row;
        m_bHaveFirst = true;
        return true;
    }
    if (next == Next::Later) {
        error.clear();
        return false;
    }
    if (error.empty())
        error = EscapedForMessage(m_strName) + ": no data rows";
    return false;
}

// Gives the next line without its LF. For a file, line is a view into m_buffer and lasts until the
// next call, which may move or refill that buffer. m_lineNumber counts lines handed out, so errors
// name the one after it.
CReplayReader::LineResult CReplayReader::NextLine(std::string_view& line, std::string& error)
{
    if (!m_bFromFile) {
        // Text held by the caller: lines are views of it, no copy.
        if (m_pos >= m_text.size())
            return LineResult::End;
        const std::size_t newline = m_text.find('\n', m_pos);
        const std::size_t end = newline == std::string_view::npos ? m_text.size() : newline;
        // The limit includes the line end, so at most 4095 bytes of content pass. The file branch
        // below applies the same limit.
        if (end - m_pos >= kMaxLineBytes) {
            error = Located(m_strName, m_lineNumber + 1, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            return LineResult::Error;
        }
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = newline == std::string_view::npos ? m_text.size() : newline + 1;
        ++m_lineNumber;
        return LineResult::Line;
    }
    while (true) {
        const std::size_t newline = m_buffer.find('\n', m_pos);
        if (newline != std::string::npos && newline - m_pos < kMaxLineBytes) {
            line = std::string_view(m_buffer).substr(m_pos, newline - m_pos);
            m_pos = newline + 1;
            ++m_lineNumber;
            return LineResult::Line;
        }
        // No line end within the limit. Stopping here also keeps the buffer from growing without
        // bound on input that has no line ends.
        if (m_buffer.size() - m_pos >= kMaxLineBytes) {
            error = Located(m_strName, m_lineNumber + 1,
                            "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            return LineResult::Error;
        }
        if (m_bEnd) {
            if (m_pos >= m_buffer.size())
                return LineResult::End;
            // The last line, without its line end.
            line = std::string_view(m_buffer).substr(m_pos);
            m_pos = m_buffer.size();
            ++m_lineNumber;
            return LineResult::Line;
        }
        // Keep the unfinished line, drop what was taken, and read more behind it.
        m_buffer.erase(0, m_pos);
        m_pos = 0;
        constexpr std::size_t kChunk = 65536;
        const std::size_t had = m_buffer.size();
        m_buffer.resize(had + kChunk);
        std::size_t got = 0;
        std::string why;
        const CInputFile::Result result = m_file.Read(m_buffer.data() + had, kChunk, got, why);
        // Cut to the bytes received before the result is looked at, so half a line from a pipe
        // stays in the buffer when Later is returned and the next call continues it.
        m_buffer.resize(had + got);
        if (result == CInputFile::Result::End)
            m_bEnd = true;
        else if (result == CInputFile::Result::Later)
            return LineResult::Later;
        else if (result == CInputFile::Result::Failed) {
            error = Located(m_strName, m_lineNumber + 1, why);
            return LineResult::Error;
        }
    }
}

CReplayReader::Next CReplayReader::ReadRow(ReplayRow& row, std::string& error)
{
    // The row parked by ReadToFirstRow goes out once, ahead of the m_bDone test and of further
    // reading.
    if (m_bHaveFirst) {
        m_bHaveFirst = false;
        row = m_first;
        return Next::Row;
    }
    if (m_bDone) {
        error = m_finalError;
        return m_bFailed ? Next::Error : Next::End;
    }
    // Records a fault for good: the message is kept in m_finalError so that later calls give the
    // same answer without touching the source.
    auto fail = [&](std::string message) {
        m_bDone = true;
        m_bFailed = true;
        m_finalError = message;
        error = std::move(message);
        return Next::Error;
    };
    while (true) {
        std::string_view line;
        std::string why;
        const LineResult result = NextLine(line, why);
        if (result == LineResult::Later)
            return Next::Later;
        if (result == LineResult::Error)
            return fail(why);
        if (result == LineResult::End) {
            // The end counts as a normal End only after a header and at least one row; an empty
            // source or a bare header is a fault.
            if (!m_bSawHeader)
                return fail(EscapedForMessage(m_strName) + std::string(": no header line; expected '") + kReplayHeader + "'");
            if (!m_bSawRow)
                return fail(EscapedForMessage(m_strName) + ": no data rows after the header");
            m_bDone = true;
            m_finalError.clear();
            error.clear();
            return Next::End;
        }
        // A byte-order mark, as spreadsheet programs write, is not part of the first line.
        if (m_lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        // Removes one CR, which covers CR LF line ends and has to come before the header is
        // compared.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '#') {
            const std::string_view prefix = kStartUtcPrefix;
            // Only comments ahead of the first row can set the start time, and if there are
            // several the last one wins. With m_bIgnoreStart set, even a malformed time is passed
            // over as an ordinary comment.
            if (!m_bSawRow && !m_bIgnoreStart && line.substr(0, prefix.size()) == prefix) {
                std::int64_t utcMs = 0;
                if (!ParseUtcMs(TrimBlanks(line.substr(prefix.size())), utcMs))
                    return fail(Located(m_strName, m_lineNumber,
                                        "start_utc: " + Shown(TrimBlanks(line.substr(prefix.size()))) +
                                            " is not a UTC time like 2026-12-21T12:45:55Z"));
                m_bHaveStart = true;
                m_startUtcMs = utcMs;
            }
            continue;
        }
        if (!m_bSawHeader) {
            // Compared byte for byte: other spelling, order or added blanks are refused, since the
            // columns are then read purely by position.
            if (line != kReplayHeader)
                return fail(Located(m_strName, m_lineNumber,
                                    std::string("expected the header line '") + kReplayHeader + "'"));
            m_bSawHeader = true;
            continue;
        }
        ReplayRow parsed;
        if (!ParseRow(line, parsed, why))
            return fail(Located(m_strName, m_lineNumber, why));
        // Equal times are allowed. m_bSawRow guards the comparison because Rewind does not reset
        // m_lastTimeS, which may still hold a time from the previous pass.
        if (m_bSawRow && parsed.timeS < m_lastTimeS) {
            char times[96];
            std::snprintf(times, sizeof times, "time_s %.10g is before the previous row's %.10g", parsed.timeS,
                          m_lastTimeS);
            return fail(Located(m_strName, m_lineNumber, times));
        }
        m_bSawRow = true;
        m_lastTimeS = parsed.timeS;
        row = parsed;
        return Next::Row;
    }
}

bool ParseReplayText(std::string_view text, const std::string& name, std::vector<ReplayRow>& rows,
                     std::string& error)
{
    rows.clear();
    CReplayReader reader;
    if (!reader.OpenText(text, name, error))
        return false;
    ReplayRow row;
    CReplayReader::Next next;
    while ((next = reader.ReadRow(row, error)) == CReplayReader::Next::Row)
        rows.push_back(row);
    // An error anywhere drops the rows gathered so far: the caller gets the whole flight or none
    // of it.
    if (next != CReplayReader::Next::End) {
        rows.clear();
        return false;
    }
    return true;
}

bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>& rows, std::string& error)
{
    rows.clear();
    CReplayReader reader;
    if (!reader.Open(path, error))
        return false;
    ReplayRow row;
    CReplayReader::Next next;
    while ((next = reader.ReadRow(row, error)) == CReplayReader::Next::Row)
        rows.push_back(row);
    // ReadRow sets no message for Later, so one is supplied here. The loop does not retry, so a
    // pipe with no complete line ready makes the load fail.
    if (next == CReplayReader::Next::Later)
        error = EscapedForMessage(path) + ": the pipe stopped delivering rows";
    if (next != CReplayReader::Next::End) {
        rows.clear();
        return false;
    }
    return true;
}
