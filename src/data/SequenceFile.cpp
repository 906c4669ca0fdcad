/*
 * Turns sequence files into SequenceFileData and back, and carries out the editor's save. On
 * reading, ReadSequenceFile checks the number, loads the lines and hands them to
 * ParseSequenceFile, whose error text it then shows. On saving, SaveSequence collects the marked
 * tests, finds a free number when no name is given, and passes the data to WriteSequence, which
 * lays out the lines with LinesFor. Nothing is held between calls; which numbers are taken is
 * judged from the files on disk.
 */
#include "data/SequenceFile.hpp"

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/FileFaults.hpp"

namespace quillon {

namespace {

bool IsSequenceNumber(std::string_view s)
{
    // IsThreeDigits runs first, so s[0] exists when it is read. A first digit up to 2 then leaves
    // 000 to 299: "299" passes and "300" does not. This range has to agree with kSequenceCount.
    return IsThreeDigits(s) && s[0] <= '2';
}

std::vector<std::string> LinesFor(std::string_view name, const SequenceFileData& data)
{
    std::vector<std::string> out;
    out.reserve(6 + data.Tests.size());
    out.push_back("@General Information");
    out.push_back("SequenceFile=" + std::string(name) + ".txt");
    out.push_back("TestSet=" + data.TestSet);
    // A line break inside the description would push the TestFile lines away from it, and
    // ParseSequenceFile expects the first test on the very next line.
    out.push_back("Description=" + OneLine(data.Descr));
    for (const std::string& t : data.Tests)
        out.push_back("TestFile=" + t);
    // ParseSequenceFile ends the list of tests at this empty line and refuses a file without it.
    out.emplace_back();
    out.push_back("@End");
    return out;
}

}  // namespace

std::string SequenceFilePath(std::string_view appDir, std::string_view number)
{
    return JoinPath(JoinPath(appDir, "Sequences"), "Sequence" + std::string(number) + ".txt");
}

std::optional<SequenceFileData> ParseSequenceFile(const std::vector<std::string>& lines, std::string& error)
{
    // The two keys are searched for separately from the top, so their order does not matter and
    // the first match of each counts.
    size_t t = 0;
    while (t < lines.size() && KeyOf(lines[t]) != "TestSet")
        ++t;
    size_t d = 0;
    while (d < lines.size() && KeyOf(lines[d]) != "Description")
        ++d;
    if (t == lines.size() || d == lines.size()) {
        error = t == lines.size() ? "It has no \"TestSet=\" line." : "It has no \"Description=\" line.";
        return std::nullopt;
    }
    SequenceFileData data;
    data.TestSet = ValueOf(lines[t]);
    data.Descr = ValueOf(lines[d]);
    if (data.TestSet.empty()) {
        error = LineNo(t) + " names no Test Set.";
        return std::nullopt;
    }
    // The tests follow the Description line without a gap and end at the first empty line.
    size_t i = d + 1;
    // With Description at index 3 and tests at 4 and 5, an empty line at 6 stops the loop with i
    // at 6.
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string value = ValueOf(lines[i]);
        if (KeyOf(lines[i]) != "TestFile" || !IsThreeDigits(value)) {
            error = LineNo(i) + " should be \"TestFile=\" followed by a three-digit test number.";
            return std::nullopt;
        }
        data.Tests.push_back(value);
    }
    if (data.Tests.empty()) {
        error = "It lists no test after its \"Description=\" line.";
        return std::nullopt;
    }
    if (i == lines.size()) {
        error = "Its list of tests is not ended by an empty line.";
        return std::nullopt;
    }
    // Steps past the empty line; whatever stands before "@End" is ignored, but the end line itself
    // must match exactly.
    for (++i; i < lines.size(); ++i) {
        if (lines[i] == "@End")
            return data;
    }
    error = "It has no \"@End\" line.";
    return std::nullopt;
}

std::optional<SequenceFileData> ReadSequenceFile(std::string_view appDir, std::string_view number, Platform& platform)
{
    const std::string path = SequenceFilePath(appDir, number);
    if (!IsSequenceNumber(number)) {
        ReportBadFile(platform, "sequence file", path,
                      "The sequence number \"" + std::string(number) + "\" is not one from 000 to 299.");
        return std::nullopt;
    }
    const auto lines = ReadDataFileLines(platform, "sequence file", path);
    if (!lines)
        return std::nullopt;
    std::string why;
    auto data = ParseSequenceFile(*lines, why);
    if (!data) {
        ReportBadFile(platform, "sequence file", path, why);
        return std::nullopt;
    }
    data->Number = std::string(number);
    return data;
}

std::vector<std::string> SequenceFileLines(const SequenceFileData& data)
{
    return LinesFor("Sequence" + data.Number, data);
}

bool WriteSequence(std::string_view appDir, std::string_view name, const SequenceFileData& data, Platform& platform)
{
    const std::string folder = JoinPath(appDir, "Sequences");
    const std::string path = JoinPath(folder, std::string(name) + ".txt");
    return WriteDataFileLines(platform, "sequence file", folder, path, LinesFor(name, data));
}

std::vector<std::string> SelectedTests(const std::vector<std::string>& testListEntries)
{
    std::vector<std::string> out;
    for (const std::string& entry : testListEntries) {
        // Seven characters are needed for positions 4 to 6 to exist, so the substring is three
        // long.
        if (EndsWith(entry, "X") && entry.size() >= 7)
            out.push_back(entry.substr(4, 3));
    }
    return out;
}

std::optional<std::string> NewSequenceNumber(std::string_view appDir, Platform& platform)
{
    // Gaps are filled first: with 000 and 002 on disk the result is 001. The number counts as
    // taken once its file is written.
    for (int n = 0; n < kSequenceCount; ++n) {
        const std::string number = Num3(n);
        if (!FileExists(SequenceFilePath(appDir, number)))
            return number;
    }
    platform.MessageBox(
        "Every sequence number from 000 to 299 is in use, so no new sequence can be created.\r\n"
        "Delete a sequence that is no longer needed and try again.",
        "Notification", MsgButtons::Ok, MsgIcon::Information);
    return std::nullopt;
}

std::optional<std::string> SaveSequence(std::string_view appDir, Platform& platform,
                                        const std::vector<std::string>& testListEntries, std::string_view descr,
                                        std::string_view testSet, std::string_view editName)
{
    SequenceFileData data;
    data.Tests = SelectedTests(testListEntries);
    if (data.Tests.size() < 2) {
        platform.MessageBox("There must be at least two tests selected to make a sequence.", "Notification",
                            MsgButtons::Ok, MsgIcon::Information);
        return std::nullopt;
    }
    data.TestSet = std::string(testSet);
    data.Descr = std::string(descr);
    std::string name(editName);
    if (name.empty()) {
        const auto number = NewSequenceNumber(appDir, platform);
        if (!number)
            return std::nullopt;
        name = "Sequence" + *number;
    }
    // "Sequence012" gives "012". A name shorter than three characters is taken whole, as size() -
    // 3 would wrap below zero.
    data.Number = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    // The old file is replaced in one step, so a failed write leaves the previous sequence intact.
    if (!WriteSequence(appDir, name, data, platform))
        return std::nullopt;
    return name;
}

}  // namespace quillon
