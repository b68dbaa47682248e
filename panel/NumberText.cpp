#include "panel/NumberText.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The power of ten of the first non-zero digit of a scanned number (digits, an optional point
// and digits, an optional exponent): 2 for "123", -3 for "0.00123", 0 for "1e-0". The exponent
// saturates far beyond any double, so a number of any length gets a correct sign. Only called for
// numbers out of the double range, which have a non-zero digit.
long long PowerOfTenOfFirstDigit(const std::string& number)
{
    constexpr long long kSaturation = 1000000000LL;
    std::size_t i = 0;
    long long integerDigits = 0;
    long long firstDigit = 0;  // position in the integer part (counting from 0) or the fraction (-1 ...)
    bool bFound = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        if (!bFound && number[i] != '0') {
            bFound = true;
            firstDigit = integerDigits;
        }
        if (integerDigits < kSaturation)
            ++integerDigits;
    }
    long long power = bFound ? integerDigits - 1 - firstDigit : 0;
    if (i < number.size() && number[i] == '.') {
        long long place = 0;
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            if (place > -kSaturation)
                --place;
            if (!bFound && number[i] != '0') {
                bFound = true;
                power = place;
            }
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool bNegative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            ++i;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            if (exponent < kSaturation)
                exponent = exponent * 10 + (number[i] - '0');
        }
        if (bNegative)
            exponent = -exponent;
    }
    return power + exponent;
}

}  // namespace

double ReadDecimalLikeAtof(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* start = p;
    int digits = 0;
    while (IsDigit(*p)) {
        ++p;
        ++digits;
    }
    // A comma is read as the point: "3,7" is 3.7, not 3 with the rest cut off unseen.
    const char* point = nullptr;
    if (*p == '.' || *p == ',') {
        point = p;
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    // An exponent counts only when digits follow it ("2e" reads as 2).
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            p = q;
        }
    }
    // from_chars reads exactly the scanned decimal text, independent of the locale.
    std::string number(start, p);
    if (point != nullptr)
        number[static_cast<std::size_t>(point - start)] = '.';
    double value = 0.0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: atof gives an infinity or zero. Which one
        // depends on where the first significant digit stands, not on the exponent's sign
        // alone ("1000...0e-1" with 400 zeros is too large).
        value = PowerOfTenOfFirstDigit(number) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    (void)end;
    return negative ? -value : value;
}
