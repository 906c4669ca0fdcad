#pragma once
// Numbers in files, scripts and instrument replies always use "." and never follow the process
// locale; numbers shown to the user follow the user's locale, given explicitly.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Parses a whole text (spaces around it allowed) as a decimal number with "." as the point;
// accepts a leading "+" and exponents ("9.9e+308"). Empty, partial or malformed text gives nullopt.
std::optional<double> ParseNumber(std::string_view text);
std::optional<long long> ParseInteger(std::string_view text);

// Like ParseNumber, but reads the longest leading number and ignores what follows ("12.5 dBm" -> 12.5).
// Gives nullopt when the text does not begin (after spaces) with a number.
std::optional<double> ParseLeadingNumber(std::string_view text);

// Shortest text that reads back to the same double, with "." ("0.5", "1900", "-3.25", "1e+300").
std::string FormatNumber(double value);
// Fixed number of decimals with ".", rounded half away from zero ("12.35" for 12.345 and 2).
std::string FormatFixed(double value, int decimals);

// Three-digit numbering: 7 -> "007", 123 -> "123"; numbers above 999 keep all their digits.
std::string Num3(long long n);

// The user's number conventions.
struct NumberLocale
{
    char decimalSeparator = '.';
    char groupSeparator = ',';  // 0 for none
    bool minusBefore = true;    // "-1.5" rather than "1.5-"
};

// A number shown to the user: fixed decimals with the locale's separators, grouped when asked.
std::string FormatForUser(double value, int decimals, const NumberLocale& locale, bool grouped = false);

}  // namespace quillon
