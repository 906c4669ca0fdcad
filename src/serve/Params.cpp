/*
 * Turns query parameters into checked values and does the calendar arithmetic they need. The Read
 * functions fetch their text through First, where a missing parameter and an empty one look the
 * same, and return a fallback or empty text when a value is refused. They share the caller's
 * `bad`, which keeps the first message: a later error does not replace it. The caller therefore
 * has to look at `bad` before using the results.
 */
#include "serve/Params.hpp"

#include <cstdio>
#include <ctime>

#include "common/Numbers.hpp"

namespace quillon::serve {

namespace {

bool Leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table; ParseDay checks the month before it calls this.
int DaysIn(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : days[m - 1];
}

// Does not check the length, so the caller makes sure that at + n is within the text.
bool Digits(const std::string& s, size_t at, size_t n)
{
    for (size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::string First(const Params& params, const std::string& name)
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::optional<Day> ParseDay(const std::string& t)
{
    // The length is tested first, so the fixed positions after it exist. Requiring digits also
    // keeps std::stoi from throwing.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !Digits(t, 0, 4) || !Digits(t, 5, 2) || !Digits(t, 8, 2))
        return std::nullopt;
    Day d{std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2))};
    // 2027-02-29 is refused because DaysIn gives 28 for that year, while 2028-02-29 passes.
    if (d.Year < 1970 || d.Month < 1 || d.Month > 12 || d.DayOfMonth < 1 || d.DayOfMonth > DaysIn(d.Year, d.Month))
        return std::nullopt;
    return d;
}

// The zero padding makes text order equal to day order for four-digit years, which ReadPeriod
// relies on.
std::string DayText(const Day& d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.DayOfMonth);
    return text;
}

Day LocalDay(int64_t ms)
{
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string LocalDayStartUtc(const Day& d)
{
    std::tm tm{};
    tm.tm_year = d.Year - 1900;
    tm.tm_mon = d.Month - 1;
    tm.tm_mday = d.DayOfMonth;
    // Lets mktime work out whether summer time applies on that date; a fixed 0 would put the start
    // an hour off in summer.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

Day NextDay(const Day& d)
{
    if (d.DayOfMonth < DaysIn(d.Year, d.Month))
        return {d.Year, d.Month, d.DayOfMonth + 1};
    if (d.Month < 12)
        return {d.Year, d.Month + 1, 1};
    return {d.Year + 1, 1, 1};
}

Day DaysBefore(const Day& d, int days)
{
    Day r = d;
    for (int i = 0; i < days; ++i) {
        if (r.DayOfMonth > 1) {
            --r.DayOfMonth;
        } else if (r.Month > 1) {
            --r.Month;
            r.DayOfMonth = DaysIn(r.Year, r.Month);
        } else if (r.Year > 1970) {
            // At 1 January 1970 no branch applies and the day stays put, so the result never falls
            // below the earliest day ParseDay accepts.
            --r.Year;
            r.Month = 12;
            r.DayOfMonth = 31;
        }
    }
    return r;
}

Period ReadPeriod(const Params& params, int64_t nowMs, int defaultDays, std::optional<BadParameter>& bad)
{
    const Day today = LocalDay(nowMs);
    const auto read = [&](const char* name, const Day& fallback) -> Day {
        const std::string text = First(params, name);
        if (text.empty())
            return fallback;
        if (const auto d = ParseDay(text))
            return *d;
        if (!bad)
            bad = BadParameter{std::string("The parameter ") + name + " is not a day written YYYY-MM-DD: \"" + text +
                               "\"."};
        return fallback;
    };
    // `to` is read first because the default for `from` counts back from it. Both days are
    // included, hence the minus 1: 7 days up to 2027-01-10 start on 2027-01-04.
    const Day to = read("to", today);
    const Day from = read(
        "from", First(params, "to").empty() ? DaysBefore(today, defaultDays - 1) : DaysBefore(to, defaultDays - 1));
    // The last value is the start of the day after `to`, so all of `to` lies before it, even when
    // a clock change makes that day 23 or 25 hours long.
    Period p{DayText(from), DayText(to), LocalDayStartUtc(from), LocalDayStartUtc(NextDay(to))};
    if (!bad && p.ToDate < p.FromDate)
        bad = BadParameter{"The period ends (to=" + p.ToDate + ") before it starts (from=" + p.FromDate + ")."};
    return p;
}

int ReadCount(const Params& params, const std::string& name, int fallback, int min, int max,
              std::optional<BadParameter>& bad)
{
    const std::string text = First(params, name);
    if (text.empty())
        return fallback;
    // Nine digits fit both long long and int, so neither stoll nor the final cast can overflow. A
    // sign or a space is not a digit, so "-5" and " 5" are refused.
    bool digits = text.size() <= 9;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    const long long n = digits ? std::stoll(text) : -1;
    if (!digits || n < min || n > max) {
        if (!bad)
            bad = BadParameter{"The parameter " + name + " is not a whole number from " + std::to_string(min) + " to " +
                               std::to_string(max) + ": \"" + text + "\"."};
        return fallback;
    }
    return static_cast<int>(n);
}

std::string ReadText(const Params& params, const std::string& name)
{
    return First(params, name);
}

std::string ReadSha256(const Params& params, const std::string& name, std::optional<BadParameter>& bad)
{
    std::string text = First(params, name);
    if (text.empty())
        return text;
    bool hex = text.size() == 64;
    for (char& c : text) {
        // Lower-cased in place, so both spellings of a hash give the same text. The error message
        // fetches the parameter again to quote it as typed.
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    if (hex)
        return text;
    if (!bad)
        bad = BadParameter{"The parameter " + name + " is not a SHA-256 of 64 hexadecimal digits: \"" +
                           First(params, name) + "\"."};
    return {};
}

std::string ReadChoice(const Params& params, const std::string& name, const char* const* choices, size_t count,
                       std::optional<BadParameter>& bad)
{
    const std::string text = First(params, name);
    if (text.empty())
        return text;
    std::string names;
    for (size_t i = 0; i < count; ++i) {
        if (text == choices[i])
            return text;
        // Collects the allowed names for the message; the list is complete only when nothing
        // matched, which is the one case that uses it.
        names += (i > 0 ? ", " : "") + std::string(choices[i]);
    }
    if (!bad)
        bad = BadParameter{"The parameter " + name + " is not one of " + names + ": \"" + text + "\"."};
    return {};
}

}  // namespace quillon::serve
