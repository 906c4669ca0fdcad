#pragma once
// The query parameters of the dashboard's pages: days, periods and counts as a person types them
// in the address bar. A value that is not one is refused with a message that names it (the server
// answers 400 with it), never taken as something else.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "serve/Dashboard.hpp"

namespace quillon::serve {

using Params = std::multimap<std::string, std::string>;

// A parameter that cannot be used: what the page says.
struct BadParameter
{
    std::string Message;
};

// A day YYYY-MM-DD that exists in the calendar (1970 to 9999).
struct Day
{
    int Year = 0, Month = 0, DayOfMonth = 0;
};
std::optional<Day> ParseDay(const std::string& text);
std::string DayText(const Day& d);
// The server's local day that holds the time `ms` (milliseconds since 1970).
Day LocalDay(int64_t ms);
// The start of a local day as the database's UTC text (2027-01-02T23:00:00.000Z for 3 January in
// Central Europe).
std::string LocalDayStartUtc(const Day& d);
Day NextDay(const Day& d);
Day DaysBefore(const Day& d, int days);

// The period of `from` and `to` (days, both included). Without them it is the local day of `nowMs`
// for `from` and `to` alike, or the `defaultDays` days up to it. Sets `bad` when a value is not a
// day or `to` is before `from`.
Period ReadPeriod(const Params& params, int64_t nowMs, int defaultDays, std::optional<BadParameter>& bad);

// A whole number from `min` to `max`; `fallback` when the parameter is not given.
int ReadCount(const Params& params, const std::string& name, int fallback, int min, int max,
              std::optional<BadParameter>& bad);

// A text parameter (empty when not given); the first one when it is given several times.
std::string ReadText(const Params& params, const std::string& name);

// A SHA-256 written as 64 hexadecimal digits, returned in lower case, or empty when not given;
// anything else is refused.
std::string ReadSha256(const Params& params, const std::string& name, std::optional<BadParameter>& bad);

// One of the names a column holds (kind, result), or empty; anything else is refused.
std::string ReadChoice(const Params& params, const std::string& name, const char* const* choices, size_t count,
                       std::optional<BadParameter>& bad);

}  // namespace quillon::serve
