#pragma once
// A saved report cut the way its CSV form shows it: the lines above the column heads, the rows
// between the heads and the first summary line (six fields cut from the fixed columns of a result
// line, or one field for any other line, the lines of a wrapped note joined into one), and that
// summary line. The CSV conversion and the import of saved
// reports into the results store both read reports through this.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

struct ReportRow
{
    // Name, lower limit, actual, upper limit, unit, fail mark, each trimmed, for a result line: more
    // than 54 characters and at most 86, one word or none in each column after the name, "Fail" or
    // nothing in the fail column. For any other line (a heading, a note, why a test stopped), only
    // the first field: the trimmed line, with the lines that continue it (beginning with
    // kReportContinuation) joined to it by a blank.
    std::array<std::string, 6> Fields;
    bool Cut = false;  // true when the line was cut into the six columns
};

struct ReportTable
{
    std::vector<std::string> HeadLines;  // trimmed, in order
    std::vector<ReportRow> Rows;
    std::string Summary;  // trimmed
};

// Gives nullopt with `why` set when the report lacks the column head line ("Lower" at character 46)
// or the line that begins with "Summary" after it.
std::optional<ReportTable> ReadReportTable(const std::string& report, std::string& why);

}  // namespace quillon
