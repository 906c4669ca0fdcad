/*
 * Looks up what a test needs to know about its channels by joining two files: the test file names
 * a Test Set and a band, and the platform file holds the matching band record. GetChanInfo reads
 * and checks both before it changes its object. The other lookups read the platform file afresh on
 * each call and keep nothing. Faults found here in the platform file's content go to ReportBadFile
 * with the path and a reason, and the caller gets false or nullopt.
 */
#include "data/ChanData.hpp"

#include <cmath>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/FileFaults.hpp"
#include "data/TestFile.hpp"

namespace quillon {

namespace {

constexpr std::string_view kPlatformKind = "platform file";

bool IsInt16(std::string_view s)
{
    const auto v = ParseInteger(s);
    // The value must fit a signed 16-bit integer. The text is tested as well, so "5.0", "1e3" or a
    // number with spaces is refused however ParseInteger treats it.
    return v && *v >= -32768 && *v <= 32767 && s.find_first_of(". eE") == std::string_view::npos;
}

// Frequencies, spacings and offsets in MHz: finite, and below a terahertz so that every sum of a
// channel plan stays a plain decimal.
bool IsMegahertz(std::string_view s)
{
    const auto v = ParseNumber(s);
    return v && std::isfinite(*v) && std::fabs(*v) <= 1.0e6;
}

// A positional line of a band record: present, and not a marker of the next record or section.
bool IsValueLine(const std::vector<std::string>& lines, size_t at)
{
    return at < lines.size() && !StartsWith(lines[at], "@");
}

// One band record, kept as text after checking. The four lists start with an empty entry and grow
// together, so range r is at index r, counted from 1, in each of them.
struct BandRecord
{
    std::string BandCode;
    std::string OffsetFreq;
    std::vector<std::string> ChanSpacing{std::string()};
    std::vector<std::string> MinChan{std::string()};
    std::vector<std::string> MaxChan{std::string()};
    std::vector<std::string> MinSGFreq{std::string()};
};

// Finds the band record of `band` inside the section of `testSet` and reads it. On a fault gives
// nullopt with `error` set.
std::optional<BandRecord> FindBand(const std::vector<std::string>& lines, const std::string& testSet,
                                   const std::string& band, const std::string& test, std::string& error)
{
    const std::string sectionLine = "@TestSet=" + testSet;
    size_t s = 0;
    // The whole line must match exactly; "@TestSet = X" with spaces is not found. Only the first
    // matching section is searched for the band.
    while (s < lines.size() && lines[s] != sectionLine)
        ++s;
    if (s == lines.size()) {
        error = "It does not list the Test Set \"" + testSet + "\" of test " + test + ".";
        return std::nullopt;
    }
    // A band record belongs to its own section: the search stops at the next section.
    const std::string bandLine = "@Band=" + band;
    size_t b = s + 1;
    // KeyOf trims around the key, so a following section ends the search even when its line has
    // spaces before the "=", while the band line itself must match exactly.
    while (b < lines.size() && lines[b] != bandLine && KeyOf(lines[b]) != "@TestSet" && KeyOf(lines[b]) != "@End") {
        ++b;
    }
    // The loop can stop at the end of the file, at a marker or at the band. The size is tested
    // first so that lines[b] is not read past the end.
    if (b == lines.size() || lines[b] != bandLine) {
        error = "It does not list the band \"" + band + "\" for the Test Set \"" + testSet + "\" of test " + test + ".";
        return std::nullopt;
    }
    const std::string where = "The band record \"" + band + "\" of the Test Set \"" + testSet + "\"";
    // The three header lines are checked before any is read, so the indexing below stays in
    // bounds.
    for (size_t at = b + 1; at <= b + 3; ++at) {
        if (!IsValueLine(lines, at)) {
            error = where + " is incomplete: it needs the band code, the offset frequency and the number of ranges.";
            return std::nullopt;
        }
    }
    BandRecord rec;
    rec.BandCode = ValueOf(lines[b + 1]);
    rec.OffsetFreq = ValueOf(lines[b + 2]);
    // Script lines receive the band code through brace expansion; a brace in it would expand again.
    if (rec.BandCode.find_first_of("{}") != std::string::npos) {
        // Messages count lines from 1 and indices count from 0: the band code at index b + 1 is on
        // line b + 2.
        error = where + " gives a band code with a brace in it (line " + std::to_string(b + 2) + ").";
        return std::nullopt;
    }
    if (!IsMegahertz(rec.OffsetFreq)) {
        error = where + " gives an offset frequency that is not a number (line " + std::to_string(b + 3) + ").";
        return std::nullopt;
    }
    const auto ranges = ParseInteger(ValueOf(lines[b + 3]));
    // A count larger than the file's number of lines could never be filled. Refusing it here also
    // keeps the cast and the index arithmetic below in range.
    if (!ranges || *ranges < 1 || *ranges > static_cast<long long>(lines.size())) {
        error = where + " gives no valid number of channel ranges (line " + std::to_string(b + 4) + ").";
        return std::nullopt;
    }
    const size_t n = static_cast<size_t>(*ranges);
    for (size_t r = 1; r <= n; ++r) {
        // Each range takes four lines after the three header lines. With the band line at index
        // 10, range 1 is at 14 to 17 and range 2 at 18 to 21.
        const size_t first = b + 4 * r;
        for (size_t at = first; at < first + 4; ++at) {
            if (!IsValueLine(lines, at)) {
                error = where + " is incomplete: range " + std::to_string(r) + " of " + std::to_string(n) +
                        " needs four lines (spacing, lowest channel, highest channel, generator frequency).";
                return std::nullopt;
            }
        }
        const std::string spacing = ValueOf(lines[first]);
        const std::string minChan = ValueOf(lines[first + 1]);
        const std::string maxChan = ValueOf(lines[first + 2]);
        const std::string minFreq = ValueOf(lines[first + 3]);
        if (!IsMegahertz(spacing) || !IsInt16(minChan) || !IsInt16(maxChan) || !IsMegahertz(minFreq)) {
            error = where + " has a value that is not a number in range " + std::to_string(r) + " (lines " +
                    std::to_string(first + 1) + " to " + std::to_string(first + 4) + ").";
            return std::nullopt;
        }
        // Added only after the four values have passed, so the lists keep equal lengths.
        rec.ChanSpacing.push_back(spacing);
        rec.MinChan.push_back(minChan);
        rec.MaxChan.push_back(maxChan);
        rec.MinSGFreq.push_back(minFreq);
    }
    return rec;
}

}  // namespace

// The number is used as given, without padding: it must come as "007" to name Test007.txt.
std::string TestFilePath(std::string_view appDir, std::string_view number)
{
    return JoinPath(JoinPath(appDir, "Tests"), "Test" + std::string(number) + ".txt");
}

std::string PlatformFilePath(std::string_view appDir)
{
    return JoinPath(appDir, "PlatformData.txt");
}

// Test must be set before the call, as it selects the test file. The results are gathered in
// locals first, so a false return leaves the channel and band members as they were.
bool clsChanData::GetChanInfo(std::string_view appDir, Platform& platform)
{
    const auto test = ReadTestFile(appDir, Test, platform);
    if (!test)
        return false;

    const std::string platformPath = PlatformFilePath(appDir);
    const auto lines = ReadDataFileLines(platform, kPlatformKind, platformPath);
    if (!lines)
        return false;
    std::string why;
    // FindBand only words the fault; it is reported here, where the path is known.
    auto band = FindBand(*lines, test->TestSet, test->Band, Test, why);
    if (!band) {
        ReportBadFile(platform, kPlatformKind, platformPath, why);
        return false;
    }

    // No check follows this point, so the members change together.
    Script = test->Script;
    SeqSetup = test->SeqSetup;
    TestSet = test->TestSet;
    Band = test->Band;
    Descr = test->Descr;
    // Drops the channels of an earlier call and puts an empty entry at index 0, so channels count
    // from 1 like the ranges.
    Channels.assign(1, std::string());
    for (std::string& ch : test->Channels())
        Channels.push_back(std::move(ch));
    BandCode = std::move(band->BandCode);
    OffsetFreq = std::move(band->OffsetFreq);
    ChanSpacing = std::move(band->ChanSpacing);
    MinChan = std::move(band->MinChan);
    MaxChan = std::move(band->MaxChan);
    MinSGFreq = std::move(band->MinSGFreq);
    return true;
}

// Gives the Test Sets in file order, repeated ones included, and ignores whatever follows "@End".
std::optional<std::vector<std::string>> PlatformTestSets(std::string_view appDir, Platform& platform)
{
    const std::string path = PlatformFilePath(appDir);
    const auto lines = ReadDataFileLines(platform, kPlatformKind, path);
    if (!lines)
        return std::nullopt;
    std::vector<std::string> sets;
    for (const std::string& line : *lines) {
        const std::string key = KeyOf(line);
        if (key == "@End")
            return sets;
        if (key == "@TestSet")
            sets.push_back(ValueOf(line));
    }
    // Without "@End" the file may have been cut short, so the names collected so far are discarded
    // rather than returned as a complete list.
    ReportBadFile(platform, kPlatformKind, path, "It has no \"@End\" line.");
    return std::nullopt;
}

std::optional<std::string> SystemTestScript(std::string_view appDir, std::string_view testSet, Platform& platform)
{
    const std::string path = PlatformFilePath(appDir);
    const auto lines = ReadDataFileLines(platform, kPlatformKind, path);
    if (!lines)
        return std::nullopt;
    const auto at = SystemTestLineIndex(*lines, testSet);
    if (!at) {
        ReportBadFile(platform, kPlatformKind, path, "It does not list the Test Set \"" + std::string(testSet) + "\".");
        return std::nullopt;
    }
    // The index may lie past the end of the file or on a marker; both give an empty value, which
    // the length test below refuses.
    const std::string value = IsValueLine(*lines, *at) ? ValueOf((*lines)[*at]) : std::string();
    // Six characters and three digits make nine. The length is tested first because substr(6)
    // would throw on a shorter value.
    if (value.size() != 9 || !IsThreeDigits(std::string_view(value).substr(6))) {
        ReportBadFile(platform, kPlatformKind, path,
                      LineNo(*at) + " should name the system-test script of the Test Set \"" + std::string(testSet) +
                          "\" as \"Script\" and three digits.");
        return std::nullopt;
    }
    // Only the digits are returned: "Script012" gives "012".
    return value.substr(6);
}

std::optional<size_t> SystemTestLineIndex(const std::vector<std::string>& lines, std::string_view testSet)
{
    const std::string sectionLine = "@TestSet=" + std::string(testSet);
    for (size_t s = 0; s < lines.size(); ++s) {
        // The script is named on the second line after the section line: a section at index 10
        // gives 12. The index is not checked against the size, so callers must do that before
        // using it.
        if (lines[s] == sectionLine)
            return s + 2;
    }
    return std::nullopt;
}

}  // namespace quillon
