/*
 * Checks the conversion of text to double and back, with expected results written out as literals.
 * Reading comes in two strengths: ParseNumber refuses a text with anything but blanks or a line
 * end around the number, while ParseLeadingNumber takes the number at the front and ignores what
 * follows. Formatting is checked for shortest, fixed, zero-padded and locale-styled output. The
 * last test switches the process-wide numeric locale, so it has to put the old one back before it
 * ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "CaseName.hpp"
#include "common/Numbers.hpp"

namespace quillon {
namespace {

struct ParseCase
{
    const char* name;
    const char* text;
    // Empty when ParseNumber must refuse the text.
    std::optional<double> value;
};
QUILLON_PRINT_CASE_AS(ParseCase, c.name)

class ParseNumberTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseNumberTest, ReadsDotDecimals)
{
    const auto& c = GetParam();
    const auto v = ParseNumber(c.text);
    // Both sides agree on having a value once this passes, so testing v alone is enough before
    // both are dereferenced.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
        EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumberTest,
    ::testing::Values(ParseCase{"decimal", "1.5", 1.5}, ParseCase{"spaces", " -12.25 ", -12.25},
                      ParseCase{"plus_zero", "+0", 0.0}, ParseCase{"scpi_infinity", "+9.9e+37", 9.9e37},
                      ParseCase{"exponent", "1e3", 1000.0}, ParseCase{"comma", "1,5", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}, ParseCase{"letters", "abc", std::nullopt},
                      ParseCase{"unit", "1.5dBm", std::nullopt}, ParseCase{"two_plus", "++1", std::nullopt},
                      ParseCase{"plus_minus", "+-1", std::nullopt}, ParseCase{"line_end", "12\r\n", 12.0}),
    testing::CaseName<ParseCase>);

TEST(ParseNumber, InvalidReadingMarkerIsANumber)
{
    // The largest double is about 1.8e308, so this text overflows; it must still yield a value,
    // not a refusal.
    const auto v = ParseNumber("9.9e+308");
    ASSERT_TRUE(v);
    EXPECT_TRUE(std::isinf(*v) || *v > 1e307);
}

// Numbers beyond a double are infinite with their sign, however they are written; numbers too small
// for one are zero.
TEST(ParseLeadingNumber, OutOfRangeKeepsItsMagnitude)
{
    const std::string zeros(400, '0');
    // The exponent and the digits count together. "1" with 400 zeros and e-800 is 1e-400, which
    // becomes zero, while 400 zeros after the point, a 1 and e500 give 1e-401 times 1e500, or
    // 1e99.
    const std::pair<std::string, double> cases[] = {
        {"1" + zeros, HUGE_VAL},
        {"1" + zeros + ",5", HUGE_VAL},
        {"-1" + zeros, -HUGE_VAL},
        {"+1" + zeros + ".5", HUGE_VAL},
        {std::string(1000000, '9'), HUGE_VAL},
        {"0.5e400", HUGE_VAL},
        {"1e400", HUGE_VAL},
        {"-1E+400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"0." + zeros + "1", 0.0},
        {"1" + zeros + "e-800", 0.0},
        {"0." + zeros + "1e500", 1e99},
    };
    for (const auto& [text, value] : cases) {
        // Cuts the trace short, as one of the texts is a million digits long.
        SCOPED_TRACE(text.substr(0, 30));
        const auto v = ParseLeadingNumber(text);
        ASSERT_TRUE(v);
        if (std::isinf(value)) {
            EXPECT_EQ(*v, value);
        } else if (value == 0.0) {
            // Exact comparison, because EXPECT_DOUBLE_EQ would also accept the tiniest nonzero
            // doubles.
            EXPECT_EQ(*v, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(*v, value);
        }
        // ParseNumber refuses a comma, so "1...0,5" is left to ParseLeadingNumber alone.
        if (text.find(',') == std::string::npos) {
            const auto whole = ParseNumber(text);
            ASSERT_TRUE(whole);
            EXPECT_EQ(std::isinf(*whole), std::isinf(value));
        }
    }
}

TEST(ParseLeadingNumber, StopsAtTheFirstNonNumber)
{
    EXPECT_EQ(ParseLeadingNumber("12.5 dBm"), 12.5);
    // The comma ends the number here and is not read as a decimal mark.
    EXPECT_EQ(ParseLeadingNumber("+0,\"No error\""), 0.0);
    EXPECT_EQ(ParseLeadingNumber("-113,\"Undefined header\""), -113.0);
    EXPECT_FALSE(ParseLeadingNumber("dBm"));
}

TEST(FormatNumber, IsShortestAndUsesDot)
{
    EXPECT_EQ(FormatNumber(0.5), "0.5");
    EXPECT_EQ(FormatNumber(1900), "1900");
    EXPECT_EQ(FormatNumber(-3.25), "-3.25");
    EXPECT_EQ(FormatNumber(935.2), "935.2");
}

TEST(FormatFixed, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(FormatFixed(12.345, 2), "12.35");
    // The double nearest to 2.675 lies just below it, so rounding its exact binary value would
    // give 2.67. The expected 2.68 rounds the decimal digits as written.
    EXPECT_EQ(FormatFixed(2.675, 2), "2.68");
    EXPECT_EQ(FormatFixed(-2.5, 0), "-3");
    // A negative value that rounds to zero loses its minus sign.
    EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
    EXPECT_EQ(FormatFixed(1, 3), "1.000");
}

TEST(Num3, PadsToThreeDigits)
{
    EXPECT_EQ(Num3(0), "000");
    EXPECT_EQ(Num3(7), "007");
    EXPECT_EQ(Num3(42), "042");
    EXPECT_EQ(Num3(999), "999");
    // Three digits are a minimum width, so a longer number is not cut.
    EXPECT_EQ(Num3(1000), "1000");
}

TEST(FormatForUser, FollowsTheGivenLocale)
{
    // The decimal mark comes first and the grouping mark second.
    const NumberLocale dot{'.', ',', true};
    const NumberLocale comma{',', '.', true};
    EXPECT_EQ(FormatForUser(1234567.891, 2, dot, true), "1,234,567.89");
    EXPECT_EQ(FormatForUser(1234567.891, 2, comma, true), "1.234.567,89");
    EXPECT_EQ(FormatForUser(-0.5, 1, comma), "-0,5");
    EXPECT_EQ(FormatForUser(999, 0, comma, true), "999");
    EXPECT_EQ(FormatForUser(-1000, 0, dot, true), "-1,000");
}

// Files use "." whatever the process locale says; a German process must not change that.
TEST(Numbers, IgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE") == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(ParseNumber("1.25"), 1.25);
    EXPECT_FALSE(ParseNumber("1,25"));
    EXPECT_EQ(FormatNumber(1.25), "1.25");
    EXPECT_EQ(FormatFixed(1.25, 1), "1.3");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace quillon
