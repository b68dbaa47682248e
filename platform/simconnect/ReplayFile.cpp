// Reading a recorded flight (see ReplayFile.h): line splitting, the header, and strict,
// locale-independent number parsing with a range check per column.
#include "platform/simconnect/ReplayFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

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
static_assert(kColumnCount == 1 + kSimVarCount);

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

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
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

std::string Located(const std::string& name, std::size_t line, const std::string& why)
{
    return name + ":" + std::to_string(line) + ": " + why;
}

std::string Shown(std::string_view text)
{
    constexpr std::size_t kMaxShown = 40;
    const bool bCut = text.size() > kMaxShown;
    std::string shown = "'";
    shown.append(bCut ? text.substr(0, kMaxShown) : text);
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
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;  // from_chars takes no '+'
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value))) {
        why = std::string(column.name) + ": " + Shown(text) + " is too large or too small for a number";
        return false;
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        why = std::string(column.name) + ": " + Shown(text) + " is not a decimal number";
        return false;
    }
    if (value < column.minValue || value > column.maxValue) {
        why = std::string(column.name) + " " + std::string(text) + " is outside its range";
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

}  // namespace

bool ParseReplayText(std::string_view text, const std::string& name, std::vector<ReplayRow>& rows,
                     std::string& error)
{
    rows.clear();
    // A byte-order mark, as spreadsheet programs write, is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    bool sawHeader = false;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::string_view line = text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        pos = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '#')
            continue;

        if (!sawHeader) {
            if (line != kReplayHeader) {
                error = Located(name, lineNumber, std::string("expected the header line '") + kReplayHeader + "'");
                return false;
            }
            sawHeader = true;
            continue;
        }
        ReplayRow row;
        std::string why;
        if (!ParseRow(line, row, why)) {
            rows.clear();
            error = Located(name, lineNumber, why);
            return false;
        }
        if (!rows.empty() && row.timeS < rows.back().timeS) {
            char times[96];
            std::snprintf(times, sizeof times, "time_s %.10g is before the previous row's %.10g", row.timeS,
                          rows.back().timeS);
            rows.clear();
            error = Located(name, lineNumber, times);
            return false;
        }
        rows.push_back(row);
    }
    if (!sawHeader) {
        error = name + std::string(": no header line; expected '") + kReplayHeader + "'";
        return false;
    }
    if (rows.empty()) {
        error = name + ": no data rows after the header";
        return false;
    }
    return true;
}

bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>& rows, std::string& error)
{
    rows.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot open the file (" + std::strerror(errno) + ")";
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        error = path + ": cannot read the file";
        return false;
    }
    return ParseReplayText(text, path, rows, error);
}
