/*
 * Writes what a finished test still has to store as one JSON object and reads it back. PendingText
 * dumps the plain fields and splices the record's own JSON text in behind them; PendingFromText
 * takes that member out again and hands it to RecordFromJsonText, so a record is checked here by
 * the same rules as in a results file. A file that fails a check gives no value and a reason in
 * why.
 */
#include "results/PendingRecord.hpp"

#include <nlohmann/json.hpp>

#include "common/Text.hpp"
#include "results/RecordJson.hpp"

namespace quillon {

using nlohmann::json;

std::string PendingFileName(const std::string& runId)
{
    return std::string(kPendingPrefix) + runId + ".json";
}

bool IsPendingFileName(std::string_view name)
{
    // The 5 is the length of ".json". With the prefix of 17 characters a name must be longer than
    // 22, so ".quillon-pending-.json", which carries no run id, is refused.
    return name.size() > kPendingPrefix.size() + 5 && name.starts_with(kPendingPrefix) && name.ends_with(".json");
}

std::string PendingText(const PendingRecord& p, const std::string& recordText)
{
    // Texts are Windows-1252, as the program's files are; JSON holds them as UTF-8. The record is
    // put in as RecordJsonText wrote it.
    const json fields = {
        {"format", kPendingFormat},
        {"save", p.Save},
        {"saved_path", Cp1252ToUtf8(p.SavedPath)},
        {"report_folder", Cp1252ToUtf8(p.ReportFolder)},
        {"name_prefix", Cp1252ToUtf8(p.NamePrefix)},
        {"name_letter", Cp1252ToUtf8(p.NameLetter)},
        {"report_text", Cp1252ToUtf8(p.ReportText)},
        {"log_line", Cp1252ToUtf8(p.LogLine)},
    };
    std::string text = fields.dump();
    // The object always has members, so the comma that follows is valid JSON. The line break at
    // the end of RecordJsonText's text is only white space to a parser.
    text.pop_back();  // the closing brace
    text += ",\"record\":";
    text += recordText.empty() ? RecordJsonText(p.Record) : recordText;
    text += "}\n";
    return text;
}

std::optional<PendingRecord> PendingFromText(const std::string& text, std::string& why)
{
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "it is not JSON";
        return std::nullopt;
    }
    const auto text_of = [&j](const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? Utf8ToCp1252(it->get<std::string>()) : std::string();
    };
    if (text_of("format") != kPendingFormat) {
        why = "its format is not " + std::string(kPendingFormat);
        return std::nullopt;
    }
    const auto record = j.find("record");
    if (record == j.end() || !record->is_object()) {
        why = "it holds no record";
        return std::nullopt;
    }
    PendingRecord p;
    std::optional<RunRecord> r = RecordFromJsonText(record->dump(), why);
    if (!r)
        return std::nullopt;
    p.Record = std::move(*r);
    const auto save = j.find("save");
    p.Save = save != j.end() && save->is_boolean() && save->get<bool>();
    p.ReportFolder = text_of("report_folder");
    p.NamePrefix = text_of("name_prefix");
    p.NameLetter = text_of("name_letter");
    p.ReportText = text_of("report_text");
    p.LogLine = text_of("log_line");
    p.SavedPath = text_of("saved_path");
    // The record's text may date from before the report was saved, so a saved path overrides the
    // record's own Saved and ReportPath.
    if (!p.SavedPath.empty()) {
        p.Record.Saved = true;
        p.Record.ReportPath = p.SavedPath;
    }
    return p;
}

}  // namespace quillon
