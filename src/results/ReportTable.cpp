/*
 * Finds a report's column heads by their fixed position, looks for the summary line below them,
 * and cuts what lies between into rows. Both landmarks are located before the table is built, so a
 * caller gets either a whole table or a reason in `why`. The column bounds repeat the widths
 * FormatResultLine pads to, so the two must change together.
 */
#include "results/ReportTable.hpp"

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
    // Skips both head lines and the rule. In a report that ends early this can pass lines.size(),
    // hence the >= test after the loop.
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
        // A line of 60 characters is still cut: its third field takes characters 56 to 60, and the
        // fields from 66 on come back empty.
        if (line.size() > 54) {
            row.Fields = {Columns(line, 1, 45),  Columns(line, 46, 55), Columns(line, 56, 65),
                          Columns(line, 66, 75), Columns(line, 76, 82), Columns(line, 83, 86)};
            row.Cut = true;
        } else {
            row.Fields[0] = TrimSpaces(line);
        }
        table.Rows.push_back(std::move(row));
    }
    table.Summary = TrimSpaces(lines[summary]);
    return table;
}

}  // namespace quillon
