// Tests that FormatC keeps the "C" conventions under a decimal-comma locale on every platform's C
// library (glibc's uselocale, the Windows C runtime's per-thread locale), for the conversions the
// quick path leaves to the C library, and leaves the caller's locale as it was.
#include "platform/system/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Switches the whole process to a German locale while alive; Ok() is false when none exists.
class CGermanLocale {
public:
    CGermanLocale() : m_strSaved(std::setlocale(LC_ALL, nullptr))
    {
        m_bOk = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
    }
    ~CGermanLocale() { std::setlocale(LC_ALL, m_strSaved.c_str()); }
    bool Ok() const { return m_bOk; }

private:
    std::string m_strSaved;
    bool m_bOk = false;
};

struct DoubleCase {
    const char* format;
    double value;
    const char* text;
};

TEST(FormatLocale, CConventionsUnderADecimalCommaLocale)
{
    CGermanLocale german;
    if (!german.Ok())
        GTEST_SKIP() << "no German locale (de_DE.UTF-8, German_Germany.1252) is installed (Debian package locales-all)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale does not use a decimal comma, so this test shows nothing";
    const std::string numericBefore = std::setlocale(LC_NUMERIC, nullptr);

    const DoubleCase rows[] = {
        {"%.17g", 0.1, "0.10000000000000001"},  // --record's values
        {"%.17g", -122.25, "-122.25"},
        {"%e", 12345.678, "1.234568e+04"},      // two exponent digits, as C99 says
        {"%g", 1e-5, "1e-05"},
        {"%+.2f", 3.14159, "+3.14"},            // a flag the quick path leaves to the C library
        {"%10.3f|", -2.5, "    -2.500|"},
    };
    for (const DoubleCase& row : rows) {
        char text[64];
        int n = FormatC(text, sizeof text, row.format, row.value);
        EXPECT_STREQ(text, row.text) << row.format;
        EXPECT_EQ(n, static_cast<int>(std::string(row.text).size())) << row.format;
    }
    char small[4];
    EXPECT_EQ(FormatC(small, sizeof small, "%.17g", 0.1), 19) << "the whole length, as vsnprintf gives it";
    EXPECT_STREQ(small, "0.1");

    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the caller's locale is left as it was";
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), numericBefore);
}

}  // namespace
