#include "results/ReportTable.hpp"

#include <algorithm>
#include <utility>

#include "common/Text.hpp"

namespace quillon {

namespace {

// Characters `from` to `to` (counted from 1) of a line, trimmed; what lies beyond the line is empty.
std::string Columns(const std::string& line, size_t from, size_t to)
{
    if (line.size() < from)
        return {};
    return TrimSpaces(line.substr(from - 1, to - from + 1));
}

// A result line as the report's columns make it: at most 86 characters, each of the columns after
// the name one word or empty, and the fail column empty or "Fail". A note, or the reason a test
// stopped, has single blanks between its words, so a column of it holds more than one word.
bool IsResultLine(const std::string& line)
{
    if (line.size() <= 54 || line.size() > kReportWidth)
        return false;
    for (const auto& [from, to] : {std::pair{46, 55}, {56, 65}, {66, 75}, {76, 82}})
        if (Columns(line, from, to).find(' ') != std::string::npos)
            return false;
    const std::string fail = Columns(line, 83, 86);
    return fail.empty() || fail == "Fail";
}

// True when `line` is the next line of a wrapped note whose line before is `before`: it begins with
// kReportContinuation and a word, and that word would not have fitted on the line before (which
// is within the width, as no line of an earlier version that wrapped nothing may be).
bool ContinuesNote(const std::string& before, const std::string& line)
{
    const size_t indent = kReportContinuation.size();
    if (!StartsWith(line, kReportContinuation) || line.size() == indent || line[indent] == ' ' ||
        before.size() > kReportWidth)
        return false;
    const size_t wordEnd = std::min(line.find(' ', indent), line.size());
    return before.size() + 1 + (wordEnd - indent) > kReportWidth;
}

bool IsColumnHeadLine(const std::string& line)
{
    return line.size() >= 50 && line.compare(45, 5, "Lower") == 0;
}

}  // namespace

std::optional<ReportTable> ReadReportTable(const std::string& report, std::string& why)
{
    const std::vector<std::string> lines = SplitLines(report);
    size_t head = 0;
    while (head < lines.size() && !IsColumnHeadLine(lines[head]))
        ++head;
    if (head == lines.size()) {
        why = "it has no column heads (no line with \"Lower\" at character 46)";
        return std::nullopt;
    }
    size_t summary = head + 3;
    while (summary < lines.size() && lines[summary].compare(0, 7, "Summary") != 0)
        ++summary;
    if (summary >= lines.size()) {
        why = "it has no summary line (no line beginning with \"Summary\" after the column heads)";
        return std::nullopt;
    }

    ReportTable table;
    for (size_t i = 0; i < head; ++i)
        table.HeadLines.push_back(TrimSpaces(lines[i]));
    for (size_t i = head + 3; i < summary; ++i) {
        const std::string& line = lines[i];
        ReportRow row;
        if (IsResultLine(line)) {
            row.Fields = {Columns(line, 1, 45),  Columns(line, 46, 55), Columns(line, 56, 65),
                          Columns(line, 66, 75), Columns(line, 76, 82), Columns(line, 83, 86)};
            row.Cut = true;
        } else if (i > head + 3 && ContinuesNote(lines[i - 1], line) && !table.Rows.back().Cut &&
                   !table.Rows.back().Fields[0].empty()) {
            // The next line of a wrapped note belongs to the note's row.
            table.Rows.back().Fields[0] += " " + TrimSpaces(line);
            continue;
        } else {
            row.Fields[0] = TrimSpaces(line);
        }
        table.Rows.push_back(std::move(row));
    }
    table.Summary = TrimSpaces(lines[summary]);
    return table;
}

}  // namespace quillon
