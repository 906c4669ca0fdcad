// The pass/fail log: a datalog.txt of any content as the log box shows it, against the rule written
// out here: every piece of the file ended by a line feed (a CR before it dropped) is a record
// exactly when it holds six fields, each ended by "^"; a record is shown in the columns of the
// header (32, 12, 11, 11 and 12 characters, a longer field followed by one blank), anything else
// that is not empty on a line of its own after "Damaged record: ", control characters as "?"; the
// text after the last line feed is not shown.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "results/Logger.hpp"

using namespace quillon;

namespace {

std::string Column(const std::string& field, size_t width)
{
    return field.size() > width ? field + " " : field + std::string(width - field.size(), ' ');
}

// The six fields of a record, or none when the piece is not one.
std::vector<std::string> RecordFields(const std::string& piece)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char c : piece) {
        if (c == '^') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || fields.size() != 6)
        return {};
    return fields;
}

std::string Row(const std::vector<std::string>& f)
{
    return Column(f[0], 32) + Column(f[1], 12) + Column(f[2], 11) + Column(f[3], 11) + Column(f[4], 12) + f[5] + "\r\n";
}

std::string Expected(const std::string& content)
{
    std::string text = LogHeader();
    size_t start = 0;
    for (size_t lf = content.find('\n'); lf != std::string::npos; lf = content.find('\n', start)) {
        std::string piece = content.substr(start, lf - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        start = lf + 1;
        if (piece.empty())
            continue;
        const auto fields = RecordFields(piece);
        if (!fields.empty()) {
            text += Row(fields);
            continue;
        }
        for (char& c : piece)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = '?';
        text += "Damaged record: " + piece + "\r\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string table = LogTextFromFile(content);
    if (!StartsWith(table, LogHeader()))
        fuzz::Broken("the log box does not begin with its header");
    if (table != Expected(content))
        fuzz::Broken("the log box does not show the records and damaged lines the file holds");
    for (const auto& line : SplitLines(content)) {
        const std::string piece = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
        if (IsWholeLogRecord(piece) != !RecordFields(piece).empty())
            fuzz::Broken("a log line judged a whole record wrongly");
        if (const auto fields = RecordFields(piece); !fields.empty() && LogRecordLine(piece) != Row(fields))
            fuzz::Broken("a record is not shown in the log's columns");
    }
    return 0;
}
