#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "Unwrapped.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

struct KeyValueCase
{
    const char* name;
    const char* line;
    const char* key;
    const char* value;
};
QUILLON_PRINT_CASE_AS(KeyValueCase, c.name)

class KeyValueTest : public ::testing::TestWithParam<KeyValueCase>
{
};

// Key and value are taken from the same line by separate calls, so each must find the same "=":
// "a=b=c" gives "a" and "b=c".
TEST_P(KeyValueTest, SplitsAtFirstEquals)
{
    const auto& c = GetParam();
    EXPECT_EQ(KeyOf(c.line), c.key);
    EXPECT_EQ(ValueOf(c.line), c.value);
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyValueTest,
                         ::testing::Values(KeyValueCase{"plain", "Band=GSM 900", "Band", "GSM 900"},
                                           KeyValueCase{"spaces_around", "  Band  =  GSM 900  ", "Band", "GSM 900"},
                                           KeyValueCase{"second_equals_in_the_value", "a=b=c", "a", "b=c"},
                                           // Without "=", the key is the line untouched and the value the line trimmed.
                                           KeyValueCase{"no_equals", "  @End  ", "  @End  ", "@End"},
                                           // Only spaces are trimmed; tabs stay.
                                           KeyValueCase{"tabs_stay", "\tKey\t=\tValue\t", "\tKey\t", "\tValue\t"},
                                           KeyValueCase{"equals_only", "=", "", ""},
                                           KeyValueCase{"empty_line", "", "", ""},
                                           KeyValueCase{"empty_value", "Key=", "Key", ""}),
                         testing::CaseName<KeyValueCase>);

TEST(SplitLines, EndsLinesAtCrLfAndBareLf)
{
    using V = std::vector<std::string>;
    // No text means no lines, while a lone line end below means one empty line. A line end closes
    // a line and does not open another, so "a\r\nb" and "a\r\nb\r\n" split alike.
    EXPECT_EQ(SplitLines(""), V{});
    EXPECT_EQ(SplitLines("a\r\nb"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines("a\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (V{"a", ""}));
    // A bare CR is part of the line's text.
    EXPECT_EQ(SplitLines("a\rb\r\n"), (V{"a\rb"}));
    EXPECT_EQ(SplitLines("\r\n"), (V{""}));
}

TEST(SplitAt, KeepsEveryPieceBetweenSeparators)
{
    using V = std::vector<std::string>;
    // Unlike SplitLines, an empty text gives one empty piece: there is one piece more than there
    // are separators, so ",a," gives three.
    EXPECT_EQ(SplitAt("", ','), V{""});
    EXPECT_EQ(SplitAt("a", ','), V{"a"});
    EXPECT_EQ(SplitAt("a,,b", ','), (V{"a", "", "b"}));
    EXPECT_EQ(SplitAt(",a,", ','), (V{"", "a", ""}));
    EXPECT_EQ(SplitAt("-1.5,2", ','), (V{"-1.5", "2"}));
}

TEST(SplitLines, JoinIsItsInverseForCrLfFiles)
{
    // Each sample is empty or ends in CR LF. Other texts would not come back unchanged, since
    // splitting drops the kind of line end and whether the last line had one.
    for (const std::string text : {"", "x\r\n", "@End\r\n\r\n", "a\r\n\r\nb\r\n"})
        EXPECT_EQ(JoinLinesCrLf(SplitLines(text)), text);
}

TEST(Cp1252, RoundTripsThroughUtf8)
{
    const std::string all = [] {
        std::string s;
        // The counter is an int because an eight-bit one would wrap before reaching 256. Zero is
        // left out.
        for (int c = 1; c < 256; ++c)
            s += static_cast<char>(c);
        return s;
    }();
    // This includes the five bytes to which Windows-1252 assigns no character, such as 0x81; they
    // must survive the round trip too.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(Cp1252ToUtf8("\xB0"), "\xC2\xB0");      // degree sign
    // The three UTF-8 bytes form one character and so give one "?", not three.
    EXPECT_EQ(Utf8ToCp1252("\xE2\x88\x9E"), "?");     // infinity has no single-byte form
}

// Text from outside shown with every control character escaped, and nothing else touched.
TEST(EscapeControls, WritesEachControlCharacterAsAnEscape)
{
    struct Case
    {
        std::string text;
        std::string escaped;
        std::string keepingLines;
    };
    const Case cases[] = {
        {"plain -20.5 dBm", "plain -20.5 dBm", "plain -20.5 dBm"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
        {"a\r\nb", "a\\r\\nb", "a\\r\nb"},
        {std::string("x\0y", 3), "x\\0y", "x\\0y"},
        {"tab\there", "tab\\there", "tab\there"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        // The undefined bytes of Windows-1252 stand for C1 controls (0x9D: the terminal's OSC).
        {"\x9d\x81\x8d\x8f\x90", "\\x9d\\x81\\x8d\\x8f\\x90", "\\x9d\\x81\\x8d\\x8f\\x90"},
        // Letters above 127, the euro sign and a backslash stay.
        {"Pr\xfc"
         "fung \xb5 \x80 C:\\x",
         "Pr\xfc"
         "fung \xb5 \x80 C:\\x",
         "Pr\xfc"
         "fung \xb5 \x80 C:\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(EscapeControls(c.text, true), c.keepingLines) << c.escaped;
    }
}

// UTF-8 from outside becomes Windows-1252 exactly, or is refused naming the character or byte.
TEST(Utf8ToCp1252Exact, TakesWhatWindows1252HoldsAndNamesWhatItDoesNot)
{
    struct Case
    {
        std::string utf8;
        bool taken;
        std::string result;  // the Windows-1252 text, or what was refused
    };
    const Case cases[] = {
        {"Pr\xc3\xbc"
         "fung \xc2\xb5 \xe2\x82\xac",
         true,
         "Pr\xfc"
         "fung \xb5 \x80"},
        {"\xe2\x80\x9c\xc5\x93\xe2\x84\xa2", true, "\x93\x9c\x99"},  // quotes, oe ligature, trade mark
        {"", true, ""},
        {"\xc2\x9d", true, "\x9d"},  // an undefined byte, as Cp1252ToUtf8 gives it
        {"ok \xe2\x9c\x93", false, "\"\xe2\x9c\x93\" (U+2713)"},
        {"\xf0\x9f\x98\x80", false, "\"\xf0\x9f\x98\x80\" (U+1F600)"},
        {"\xfc", false, "the byte 0xFC, which is not UTF-8"},
        {"\xc3", false, "the byte 0xC3, which is not UTF-8"},          // cut short
        {"\xc0\xaf", false, "the byte 0xC0, which is not UTF-8"},      // overlong "/"
        {"\xed\xa0\x80", false, "the byte 0xED, which is not UTF-8"},  // a surrogate
        {"\xe2\x28\xa1", false, "the byte 0xE2, which is not UTF-8"},  // a broken sequence
    };
    for (const Case& c : cases) {
        std::string out, refused;
        EXPECT_EQ(Utf8ToCp1252Exact(c.utf8, out, refused), c.taken) << c.result;
        EXPECT_EQ(c.taken ? out : refused, c.result);
        if (c.taken) {
            EXPECT_EQ(Cp1252ToUtf8(out), c.utf8);
        }
    }
}

TEST(Text, CaseAndReplace)
{
    EXPECT_TRUE(EqualsNoCase("Data", "dATA"));
    EXPECT_FALSE(EqualsNoCase("Data", "Dat"));
    EXPECT_EQ(ReplaceAll("12/22/2026", "/", "_"), "12_22_2026");
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // last "a" stays.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ToLowerAscii("*RST"), "*rst");
}

struct WrapCase
{
    const char* name;
    std::string text;
    std::string wrapped;
    bool readsBack = true;  // false where a word was cut or blanks ran together at a break
};
QUILLON_PRINT_CASE_AS(WrapCase, c.name)

class WrapReportTextTest : public ::testing::TestWithParam<WrapCase>
{
};

// Words of the given lengths, one blank between them.
std::string Words(std::initializer_list<size_t> lengths, char letter = 'w')
{
    std::string text;
    for (const size_t n : lengths) {
        text += (text.empty() ? "" : " ") + std::string(n, letter);
        ++letter;
    }
    return text;
}

TEST_P(WrapReportTextTest, KeepsEveryLineWithinTheReportWidth)
{
    const auto& c = GetParam();
    const std::string wrapped = WrapReportText(c.text);
    EXPECT_EQ(wrapped, c.wrapped);
    for (const std::string& line : SplitLines(wrapped))
        EXPECT_LE(line.size(), kReportWidth) << line;
    // Reading the lines back gives the text again.
    if (c.readsBack) {
        EXPECT_EQ(testing::Unwrapped(wrapped), c.text + "\r\n");
    }
}

const std::string k86 = Words({40, 45});  // 86 characters
const std::string k87 = Words({40, 46});

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapReportTextTest,
    ::testing::Values(
        WrapCase{"empty", "", "\r\n"}, WrapCase{"short", "The test was stopped.", "The test was stopped.\r\n"},
        // A line that fits is kept as it is, trailing blanks too, so reports that fit do not change.
        WrapCase{"exactly the width", k86, k86 + "\r\n"},
        WrapCase{"fits with a trailing blank", Words({40, 44}) + " ", Words({40, 44}) + " \r\n"},
        WrapCase{"one over the width", k87, std::string(40, 'w') + "\r\n  " + std::string(46, 'x') + "\r\n"},
        // The break is at the last blank within the width, not the first.
        WrapCase{"last blank that fits", Words({10, 10, 10, 10, 10, 10, 10, 10, 10}),
                 Words({10, 10, 10, 10, 10, 10, 10}) + "\r\n  " + std::string(10, '~') + " " + std::string(10, '\x7f') +
                     "\r\n"},
        // Continuation lines are two narrower: 84 characters after their indent.
        WrapCase{
            "continuation lines keep the indent within the width", Words({86, 84, 85}, 'a'),
            std::string(86, 'a') + "\r\n  " + std::string(84, 'b') + "\r\n  " + std::string(84, 'c') + "\r\n  c\r\n",
            false},
        WrapCase{"a word longer than the width is cut", std::string(200, 'w'),
                 std::string(86, 'w') + "\r\n  " + std::string(84, 'w') + "\r\n  " + std::string(30, 'w') + "\r\n",
                 false},
        WrapCase{"blanks at the break are dropped", std::string(80, 'a') + "      " + std::string(10, 'b'),
                 std::string(80, 'a') + "\r\n  " + std::string(10, 'b') + "\r\n", false},
        WrapCase{"leading blanks longer than the width", std::string(90, ' ') + "x",
                 std::string(86, ' ') + "\r\n  x\r\n", false},
        // A line break inside the text starts a line of its own, without the indent.
        WrapCase{"line break inside", "First.\r\nSecond.\nThird.", "First.\r\nSecond.\r\nThird.\r\n", false},
        WrapCase{"long line before a break", k87 + "\r\nNext.",
                 std::string(40, 'w') + "\r\n  " + std::string(46, 'x') + "\r\nNext.\r\n"}),
    testing::CaseName<WrapCase>);

}  // namespace
}  // namespace quillon
