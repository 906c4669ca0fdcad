/*
 * Converts test files to TestFileData and back, and performs the editor's save. ReadTestFile loads
 * the lines and lets ParseTestFile check the header first, then the records, then the pairing of
 * the two offset halves. In the other direction SaveTest builds fresh data with MakeTestFile, and
 * WriteTestFile stores the output of TestFileLines, so layout and parser must be changed together.
 * Parse faults travel up as text and are shown by ReadTestFile.
 */
#include "data/TestFile.hpp"

#include <cmath>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "data/FileFaults.hpp"

namespace quillon {

namespace {

// "Script" + three digits, optionally followed by ".txt": the three digits, or empty.
std::string ScriptNumberOf(std::string_view value)
{
    // Nine is six letters plus three digits, so the substr calls below stay in range. "Script012"
    // and "Script012.txt" give "012"; "Script012.bak" gives an empty text, which the parser
    // reports as a fault.
    if (value.size() < 9 || !EqualsNoCase(value.substr(0, 6), "Script"))
        return {};
    const std::string_view digits = value.substr(6, 3);
    const std::string_view rest = value.substr(9);
    if (!IsThreeDigits(digits) || !(rest.empty() || EqualsNoCase(rest, ".txt")))
        return {};
    return std::string(digits);
}

// The digits are checked before the conversion, and five of them at most fit a long, so std::stol
// cannot throw here. 32767 passes and 32768 does not.
bool IsChannelNumber(std::string_view s)
{
    if (s.empty() || s.size() > 5)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    // Refusing leading zeros gives each channel one spelling: "0" passes, "07" does not. The
    // pairing check in ParseTestFile compares channels as text.
    if (s.size() > 1 && s.front() == '0')
        return false;
    return std::stol(std::string(s)) <= 32767;
}

}  // namespace

std::vector<std::string> TestFileData::Channels() const
{
    std::vector<std::string> out;
    for (const TestRecord& r : Records) {
        // Stopping at the first Offset 1 record is enough, as ParseTestFile rejects an Offset 0
        // record after it and MakeTestFile builds the halves in that order.
        if (r.Offset != 0)
            break;
        out.push_back(r.Channel);
    }
    return out;
}

std::optional<TestFileData> ParseTestFile(const std::vector<std::string>& lines, std::string& error)
{
    size_t k = 0;
    while (k < lines.size() && KeyOf(lines[k]) != "ScriptFile")
        ++k;
    if (k == lines.size()) {
        error = "It has no \"ScriptFile=\" line.";
        return std::nullopt;
    }
    // The four lines after ScriptFile are taken by position, so their keys must be right.
    static const char* const kHeaderKeys[] = {"SeqSetupFile", "TestSet", "Band", "Description"};
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = k + 1 + i;
        // The length test must come first, since a cut-off file can end inside the header. LineNo
        // then names the place where the line should have been.
        if (at >= lines.size() || KeyOf(lines[at]) != kHeaderKeys[i]) {
            error = LineNo(at) + " should begin with \"" + kHeaderKeys[i] + "=\".";
            return std::nullopt;
        }
    }
    TestFileData data;
    data.Script = ScriptNumberOf(ValueOf(lines[k]));
    data.SeqSetup = ScriptNumberOf(ValueOf(lines[k + 1]));
    if (data.Script.empty() || data.SeqSetup.empty()) {
        const size_t at = data.Script.empty() ? k : k + 1;
        error = LineNo(at) + " does not name a script as \"Script\", three digits and \".txt\".";
        return std::nullopt;
    }
    data.TestSet = ValueOf(lines[k + 2]);
    data.Band = ValueOf(lines[k + 3]);
    data.Descr = ValueOf(lines[k + 4]);
    if (data.TestSet.empty() || data.Band.empty()) {
        error = LineNo(data.TestSet.empty() ? k + 2 : k + 3) + " has no value.";
        return std::nullopt;
    }

    bool sawOffset1 = false;
    bool ended = false;
    for (size_t i = k + 5; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "@End") {
            ended = true;
            break;
        }
        // Only "@Index" opens a record, so the empty lines around the records, and other lines in
        // between, are skipped.
        if (KeyOf(line) != "@Index")
            continue;
        // With two records stored the next must be "@Index=3". The comparison is on text, so "03"
        // is refused as well as a repeated or skipped number.
        const std::string expectIndex = std::to_string(data.Records.size() + 1);
        if (ValueOf(line) != expectIndex) {
            error = LineNo(i) + " should be \"@Index=" + expectIndex + "\": records are numbered from 1 without gaps.";
            return std::nullopt;
        }
        static const char* const kRecordKeys[] = {"Offset", "Channel", "CalFactor"};
        for (size_t j = 0; j < 3; ++j) {
            const size_t at = i + 1 + j;
            if (at >= lines.size() || KeyOf(lines[at]) != kRecordKeys[j]) {
                error = LineNo(at) + " should begin with \"" + kRecordKeys[j] + "=\".";
                return std::nullopt;
            }
        }
        TestRecord rec;
        const std::string offset = ValueOf(lines[i + 1]);
        if (offset != "0" && offset != "1") {
            error = LineNo(i + 1) + " should give the offset 0 or 1.";
            return std::nullopt;
        }
        rec.Offset = offset == "1" ? 1 : 0;
        // Once an Offset 1 record has been seen, the first half is closed. Channels() depends on
        // this, because it would miss an Offset 0 record found later.
        if (rec.Offset == 0 && sawOffset1) {
            error = LineNo(i + 1) + ": an Offset 0 record follows the Offset 1 records.";
            return std::nullopt;
        }
        sawOffset1 = sawOffset1 || rec.Offset == 1;
        rec.Channel = ValueOf(lines[i + 2]);
        if (!IsChannelNumber(rec.Channel)) {
            error = LineNo(i + 2) + " should give a channel number from 0 to 32767.";
            return std::nullopt;
        }
        rec.CalFactor = ValueOf(lines[i + 3]);
        // The number is parsed only to check it; the record keeps the text as read, so writing it
        // back does not alter its digits.
        const auto factor = ParseNumber(rec.CalFactor);
        if (!factor || !std::isfinite(*factor)) {
            error = LineNo(i + 3) + " should give the calibration factor as a number with \".\".";
            return std::nullopt;
        }
        data.Records.push_back(std::move(rec));
        // Steps over the three fields; the loop's own increment then moves on. With "@Index" at 8,
        // i becomes 11 on CalFactor and the next pass starts at 12.
        i += 3;
    }
    if (!ended) {
        error = "It has no \"@End\" line.";
        return std::nullopt;
    }
    // Records N+1..2N repeat the channels of records 1..N; calibration relies on that pairing.
    const std::vector<std::string> channels = data.Channels();
    if (channels.empty()) {
        error = "It lists no channel.";
        return std::nullopt;
    }
    if (channels.size() > kMaxTestChannels) {
        error = "It lists " + std::to_string(channels.size()) + " channels; a test can have at most " +
                std::to_string(kMaxTestChannels) + ".";
        return std::nullopt;
    }
    // The size test guards the indexing: only exactly 2N records for N channels let the loop read
    // at N + i. Channels 10, 20, 10, 20 pass; 10, 20, 20, 10 fail at i = 0.
    bool paired = data.Records.size() == 2 * channels.size();
    for (size_t i = 0; paired && i < channels.size(); ++i) {
        paired = data.Records[channels.size() + i].Channel == channels[i];
    }
    if (!paired) {
        error = "Its Offset 1 records do not repeat the channels of its Offset 0 records in the same order.";
        return std::nullopt;
    }
    return data;
}

std::optional<TestFileData> ReadTestFile(std::string_view appDir, std::string_view number, Platform& platform)
{
    const std::string path = TestFilePath(appDir, number);
    if (!IsThreeDigits(number)) {
        ReportBadFile(platform, "test file", path,
                      "The test number \"" + std::string(number) + "\" is not three digits.");
        return std::nullopt;
    }
    const auto lines = ReadDataFileLines(platform, "test file", path);
    if (!lines)
        return std::nullopt;
    std::string why;
    auto data = ParseTestFile(*lines, why);
    if (!data) {
        ReportBadFile(platform, "test file", path, why);
        return std::nullopt;
    }
    data->Number = std::string(number);
    return data;
}

std::vector<std::string> TestFileLines(const TestFileData& data)
{
    std::vector<std::string> out;
    out.reserve(9 + 5 * data.Records.size());
    out.push_back("@GeneralInformation");
    out.push_back("TestFile=Test" + data.Number + ".txt");
    out.push_back("ScriptFile=Script" + data.Script + ".txt");
    out.push_back("SeqSetupFile=Script" + data.SeqSetup + ".txt");
    out.push_back("TestSet=" + data.TestSet);
    out.push_back("Band=" + data.Band);
    // Without OneLine, a line break followed by "@End" in the description would end the file early
    // for ParseTestFile.
    out.push_back("Description=" + OneLine(data.Descr));
    out.emplace_back();
    size_t index = 0;
    for (const TestRecord& r : data.Records) {
        out.push_back("@Index=" + std::to_string(++index));
        out.push_back(r.Offset == 0 ? "Offset=0" : "Offset=1");
        out.push_back("Channel=" + r.Channel);
        out.push_back("CalFactor=" + r.CalFactor);
        out.emplace_back();
    }
    out.push_back("@End");
    out.emplace_back();
    return out;
}

bool WriteTestFile(std::string_view appDir, const TestFileData& data, Platform& platform)
{
    const std::string path = TestFilePath(appDir, data.Number);
    return WriteDataFileLines(platform, "test file", JoinPath(appDir, "Tests"), path, TestFileLines(data));
}

TestFileData MakeTestFile(std::string_view number, std::string_view script, std::string_view testSet,
                          std::string_view band, std::string_view descr, const std::vector<std::string>& channels)
{
    TestFileData data;
    data.Number = std::string(number);
    data.Script = std::string(script);
    data.SeqSetup = std::string(script);
    data.TestSet = std::string(testSet);
    data.Band = std::string(band);
    // OneLine swaps character for character, so the text stays within the limit after the cut. A
    // shorter description is left whole by substr.
    data.Descr = OneLine(descr.substr(0, kMaxTestDescription));
    data.Records.reserve(2 * channels.size());
    // The offset is the outer loop, so channels 10 and 20 give (0,10), (0,20), (1,10), (1,20): the
    // paired halves ParseTestFile demands.
    for (int offset = 0; offset <= 1; ++offset) {
        for (const std::string& ch : channels)
            data.Records.push_back({offset, ch, "0"});
    }
    return data;
}

bool SaveTest(std::string_view appDir, Platform& platform, std::string_view number, std::string_view script,
              std::string_view testSet, std::string_view band, std::string_view descr,
              const std::vector<std::string>& channels, bool created)
{
    if (channels.empty()) {
        platform.MessageBox("You need to enter at least one channel.", "Notification", MsgButtons::Ok,
                            MsgIcon::Information);
        return false;
    }
    // MakeTestFile starts from nothing, so factors measured earlier for this test are overwritten
    // with "0", as the message below tells the user. A failed write has already been reported, so
    // only false is returned.
    if (!WriteTestFile(appDir, MakeTestFile(number, script, testSet, band, descr, channels), platform))
        return false;
    std::string text;
    if (created) {
        text = "The test has been created as Test" + std::string(number) + ".\r\n\r\n" +
               "The custom cable calibration factors have all been initialized to 0 dB. \r\n" +
               "Run the Cable Cal test to generate custom calibration factors.";
    } else {
        text =
            "The custom cable calibration factors have all been set to 0 dB.\r\n"
            "Run the Cable Cal test to generate new custom calibration factors.";
    }
    platform.MessageBox(text, "Notification", MsgButtons::Ok, MsgIcon::Information);
    return true;
}

std::optional<std::string> NewTestNumber(std::string_view appDir, Platform& platform)
{
    // The search starts at 500 on each call, so the number of a deleted test is used again: with
    // 500 and 502 on disk the result is 501.
    for (int n = kFirstUserTest; n <= kLastUserTest; ++n) {
        const std::string number = Num3(n);
        if (!FileExists(TestFilePath(appDir, number)))
            return number;
    }
    platform.MessageBox(
        "Every user test number from 500 to 999 is in use, so no new test can be created.\r\n"
        "Delete a user test that is no longer needed and try again.",
        "Notification", MsgButtons::Ok, MsgIcon::Information);
    return std::nullopt;
}

}  // namespace quillon
