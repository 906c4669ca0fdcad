// Dates as the user types them into the results date prompt, in the prompt's MM/DD/YYYY and in the
// system's short date form of several locales, and the folder names they lead to.
#include "results/DateFolder.hpp"

#include <gtest/gtest.h>

#include "FakePlatform.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

// Settings for the platform double. In the order text, y is a year that may have two digits, Y one
// of four, and Mon a month's short name, as in "22 Dec 2026".
struct Locale
{
    const char* order;
    char separator;
};

struct TypedCase
{
    Locale locale;
    const char* text;
    int year, month, day;  // 0: no date
};

// Turns a date or its absence into text, so that one comparison covers both and a failure prints
// readably. Numbers are not padded: 5 January 2026 gives 2026-1-5.
std::string Ymd(const std::optional<LocalTime>& d)
{
    if (!d)
        return "no date";
    return std::to_string(d->year) + "-" + std::to_string(d->month) + "-" + std::to_string(d->day);
}

// Each text is tried in the prompt's month-first form and in the locale's short form. "12/22/26"
// therefore fails under MDY but reads as 2026 under MDy, and "12/22/2026" reads even where the
// system writes days first with dots.
TEST(DateFolderTest, TypedDatesAreReadInThePromptsFormAndInTheSystemsShortDate)
{
    const Locale us{"MDY", '/'}, usShort{"MDy", '/'}, german{"DMY", '.'}, british{"DMY", '/'}, iso{"YMD", '-'},
        named{"DMonY", ' '};
    const TypedCase cases[] = {
        {us, "12/22/2026", 2026, 12, 22},
        {us, "1/5/2026", 2026, 1, 5},
        {us, "  01/05/2026 ", 2026, 1, 5},
        {us, "2/29/2028", 2028, 2, 29},
        {us, "2/29/2026", 0, 0, 0},
        {us, "13/01/2026", 0, 0, 0},
        {us, "12/22/26", 0, 0, 0},
        {us, "12/22/2026/", 0, 0, 0},
        {us, "12/22/02026", 0, 0, 0},
        {us, "", 0, 0, 0},
        {us, "today", 0, 0, 0},
        {usShort, "12/22/26", 2026, 12, 22},
        {usShort, "12/22/2026", 2026, 12, 22},
        {german, "12/22/2026", 2026, 12, 22},
        {german, "22.12.2026", 2026, 12, 22},
        {german, "1.2.2026", 2026, 2, 1},
        {german, "22.12.26", 0, 0, 0},
        {german, "31.04.2026", 0, 0, 0},
        {german, "22-12-2026", 0, 0, 0},
        // Both forms use "/" here: what the prompt asks for wins, the other is read where it alone fits.
        {british, "11/12/2026", 2026, 11, 12},
        {british, "22/12/2026", 2026, 12, 22},
        {iso, "2026-12-22", 2026, 12, 22},
        {iso, "2026-2-30", 0, 0, 0},
        {named, "22 Dec 2026", 2026, 12, 22},
        {named, "22 dec 2026", 2026, 12, 22},
        {named, "22   Dec 2026", 2026, 12, 22},
        {named, "1 Feb 2026", 2026, 2, 1},
        {named, "22 Dez 2026", 0, 0, 0},
        {named, "Dec 22 2026", 0, 0, 0},
        {named, "22 Dec", 0, 0, 0},
        {named, "12/22/2026", 2026, 12, 22},
        {named, "..\\..", 0, 0, 0},
        {named, "12_22_2026", 0, 0, 0},
    };
    for (const TypedCase& c : cases) {
        FakePlatform platform;
        platform.dateOrder = c.locale.order;
        platform.dateSeparator = c.locale.separator;
        const std::string want = c.year == 0 ? "no date" : Ymd(LocalTime{c.year, c.month, c.day});
        EXPECT_EQ(Ymd(ParseTypedDate(platform, c.text)), want) << c.locale.order << " \"" << c.text << "\"";
    }
}

// Goes through 31 days of each month in five locales, formatting and reading back. An impossible
// date such as 30 February must be refused, not carried over into March.
TEST(DateFolderTest, EveryShortDateReadsBackAsItsDate)
{
    const Locale locales[] = {{"MDY", '/'}, {"MDy", '/'}, {"DMY", '.'}, {"YMD", '-'}, {"DMonY", ' '}};
    for (const Locale& locale : locales) {
        FakePlatform platform;
        platform.dateOrder = locale.order;
        platform.dateSeparator = locale.separator;
        // 2000 and 2028 are leap years and 2026 is not. Because 2000 is one too, the plain
        // division by 4 below is enough; adding a year such as 2100 would need the century rule.
        for (const int year : {2000, 2026, 2028}) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= 31; ++day) {
                    const LocalTime date{year, month, day};
                    const std::string shown = platform.ShortDate(date);
                    const auto read = ParseShortDate(platform, shown);
                    // Days past a month's end are formatted anyway by the double; they must not read.
                    const bool real =
                        day <= (month == 2 ? (year % 4 == 0 ? 29 : 28)
                                           : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31));
                    EXPECT_EQ(Ymd(read), real ? Ymd(date) : "no date") << locale.order << " " << shown;
                    if (real) {
                        // The prompt's own form does not depend on the locale, so it has to
                        // survive the same round trip under each of them.
                        EXPECT_EQ(Ymd(ParseMonthDayYear(MonthDayYear(date))), Ymd(date));
                    }
                }
            }
        }
    }
}

// Just the slash is replaced, since it cannot stand in a folder name; blanks and dots from other
// locales are kept. MonthDayYear ignores the locale, which is why the last line still gives the
// month first.
TEST(DateFolderTest, TheFolderIsTheShortDateWithUnderscoresForSlashes)
{
    FakePlatform platform;
    EXPECT_EQ(DateFolderName(platform, {2026, 12, 22}), "12_22_2026");
    platform.dateOrder = "DMonY";
    EXPECT_EQ(DateFolderName(platform, {2026, 12, 22}), "22 Dec 2026");
    platform.dateOrder = "DMY";
    platform.dateSeparator = '.';
    EXPECT_EQ(DateFolderName(platform, {2026, 1, 5}), "05.01.2026");
    EXPECT_EQ(MonthDayYear({2026, 1, 5}), "01/05/2026");
}

// A typed or configured name becomes part of a path, so it must not lead out of its parent folder.
// Separators of both kinds, control characters and two dots in a row are refused, even inside a
// name as in "12..22"; single dots pass, also at the end.
TEST(DateFolderTest, OnlyAPlainNameCanBeADateFolder)
{
    const std::pair<const char*, bool> cases[] = {
        {"12_22_2026", true}, {"22 Dec 2026", true},  {"26. 12. 22.", true}, {"22.12.2026", true}, {"", false},
        {".", false},         {"..", false},          {"..\\..", false},     {"a/b", false},       {"a\\b", false},
        {"12..22", false},    {"12_22\t2026", false}, {"12_22\x7f", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(IsPlainFolderName(name), plain) << name;
}

}  // namespace
}  // namespace quillon
