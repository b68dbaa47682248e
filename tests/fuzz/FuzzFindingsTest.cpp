// What fuzzing found, kept as ordinary tests so it stays fixed: each row names the input shape
// and what the code must do with it.
#include "panel/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct NumberCase {
    const char* name;
    std::string text;
    double expected;
};

class NumberTextFindingTest : public ::testing::TestWithParam<NumberCase> {};

// set_timer found that a number too large for a double was read as 0 whenever an exponent with a
// minus sign followed it, however small that exponent: the reader took the exponent's sign as
// the sign of the whole number's magnitude.
TEST_P(NumberTextFindingTest, ReadsOutOfRangeNumbersAsStrtodDoes)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(ReadDecimalLikeAtof(c.text.c_str()), c.expected);
    EXPECT_EQ(ReadDecimalLikeAtof(c.text.c_str()), std::strtod(c.text.c_str(), nullptr));
}

const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Findings, NumberTextFindingTest,
    ::testing::Values(NumberCase{"HugeWithMinusZeroExponent", "1" + std::string(400, '0') + "e-0", kInf},
                      NumberCase{"HugeWithSmallNegativeExponent", "7" + std::string(400, '7') + "e-5", kInf},
                      NumberCase{"HugeNegativeWithNegativeExponent", "-1" + std::string(320, '0') + "e-3", -kInf},
                      NumberCase{"HugeFractionPartIrrelevant", "9" + std::string(310, '9') + ".5e-1", kInf},
                      NumberCase{"TinyFromLeadingZerosAndPositiveExponent", "0." + std::string(400, '0') + "1e+5", 0.0},
                      NumberCase{"TinyFromExponent", "1e-400", 0.0},
                      NumberCase{"HugeFromExponent", "1e400", kInf},
                      NumberCase{"HugeExponentBeyondAnyInteger", "1e" + std::string(30, '9'), kInf},
                      NumberCase{"TinyExponentBeyondAnyInteger", "1e-" + std::string(30, '9'), 0.0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

}  // namespace
