#pragma once
// A report as one line per text the program added: the lines of a wrapped note (a line break, then
// the continuation's indent and a word) joined by one blank, so a test can look for a whole reason.
#include <string>
#include <string_view>
#include <vector>

#include "common/Text.hpp"

namespace quillon::testing {

inline std::string Unwrapped(std::string_view report)
{
    const std::string indent(kReportContinuation);
    std::string joined;
    joined.reserve(report.size());
    for (size_t i = 0; i < report.size();) {
        const bool crlf = report.compare(i, 2, "\r\n") == 0;
        const size_t after = i + (crlf ? 2 : 1);
        if ((crlf || report[i] == '\n') && report.compare(after, indent.size(), indent) == 0 &&
            after + indent.size() < report.size() && report[after + indent.size()] != ' ' &&
            report[after + indent.size()] != '\r' && report[after + indent.size()] != '\n') {
            joined += ' ';
            i = after + indent.size();
        } else {
            joined += report[i];
            ++i;
        }
    }
    return joined;
}

// The lines of a report wider than its 86 columns, but for the summary line, which may be.
inline std::vector<std::string> LinesPastTheWidth(std::string_view report)
{
    std::vector<std::string> wide;
    for (const std::string& line : SplitLines(report))
        if (line.size() > kReportWidth && !StartsWith(line, "Summary: "))
            wide.push_back(line);
    return wide;
}

}  // namespace quillon::testing
