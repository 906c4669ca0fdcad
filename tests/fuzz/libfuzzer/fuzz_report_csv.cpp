// A saved report converted to CSV, as the results viewer does for any report file it lists. The CSV
// text is read back by a small reader of its own (quoted cells, "" for a quote, rows ended by
// CR LF) and compared with the report cut by the rule written out here: the column head line is
// the first with "Lower" at character 46; the rows run from the third line after it to the first
// line beginning with "Summary"; a result row (55 to 86 characters, no blank inside the trimmed
// cells of the columns 46-55, 56-65, 66-75 and 76-82, and "Fail" or nothing in 83-86) gives six
// trimmed cells from the columns 1-45, 46-55, 56-65, 66-75, 76-82 and 83-86, any other line its
// trimmed text alone. A line of two blanks and a word that would not have fitted on the line before
// (a line of at most 86 characters that gave one cell, not empty) is added to that cell after a
// blank: the next line of a wrapped note.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "results/ResultsBrowser.hpp"

using namespace quillon;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// RFC 4180 text: every cell quoted here, as the converter writes them.
std::optional<Rows> ReadCsv(const std::string& csv)
{
    Rows rows;
    size_t at = 0;
    while (at < csv.size()) {
        std::vector<std::string> row;
        while (true) {
            if (at >= csv.size() || csv[at] != '"')
                return std::nullopt;
            ++at;
            std::string cell;
            while (true) {
                if (at >= csv.size())
                    return std::nullopt;
                if (csv[at] == '"') {
                    if (at + 1 < csv.size() && csv[at + 1] == '"') {
                        cell += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                cell += csv[at++];
            }
            row.push_back(cell);
            if (at < csv.size() && csv[at] == ',') {
                ++at;
                continue;
            }
            if (csv.compare(at, 2, "\r\n") != 0)
                return std::nullopt;
            at += 2;
            break;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

std::vector<std::string> One(const std::string& text)
{
    return {Trim(text), "", "", "", "", ""};
}

// The rows the CSV must hold; nullopt when the report has no column heads or summary.
std::optional<Rows> Expected(const std::string& report)
{
    const auto lines = Lines(report);
    size_t head = 0;
    while (head < lines.size() && !(lines[head].size() >= 50 && lines[head].substr(45, 5) == "Lower"))
        ++head;
    if (head == lines.size())
        return std::nullopt;
    size_t summary = head + 3;
    while (summary < lines.size() && lines[summary].substr(0, 7) != "Summary")
        ++summary;
    if (summary >= lines.size())
        return std::nullopt;
    Rows rows{{"", "", "", "", "", ""}};
    for (size_t i = 0; i < head; ++i)
        rows.push_back(One(lines[i]));
    rows.push_back({"", "Lower", "", "Upper", "", ""});
    rows.push_back({"Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail"});
    bool lastIsNote = false;  // the row before is one cell, not empty, from a line of at most 86
    for (size_t i = head + 3; i < summary; ++i) {
        const std::string& l = lines[i];
        auto cut = [&](size_t from, size_t to) {
            return l.size() < from ? std::string() : Trim(l.substr(from - 1, to - from + 1));
        };
        std::vector<std::string> cells{cut(1, 45), cut(46, 55), cut(56, 65), cut(66, 75), cut(76, 82), cut(83, 86)};
        bool result = l.size() > 54 && l.size() <= 86 && (cells[5].empty() || cells[5] == "Fail");
        for (size_t k = 1; k <= 4; ++k)
            result = result && cells[k].find(' ') == std::string::npos;
        if (result) {
            rows.push_back(cells);
            lastIsNote = false;
            continue;
        }
        if (lastIsNote && l.size() > 2 && l[0] == ' ' && l[1] == ' ' && l[2] != ' ') {
            const size_t wordEnd = l.find(' ', 2) == std::string::npos ? l.size() : l.find(' ', 2);
            if (lines[i - 1].size() + 1 + (wordEnd - 2) > 86) {
                rows.back()[0] += " " + Trim(l);
                lastIsNote = l.size() <= 86;
                continue;
            }
        }
        rows.push_back(One(l));
        lastIsNote = !rows.back()[0].empty() && l.size() <= 86;
    }
    rows.push_back(One(lines[summary]));
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string report(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto csv = ReportToCsv(report, why);
    const auto expected = Expected(report);
    if (!csv) {
        if (why.empty())
            fuzz::Broken("a report refused without a reason");
        if (expected)
            fuzz::Broken("a report with column heads and a summary was refused: " + why);
        return 0;
    }
    if (!expected)
        fuzz::Broken("a report without column heads or summary was converted");
    const auto rows = ReadCsv(*csv);
    if (!rows)
        fuzz::Broken("the CSV text cannot be read back");
    if (*rows != *expected)
        fuzz::Broken("the CSV rows read back are not the report's cells");
    return 0;
}
