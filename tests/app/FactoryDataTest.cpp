// The factory installation: every file the program ships is read the way the program reads it, and
// the archives the build packed unpack to exactly the source files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakePlatform.hpp"
#include "Released.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/FileExtractor.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "data/SequenceFile.hpp"
#include "data/TestFile.hpp"
#include "script/CalFactors.hpp"
#include "script/ChannelFrequencies.hpp"
#include "script/PrepareScript.hpp"
#include "script/ScriptRunner.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Most tests judge the source folder named here. The one that checks what the build made compares
// kBuiltShare with it byte for byte, so for the files it compares, what holds for one folder holds
// for the other.
const std::string kInstall = QUILLON_INSTALL_DATA_DIR;
const std::string kBuiltShare = QUILLON_BUILT_SHARE_DIR;

// Every name that Test Set identification can give, and so every name tests are filed under.
const std::vector<std::string> kIdentifiedNames = {
    "6100 R6100A (GSM)",
    "R6100A (GSM)",
    "R6107A IQAnalyzer",
    "R470 W2140 TA (GSM)",
    "R470 TA/LA (AMPS/136)",
    "R470 TA/LA (CDMA 2000)",
    "R470 TA/LA (CDMA)",
    "R470 TA/LA (WCDMA/FDD)",
    "R470 TA/LA (1xEVDO)",
    "R470 TA/LA (GSM/GPRS/EGPRS)",
    "R470 FS (GSM/GPRS/EGPRS)",
    "R470 FS (AMPS/136)",
    "R470 FS (WCDMA/FDD)",
    "R470 FS (CDMA 2000)",
    "R470 FS (CDMA)",
    "R470 FS (1xEVDO)",
    "Corvel (GSM/GPRS/EGPRS)",
    "Corvel (WCDMA/FDD)",
    "R470 Service Application",
    "R5850A (CDMA)",
    "R324C/R7701 (CDMA)",
    "R324C (CDMA)",
    "R324E/R7701 (CDMA)",
    "R324E (CDMA)",
    "R320B Opt 800 (AMPS/136)",
    "R320B",
    "R322M (GSM)",
    "R322P (GSM)",
};

// Each model is set into a made-up identification reply and must lead to the entry of exactly that
// model. A model whose text is part of another, listed earlier, would be caught by that check.
const std::vector<std::string> kTestSetModels = {"R470",  "R6100A", "R6107A", "R5850A", "R324C",
                                                 "R324E", "R320B",  "R322M",  "R322P"};

// A file that cannot be read is recorded as a failure but the test goes on with an empty list.
// Callers that index into the lines must therefore check the count first, as ReadTestFile does
// with its minimum of 20.
std::vector<std::string> Lines(const std::string& path)
{
    std::string error;
    auto lines = ReadLines(path, &error);
    EXPECT_TRUE(lines.has_value()) << path << ": " << error;
    return lines ? *lines : std::vector<std::string>{};
}

// An empty file and an unreadable one give the same empty string; only the unreadable one records
// a failure here. Tests for which emptiness is a fault check it separately.
std::string Whole(const std::string& path)
{
    std::string error;
    auto text = ReadWholeFile(path, &error);
    EXPECT_TRUE(text.has_value()) << path << ": " << error;
    return text ? *text : std::string{};
}

// Only the file name is lowered before the comparison, so the suffix must be given in lower case.
// Names keep their own spelling and the order of ListFolder, which matters to the archive test: it
// compares this list with the members in the order they were packed.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    for (const auto& name : ListFolder(JoinPath(kInstall, folder)))
        if (EndsWith(ToLowerAscii(name), suffix))
            names.push_back(name);
    return names;
}

// Text that is not a number fails the test but yields 0, so a reader can finish the file and
// report further faults in one run. The place given in "where" is what leads back to the line.
double Number(const std::string& text, const std::string& where)
{
    auto v = ParseNumber(text);
    EXPECT_TRUE(v.has_value()) << where << ": \"" << text << "\" is not a number";
    return v.value_or(0);
}

// ---------------------------------------------------------------- platform data

struct Range
{
    // The four values stand on consecutive lines in this order. The platform data test requires a
    // spacing above 0, channels from 0 to 32767 with the minimum not above the maximum, and a
    // generator frequency above 0.
    double spacing = 0;
    long minChan = 0;
    long maxChan = 0;
    double minSgFreq = 0;
};

struct Band
{
    // Compared with the BandCode that the program's reader found. Band names may recur in several
    // sections, and a differing code shows that the record of the wrong section was taken.
    std::string code;
    double offset = 0;
    std::vector<Range> ranges;
};

struct Section
{
    // The three characters that complete a name of the form Script<nnn>.txt. It is left empty when
    // the line is too short, which the length check in the platform data test then reports.
    std::string sysScript;
    std::map<std::string, Band> bands;
};

// PlatformData.txt read by position, as the channel data reader does: the system-test script on the
// second line after "@TestSet=", each band record's lines after its "@Band=" line.
std::map<std::string, Section> ReadPlatformData(std::vector<std::string>* order = nullptr)
{
    const auto lines = Lines(JoinPath(kInstall, "PlatformData.txt"));
    std::map<std::string, Section> sections;
    // Points into the map while further sections are added. That works because std::map does not
    // move its elements on insertion; a container that relocates its elements would leave this
    // pointer dangling.
    Section* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (KeyOf(lines[i]) == "@End")
            break;
        if (StartsWith(lines[i], "@TestSet=")) {
            const std::string name = lines[i].substr(9);
            // Checked before the next use of operator[], which creates the section. Afterwards a
            // second listing could no longer be told from the first, and its bands would be merged
            // into it.
            EXPECT_FALSE(sections.count(name)) << "section listed twice: " << name;
            EXPECT_LT(i + 2, lines.size());
            current = &sections[name];
            const std::string value = ValueOf(lines[i + 2]);
            // Drops the first six characters: a value of "Script012" gives "012". A value of six
            // characters or fewer gives an empty string instead of an out-of-range substr.
            current->sysScript = value.size() > 6 ? value.substr(6) : "";
            if (order)
                order->push_back(name);
        } else if (StartsWith(lines[i], "@Band=")) {
            EXPECT_NE(current, nullptr) << "band outside a section: " << lines[i];
            if (!current)
                continue;
            const std::string where = "band " + lines[i];
            EXPECT_LT(i + 3, lines.size()) << where;
            Band band;
            band.code = ValueOf(lines[i + 1]);
            band.offset = Number(ValueOf(lines[i + 2]), where);
            // A count that cannot be read comes back as 0 and is caught by the check that follows,
            // as every band needs at least one range.
            const auto n = static_cast<size_t>(Number(ValueOf(lines[i + 3]), where));
            EXPECT_GE(n, 1u) << where;
            EXPECT_LE(i + 3 + 4 * n, lines.size()) << where;
            // Range r occupies four lines from i + 4r. With the band line at 100, the count stands
            // on 103, range 1 on 104 to 107 and range 2 on 108 to 111. The second condition stops
            // at the end of the file when the count promises more lines than there are.
            for (size_t r = 1; r <= n && i + 4 * r + 3 < lines.size(); ++r) {
                Range range;
                range.spacing = Number(ValueOf(lines[i + 4 * r]), where);
                range.minChan = static_cast<long>(Number(ValueOf(lines[i + 4 * r + 1]), where));
                range.maxChan = static_cast<long>(Number(ValueOf(lines[i + 4 * r + 2]), where));
                range.minSgFreq = Number(ValueOf(lines[i + 4 * r + 3]), where);
                band.ranges.push_back(range);
            }
            const std::string name = lines[i].substr(6);
            // Must precede the assignment below, which would silently replace the earlier record
            // of the same name.
            EXPECT_FALSE(current->bands.count(name)) << "band listed twice in a section: " << name;
            current->bands[name] = band;
        }
    }
    return sections;
}

// An AppDir laid out from the factory data as start-up leaves it: archives unpacked into Tests,
// Setups and Scripts, the sequences and the plain files copied.
class FactoryAppDir
{
public:
    // Copies straight from the source folders and not from the archives, so tests that use this
    // directory do not depend on the build having packed anything. Calibration runs rewrite files
    // in here, which is why the bench tests make a new directory for each bench.
    FactoryAppDir()
    {
        dir_.Write("PlatformData.txt", Whole(JoinPath(kInstall, "PlatformData.txt")));
        dir_.Write("InstrInfo.txt", Whole(JoinPath(kInstall, "InstrInfo.txt")));
        // The source folders have lower-case names while the program looks for capitalised ones.
        // The mapping is needed wherever the file system tells the two apart.
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"tests", "Tests"}, {"scripts", "Scripts"}, {"sequences", "Sequences"}, {"setups", "Setups"}})
            for (const auto& name : ListFolder(JoinPath(kInstall, from)))
                dir_.Write(to + "/" + name, Whole(JoinPath(kInstall, from + "/" + name)));
    }
    // A reference into the directory object, valid as long as this FactoryAppDir lives.
    const std::string& Path() const { return dir_.Path(); }

private:
    TempDir dir_;
};

// The channel data of a factory test, read by the program's own reader; a fault fails the test
// through the message it would show.
clsChanData LoadTest(const std::string& appDir, const std::string& number)
{
    // The platform is local to the call, so messages from one load are not mixed with those of the
    // caller's platform. The test number has to be set before GetChanInfo, which is given no other
    // hint of the file to read.
    FakePlatform platform;
    clsChanData data;
    data.Test = number;
    EXPECT_TRUE(data.GetChanInfo(appDir, platform)) << "Test" << number;
    return data;
}

// Generator and analyzer frequency in MHz of channel index k, as the program computes them.
std::pair<double, double> Frequencies(const clsChanData& data, int k)
{
    // Channel indices count from 1. ChannelFrequencies gives text, and one that is not a number
    // becomes 0 MHz here, which the grid checks then reject as well.
    const std::string where = "Test" + data.Test + " channel " + std::to_string(k);
    return {Number(ChannelFrequencies(data, static_cast<int16_t>(k), "FreqSG"), where),
            Number(ChannelFrequencies(data, static_cast<int16_t>(k), "FreqSA"), where)};
}

// Both ends of a range belong to it, and a band may consist of separate pieces. With ranges 1 to
// 124 and 975 to 1023, channel 975 is accepted and channel 500 is not. A band without ranges
// accepts nothing.
bool InSomeRange(const Band& band, long channel)
{
    for (const auto& r : band.ranges)
        if (r.minChan <= channel && channel <= r.maxChan)
            return true;
    return false;
}

TEST(FactoryData, PlatformDataHasEveryIdentifiedTestSetWithWellFormedBands)
{
    std::vector<std::string> order;
    const auto sections = ReadPlatformData(&order);
    for (const auto& name : kIdentifiedNames) {
        // Fatal because the next line uses at(), which throws for a missing key and would end the
        // test without naming the Test Set in its message.
        ASSERT_TRUE(sections.count(name)) << "no PlatformData section for " << name;
        // Asked of the identified names alone; a section under another name may be without bands
        // and still pass.
        EXPECT_FALSE(sections.at(name).bands.empty()) << name;
    }
    ASSERT_TRUE(sections.count("All")) << "the general calibration tests need the section All";
    // Goes through all sections, not just the identified ones, so a section added later is held to
    // the same ranges without a change here.
    for (const auto& [name, section] : sections) {
        EXPECT_EQ(section.sysScript.size(), 3u) << name;
        EXPECT_TRUE(FileExists(JoinPath(kInstall, "scripts/Script" + section.sysScript + ".txt")))
            << name << ": system-test script " << section.sysScript;
        for (const auto& [bandName, band] : section.bands) {
            EXPECT_FALSE(band.code.empty()) << name << " / " << bandName;
            for (const auto& r : band.ranges) {
                EXPECT_GT(r.spacing, 0) << name << " / " << bandName;
                EXPECT_LE(r.minChan, r.maxChan) << name << " / " << bandName;
                EXPECT_GE(r.minChan, 0) << name << " / " << bandName;
                // 32767 is the largest value a signed 16-bit integer can hold.
                EXPECT_LE(r.maxChan, 32767) << name << " / " << bandName;
                EXPECT_GT(r.minSgFreq, 0) << name << " / " << bandName;
            }
        }
    }
    // The file ends with the "@End" line, after the last section.
    const auto lines = Lines(JoinPath(kInstall, "PlatformData.txt"));
    // Guards back() on the next line, which is undefined for an empty list.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(KeyOf(lines.back()), "@End");
}

// ---------------------------------------------------------------- tests

struct TestFile
{
    // The three characters after "Test" in the file name, not a value from the file's contents. It
    // is also the key under which ReadAllTests files the record.
    std::string number;
    std::string script;
    std::string seqSetup;
    std::string testSet;
    std::string band;
    std::string description;
    // One entry for each channel, taken from the first half of the records. The second half
    // repeats the channels and is compared with this list instead of being stored.
    std::vector<long> channels;
    // One entry for each record, so twice as many as channels: generator factors first, analyzer
    // factors after them. Kept as text, because the factory files must hold exactly "0" and not
    // another spelling of zero.
    std::vector<std::string> factors;
};

// Checks the exact layout of a test file and gives what it holds.
TestFile ReadTestFile(const std::string& fileName)
{
    TestFile t;
    // "Test123.txt" gives "123". The caller checks the form of the name, which this relies on.
    t.number = fileName.substr(4, 3);
    const std::string where = fileName;
    const auto lines = Lines(JoinPath(kInstall, "tests/" + fileName));
    // The smallest file has 8 header lines, two records of five for a single channel, and 2 lines
    // at the end: 20 in all. Shorter files return early with just the number filled in, since the
    // fixed positions below would lie past the end.
    EXPECT_GE(lines.size(), 8u + 10u + 2u) << where;
    if (lines.size() < 20)
        return t;
    EXPECT_EQ(lines[0], "@GeneralInformation") << where;
    EXPECT_EQ(lines[1], "TestFile=" + fileName) << where;
    EXPECT_EQ(KeyOf(lines[2]), "ScriptFile") << where;
    EXPECT_EQ(KeyOf(lines[3]), "SeqSetupFile") << where;
    EXPECT_EQ(KeyOf(lines[4]), "TestSet") << where;
    EXPECT_EQ(KeyOf(lines[5]), "Band") << where;
    EXPECT_EQ(KeyOf(lines[6]), "Description") << where;
    EXPECT_EQ(lines[7], "") << where;
    const std::string scriptValue = ValueOf(lines[2]);
    // "Script" is 6 characters, the number 3 and ".txt" 4, which makes 13. The two substr calls
    // below take the number by position and depend on this layout.
    EXPECT_TRUE(StartsWith(scriptValue, "Script") && EndsWith(scriptValue, ".txt") && scriptValue.size() == 13)
        << where << ": " << scriptValue;
    t.script = scriptValue.substr(6, 3);
    t.seqSetup = ValueOf(lines[3]).substr(6, 3);
    t.testSet = ValueOf(lines[4]);
    t.band = ValueOf(lines[5]);
    t.description = ValueOf(lines[6]);
    EXPECT_LE(t.description.size(), 150u) << where;

    // Records of five lines; the tail is "@End" and one empty line.
    const size_t records = (lines.size() - 8 - 2) / 5;
    EXPECT_EQ(8 + 5 * records + 2, lines.size()) << where << ": records are not five lines each";
    // The records come in two halves of equal length, so an odd count means that a channel lacks
    // one of its paths.
    EXPECT_EQ(records % 2, 0u) << where;
    EXPECT_EQ(lines[lines.size() - 2], "@End") << where;
    // This is a real empty line in the file. The line end after the last line adds no entry of its
    // own, as PlatformData.txt shows: it too ends with a line feed, yet its last entry is "@End".
    EXPECT_EQ(lines.back(), "") << where;
    const size_t n = records / 2;
    for (size_t k = 0; k < records; ++k) {
        const size_t at = 8 + 5 * k;
        const std::string rec = where + " record " + std::to_string(k + 1);
        EXPECT_EQ(lines[at], "@Index=" + std::to_string(k + 1)) << rec;
        // Offset 0 marks the generator half and 1 the analyzer half. Records are numbered straight
        // through both, so with 3 channels the analyzer record of channel 2 is @Index=5.
        EXPECT_EQ(lines[at + 1], std::string("Offset=") + (k < n ? "0" : "1")) << rec;
        EXPECT_EQ(KeyOf(lines[at + 2]), "Channel") << rec;
        EXPECT_EQ(KeyOf(lines[at + 3]), "CalFactor") << rec;
        EXPECT_EQ(lines[at + 4], "") << rec;
        const long channel = static_cast<long>(Number(ValueOf(lines[at + 2]), rec));
        const std::string factor = ValueOf(lines[at + 3]);
        // Called for its check alone: the text itself is kept, but it has to be readable as a
        // number.
        Number(factor, rec);
        if (k < n)
            t.channels.push_back(channel);
        else
            EXPECT_EQ(channel, t.channels[k - n]) << rec << ": the analyzer half repeats the channels";
        t.factors.push_back(factor);
    }
    return t;
}

// The map orders the tests by number. Later tests rely on that when they take the first one found
// for a Test Set and run its set-up and calibration steps: the choice stays the same from run to
// run.
std::map<std::string, TestFile> ReadAllTests()
{
    std::map<std::string, TestFile> tests;
    for (const auto& name : FilesIn("tests", ".txt")) {
        EXPECT_TRUE(StartsWith(name, "Test") && name.size() == 11) << name;
        tests[name.substr(4, 3)] = ReadTestFile(name);
    }
    return tests;
}

// Frequency bands of the general calibration grid; outside them no general factor exists.
bool OnGeneralGrid(double mhz)
{
    // The limits are inclusive and match the 19 points of the general files in 50 MHz steps: 3
    // from 400 to 500, 5 from 800 to 1000 and 11 from 1700 to 2200. Between these bands there are
    // no neighbouring grid points to interpolate from.
    return (mhz >= 400 && mhz <= 500) || (mhz >= 800 && mhz <= 1000) || (mhz >= 1700 && mhz <= 2200);
}

TEST(FactoryData, EveryFactoryTestNamesAnExistingScriptTestSetAndBand)
{
    FactoryAppDir appDir;
    const auto sections = ReadPlatformData();
    const auto tests = ReadAllTests();
    ASSERT_FALSE(tests.empty());
    for (const auto& [number, t] : tests) {
        const std::string where = "Test" + number;
        // A number that is not made of digits makes std::stoi throw, which fails the test as well.
        EXPECT_LT(std::stoi(number), 500) << where << ": factory tests are numbered below 500";
        EXPECT_TRUE(FileExists(JoinPath(kInstall, "scripts/Script" + t.script + ".txt"))) << where;
        EXPECT_TRUE(FileExists(JoinPath(kInstall, "scripts/Script" + t.seqSetup + ".txt"))) << where;
        ASSERT_TRUE(sections.count(t.testSet)) << where << ": no section " << t.testSet;
        const auto& bands = sections.at(t.testSet).bands;
        ASSERT_TRUE(bands.count(t.band)) << where << ": no band " << t.band << " in " << t.testSet;
        const Band& band = bands.at(t.band);

        // The same file is read a second time, now by the program's reader. The checks below hold
        // the two readings against each other, so a fault in either reader shows up as a
        // difference.
        const clsChanData data = LoadTest(appDir.Path(), number);
        EXPECT_EQ(data.Script, t.script) << where;
        EXPECT_EQ(data.TestSet, t.testSet) << where;
        EXPECT_EQ(data.Band, t.band) << where;
        // Fatal because the loop below indexes t.channels with the program's channel count.
        ASSERT_EQ(data.ChannelCount(), static_cast<int>(t.channels.size())) << where;
        EXPECT_EQ(data.BandCode, band.code) << where << ": the band record of another section was read";
        for (int k = 1; k <= data.ChannelCount(); ++k) {
            const long ch = t.channels[k - 1];
            EXPECT_TRUE(InSomeRange(band, ch)) << where << ": channel " << ch << " outside " << t.band;
            const auto [g, a] = Frequencies(data, k);
            // Both paths of every channel have a general cable factor, and lie within the reach
            // of the reference instruments of the default bench (3000 MHz).
            EXPECT_TRUE(OnGeneralGrid(g)) << where << ": channel " << ch << " at " << g << " MHz";
            EXPECT_TRUE(OnGeneralGrid(a)) << where << ": channel " << ch << " at " << a << " MHz";
        }
        // The two general calibration files carry measured cable loss, so the rule that factors
        // are zero cannot hold for them.
        if (number != "498" && number != "499") {
            for (const auto& f : t.factors)
                EXPECT_EQ(f, "0") << where << ": factory tests carry no custom factors";
        }
    }
}

// The factory files are exactly what the program's own writers would write for their content, so
// a test saved from a template and a sequence saved unchanged look like the factory ones.
TEST(FactoryData, FactoryTestsAndSequencesAreWhatTheProgramWrites)
{
    FactoryAppDir appDir;
    FakePlatform platform;
    for (const auto& name : FilesIn("tests", ".txt")) {
        // With three arguments this is the program's own reader, not the layout checker above. The
        // result goes back through the program's writer, and any difference in spacing, number
        // format or line ends shows in the comparison of whole files.
        const auto data = ReadTestFile(appDir.Path(), name.substr(4, 3), platform);
        ASSERT_TRUE(data.has_value()) << name;
        EXPECT_EQ(JoinLinesCrLf(TestFileLines(*data)), Whole(JoinPath(kInstall, "tests/" + name))) << name;
    }
    for (const auto& name : FilesIn("sequences", ".txt")) {
        // "Sequence" has eight letters, so the number starts at position 8: "Sequence101.txt"
        // gives "101".
        const auto data = ReadSequenceFile(appDir.Path(), name.substr(8, 3), platform);
        ASSERT_TRUE(data.has_value()) << name;
        EXPECT_EQ(JoinLinesCrLf(SequenceFileLines(*data)), Whole(JoinPath(kInstall, "sequences/" + name))) << name;
    }
}

TEST(FactoryData, ProgramListsEveryTestSetWithItsSystemTestScript)
{
    FactoryAppDir appDir;
    FakePlatform platform;
    const auto listed = PlatformTestSets(appDir.Path(), platform);
    ASSERT_TRUE(listed.has_value());
    std::set<std::string> names(listed->begin(), listed->end());
    // A set drops duplicates, so it is smaller than the list exactly when a name occurs more than
    // once.
    EXPECT_EQ(names.size(), listed->size()) << "a Test Set is listed twice";
    for (const auto& name : kIdentifiedNames) {
        EXPECT_TRUE(names.count(name)) << name;
        const auto script = SystemTestScript(appDir.Path(), name, platform);
        // Fatal, as the script number is dereferenced in the next line. The file is then looked
        // for in the laid-out directory under the capitalised folder name that the program uses.
        ASSERT_TRUE(script.has_value()) << name;
        EXPECT_TRUE(FileExists(JoinPath(appDir.Path(), "Scripts/Script" + *script + ".txt"))) << name;
    }
}

TEST(FactoryData, EveryIdentifiedTestSetHasATemplateTest)
{
    std::map<std::string, std::vector<TestFile>> bySet;
    // The records are copied into the groups because the map that ReadAllTests returns lives no
    // longer than this loop.
    for (const auto& [number, t] : ReadAllTests())
        bySet[t.testSet].push_back(t);
    for (const auto& name : kIdentifiedNames) {
        ASSERT_TRUE(bySet.count(name)) << "no factory test for " << name;
        // New tests are made from a factory test of the Test Set; the general analog checks cannot
        // serve, and a test ending in 0 offers no cable calibration.
        bool hasTemplate = false;
        // One suitable test is enough. A Test Set whose tests are all general analog checks or are
        // numbered like 120 fails, even though it has factory tests.
        for (const auto& t : bySet[name])
            if (t.band != "(General Analog)" && t.number.back() != '0')
                hasTemplate = true;
        EXPECT_TRUE(hasTemplate) << name;
    }
}

// The general calibration tests hold the 50 MHz grid in their first 19 blocks, and their factory
// factors are the loss of the standard cable kit, which the default bench's cables have.
TEST(FactoryData, GeneralCalibrationTestsCoverTheGrid)
{
    FactoryAppDir appDir;
    const auto tests = ReadAllTests();
    for (const std::string number : {"498", "499"}) {
        ASSERT_TRUE(tests.count(number));
        const TestFile& t = tests.at(number);
        EXPECT_EQ(t.testSet, "All");
        const clsChanData data = LoadTest(appDir.Path(), number);
        ASSERT_GE(data.ChannelCount(), 19) << number;
        for (int k = 1; k <= 19; ++k) {
            // The 19 blocks run through three stretches: k = 1 to 3 gives 400 to 500 MHz, k = 4 to
            // 8 gives 800 to 1000, and k = 9 to 19 gives 1700 to 2200. Each stretch has its own
            // base because the gaps between them are wider than 50 MHz.
            const double grid = k <= 3 ? 350 + 50 * k : k <= 8 ? 600 + 50 * k : 1250 + 50 * k;
            // 498 is for instruments without the high range: its top grid points repeat 1800 MHz.
            const double expected = number == "498" ? std::min(grid, 1800.0) : grid;
            EXPECT_DOUBLE_EQ(Frequencies(data, k).first, expected) << number << " block " << k;
            EXPECT_NE(t.factors[k - 1], "0") << number << " block " << k;
        }
    }
}

TEST(FactoryData, GeneralFactorsCorrectTheStandardCableAtEveryFactoryChannel)
{
    FactoryAppDir appDir;
    AppState state;
    state.AppDir = appDir.Path();
    FakePlatform platform;  // an out-of-band frequency would show a message and fail the test
    clsInterpolateCF interpolate(state, platform);
    for (const auto& [number, t] : ReadAllTests()) {
        // The general tests are the source of the factors, so only the tests that draw on them are
        // looked at here.
        if (t.testSet == "All")
            continue;
        const clsChanData data = LoadTest(appDir.Path(), number);
        for (int k = 1; k <= data.ChannelCount(); ++k) {
            const auto [g, a] = Frequencies(data, k);
            for (double mhz : {g, a}) {
                const double ghz = mhz / 1000;
                // The loss of the cable in dB with the frequency in GHz. At 900 MHz it is 0.3 +
                // 0.854 + 0.09 = 1.244, so the factor expected there is about -1.244. The factor
                // has the opposite sign because it corrects for the loss.
                const double loss = 0.3 + 0.9 * std::sqrt(ghz) + 0.1 * ghz;
                for (bool wide : {true, false}) {
                    // The narrow file has no grid points above 1800 MHz, so a higher frequency has
                    // nothing to be compared with there.
                    if (!wide && mhz > 1800)
                        continue;
                    const float cf = interpolate.GetInterpolatedCF(static_cast<float>(mhz), wide);
                    // The tolerance of 0.02 dB leaves room for interpolating a curved function
                    // between points 50 MHz apart and for the rounding of the stored factors.
                    EXPECT_NEAR(cf, -loss, 0.02) << "Test" << number << " channel " << k << " at " << mhz << " MHz";
                }
            }
        }
    }
}

// ---------------------------------------------------------------- sequences

TEST(FactoryData, FactorySequencesChainTestsOfOneTestSet)
{
    FactoryAppDir appDir;
    const auto sections = ReadPlatformData();
    const auto tests = ReadAllTests();
    const auto files = FilesIn("sequences", ".txt");
    ASSERT_FALSE(files.empty());
    for (const auto& name : files) {
        ASSERT_EQ(name.size(), 15u) << name;
        EXPECT_TRUE(StartsWith(name, "Sequence")) << name;
        EXPECT_LE(std::stoi(name.substr(8, 3)), 299) << name;
        const auto lines = Lines(JoinPath(kInstall, "sequences/" + name));
        // Four header lines, two tests and two lines at the end. This also makes sure that the
        // list of numbers below is not empty when its front is taken.
        ASSERT_GE(lines.size(), 8u) << name;
        EXPECT_EQ(lines[0], "@General Information") << name;
        EXPECT_EQ(lines[1], "SequenceFile=" + name) << name;
        EXPECT_EQ(KeyOf(lines[2]), "TestSet") << name;
        EXPECT_EQ(KeyOf(lines[3]), "Description") << name;
        EXPECT_LE(ValueOf(lines[3]).size(), 85u) << name;
        const std::string testSet = ValueOf(lines[2]);
        EXPECT_TRUE(sections.count(testSet)) << name;
        EXPECT_EQ(lines.back(), "@End") << name;
        EXPECT_EQ(lines[lines.size() - 2], "") << name;
        std::vector<std::string> numbers;
        // The last two lines, one empty and one "@End", are left out. In a file of 8 lines the
        // tests stand at positions 4 and 5.
        for (size_t i = 4; i + 2 < lines.size(); ++i) {
            EXPECT_EQ(KeyOf(lines[i]), "TestFile") << name << " line " << i + 1;
            numbers.push_back(ValueOf(lines[i]));
        }
        EXPECT_GE(numbers.size(), 2u) << name;
        // Comparing text gives the same order as comparing numbers here, since the numbers have
        // three digits each. Equal neighbours pass, so a sequence may run a test twice.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << name;
        for (const auto& n : numbers) {
            ASSERT_TRUE(tests.count(n)) << name << ": no test " << n;
            EXPECT_EQ(tests.at(n).testSet, testSet) << name << ": test " << n;
        }
        FakePlatform platform;
        const auto read = ReadSequenceFile(appDir.Path(), name.substr(8, 3), platform);
        ASSERT_TRUE(read.has_value()) << name;
        EXPECT_EQ(read->TestSet, testSet) << name;
        EXPECT_EQ(read->Tests, numbers) << name;
        // The set-up steps run from the first test's set-up script.
        const std::string setup = JoinPath(kInstall, "scripts/Script" + tests.at(numbers.front()).seqSetup + ".txt");
        const std::string text = Whole(setup);
        EXPECT_NE(text.find("@Procedure=-3"), std::string::npos) << name;
        EXPECT_NE(text.find("@Procedure=-4"), std::string::npos) << name;
    }
}

// ---------------------------------------------------------------- scripts

const std::set<std::string> kTokens = {"b", "bch", "fsa", "fsg", "fsg20", "fsghz", "fts", "isa", "isg", "n", "notb"};

// Either one of the fixed names or "fts" with a signed distance. "fts+" and "fts-" with nothing
// after the sign are refused by the length check.
bool ValidToken(const std::string& token)
{
    if (kTokens.count(token))
        return true;
    if ((StartsWith(token, "fts+") || StartsWith(token, "fts-")) && token.size() > 4)
        return ParseInteger(token.substr(3)).has_value();
    return false;
}

// Each condition is paired with the line that closes its block. The pairing matters: a block
// opened by "no SAGSM" is not closed by "@EndSkip". Spelling and letter case must match exactly.
const std::map<std::string, std::string> kConditions = {
    {"no GSM", "@EndSkip"},        {"no WCDMA", "@EndSkip"},      {"no SACDMA", "@EndSASkip"},
    {"no CDMA2000", "@EndSkip"},   {"no SACDMA2K", "@EndSASkip"}, {"no 1xEVDO", "@EndSkip"},
    {"no SA1xEVDO", "@EndSASkip"}, {"no SAWCDMA", "@EndSASkip"},  {"no TD-SCDMA", "@EndSkip"},
    {"no EGPRS", "@EndSkip"},      {"no AMPS", "@EndSkip"},       {"no SANADC", "@EndSASkip"},
    {"no RFS2", "@EndSkip"},       {"no SA", "@EndSkip"},         {"no SAEDGEGSM", "@EndSASkip"},
    {"no SAGSM", "@EndSASkip"},    {"pcs", "@EndSkip"},           {"no RF OUT ONLY", "@EndSkip"},
    {"R324E", "@EndSkip"},
};

// This set has two uses. A script line with another key is reported as unknown, and within a
// measurement block a key from this set marks the end of the block. A new command must be added
// here, or it would be read as part of the results before it.
const std::set<std::string> kCommandKeys = {"",      "!",    "end", "pic", "pica", "msg", "msga",
                                            "title", "wait", "tmo", "sa",  "sg",   "ts",  "@EndSASkip"};

// "*" leaves that side open. Whether at least one side has a number is checked by the caller,
// which sees both.
bool IsLimit(const std::string& v)
{
    return v == "*" || ParseNumber(v).has_value();
}

// Checks one measurement block: the lines after the query up to the next command. Gives the number
// of lines it consumed.
size_t CheckMeasurementBlock(const std::vector<std::string>& lines, size_t i, const std::string& where)
{
    size_t at = i;
    // Past the last line it answers "end", which is one of the command keys. The scan therefore
    // stops at the end of the list in the same way as at the next command.
    auto key = [&](size_t k) { return k < lines.size() ? KeyOf(lines[k]) : std::string("end"); };
    if (key(at) == "trig")
        ++at;
    // "avg" is looked for after "trig", so the two are accepted in this order only. In the other
    // order "trig" would be taken for the first line of a value block and fail the format check.
    if (key(at) == "avg") {
        const auto n = ParseInteger(ValueOf(lines[at]));
        EXPECT_TRUE(n && *n >= 1) << where << ": " << lines[at];
        ++at;
    }
    int valueBlocks = 0;
    while (at < lines.size() && !kCommandKeys.count(key(at)) && !StartsWith(lines[at], "@")) {
        const std::string block = where + " line \"" + lines[at] + "\"";
        // All three are optional but must keep this order, because each is tried once. A block may
        // carry none, one or several of them before its result lines.
        for (const char* optional : {"ref", "calc", "store"})
            if (key(at) == optional)
                ++at;
        // A skipped value has one line instead of five. It counts as a value block, so a query
        // whose values are all skipped is still complete.
        if (key(at) == "skip") {
            const std::string m = ValueOf(lines[at]);
            EXPECT_TRUE(m.empty() || (ParseInteger(m) && *ParseInteger(m) >= 1)) << block;
            ++at;
            ++valueBlocks;
            continue;
        }
        EXPECT_LE(at + 5, lines.size()) << block << ": five result lines expected";
        // Reports the rest of the section as consumed. The caller's loop then ends instead of
        // reading the broken lines as commands.
        if (at + 5 > lines.size())
            return lines.size() - i;
        const std::string format = ValueOf(lines[at]);
        const std::string lower = ValueOf(lines[at + 1]);
        const std::string upper = ValueOf(lines[at + 2]);
        const std::string unit = ValueOf(lines[at + 3]);
        const std::string name = ValueOf(lines[at + 4]);
        EXPECT_EQ(KeyOf(lines[at]), "format") << block;
        EXPECT_EQ(format.find_first_not_of("0#."), std::string::npos) << block << ": format " << format;
        EXPECT_TRUE(IsLimit(lower)) << block << ": lower " << lower;
        EXPECT_TRUE(IsLimit(upper)) << block << ": upper " << upper;
        // With both sides open the measurement could never fail, so at least one limit is
        // required.
        EXPECT_FALSE(lower == "*" && upper == "*") << block;
        // IsLimit is asked again because the checks above do not stop the test; without it the
        // dereferences below could hit an empty result. Equal limits fail too, as the comparison
        // is strict.
        if (lower != "*" && upper != "*" && IsLimit(lower) && IsLimit(upper)) {
            EXPECT_LT(*ParseNumber(lower), *ParseNumber(upper)) << block;
        }
        EXPECT_LE(lower.size(), 10u) << block;
        EXPECT_LE(upper.size(), 10u) << block;
        EXPECT_LE(unit.size(), 7u) << block;
        // Frequencies expand to at most "2200.05", channel numbers to five digits.
        const std::string shown =
            ReplaceAll(ReplaceAll(ReplaceAll(name, "{fsg}", "2200.05"), "{fsa}", "2200.05"), "{n}", "99999");
        EXPECT_LE(shown.size(), 45u) << block << ": name too long for its column";
        at += 5;
        ++valueBlocks;
    }
    EXPECT_GE(valueBlocks, 1) << where << ": a query without a value block";
    // The number of lines after the query, which the caller adds to its own position. Its loop
    // increment then moves on to the command that ended the block.
    return at - i;
}

// One procedure section as script preparation finds it: from the first "@Procedure=<n>" anywhere
// in the text to the next "@Procedure=", without blank lines, up to its "end=" line.
void CheckProcedure(const std::string& script, const std::string& text, int procedure,
                    const std::set<std::string>& pictures)
{
    const std::string where = script + " procedure " + std::to_string(procedure);
    bool found = false;
    // The section is read twice, by the program's function and by the plain search below. That
    // shows that the file has the expected form and that the program sees the same lines.
    const auto section = ProcedureSection(text, static_cast<int16_t>(procedure), &found);
    EXPECT_TRUE(found) << where << ": script preparation does not find it";
    const std::string marker = "@Procedure=" + std::to_string(procedure);
    const size_t start = text.find(marker);
    ASSERT_NE(start, std::string::npos) << where << " is missing";
    // The marker is found as plain text: a longer number must not come first.
    const char after = start + marker.size() < text.size() ? text[start + marker.size()] : ' ';
    EXPECT_FALSE(after >= '0' && after <= '9') << where << ": marker of another procedure found first";
    size_t stop = text.find("@Procedure=", start + marker.size());
    // When no further marker follows, stop is npos, and passed as a length it takes everything to
    // the end of the text.
    std::vector<std::string> all = SplitLines(text.substr(start, stop == std::string::npos ? stop : stop - start));
    std::vector<std::string> lines;
    // Starts at 1 to leave out the marker line itself. The program's section includes that line,
    // which is why its first element is left out of the comparison below.
    for (size_t k = 1; k < all.size(); ++k)
        if (!all[k].empty())
            lines.push_back(all[k]);

    if (!section.empty()) {
        EXPECT_EQ(std::vector<std::string>(section.begin() + 1, section.end()), lines)
            << where << ": the section reads differently";
    }
    size_t end = 0;
    while (end < lines.size() && lines[end] != "end=")
        ++end;
    ASSERT_LT(end, lines.size()) << where << ": no end= line";
    // Cuts off the end line and whatever follows it, so remarks after it are not checked as
    // commands.
    lines.resize(end);

    bool inLoop = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string at = where + " line \"" + line + "\"";
        // Brace tokens, exactly as expansion reads them.
        std::string work = line;
        // Works on a copy and removes each token once it is checked, so both searches find the
        // next pair. A closing brace that stands before the opening one gives q < p and fails; one
        // left over at the end is caught after the loop.
        for (size_t p = work.find('{'); p != std::string::npos; p = work.find('{')) {
            const size_t q = work.find('}');
            ASSERT_TRUE(q != std::string::npos && q > p) << at;
            EXPECT_TRUE(ValidToken(work.substr(p + 1, q - p - 1))) << at;
            work.erase(p, q - p + 1);
        }
        EXPECT_EQ(work.find('}'), std::string::npos) << at;
        if (StartsWith(line, "@IfTrueSkip=")) {
            // "@IfTrueSkip=" is 12 characters long, and the rest of the line is the condition.
            const std::string condition = line.substr(12);
            ASSERT_TRUE(kConditions.count(condition)) << at << ": unknown condition";
            size_t k = i + 1;
            // Searches ahead for the closing line without moving i. The lines inside the block are
            // still checked one by one, as they run whenever the condition is false.
            while (k < lines.size() && lines[k] != kConditions.at(condition))
                ++k;
            EXPECT_LT(k, lines.size()) << at << ": block not closed by " << kConditions.at(condition);
            continue;
        }
        if (line == "@EndSkip" || line == "@EndSASkip")
            continue;
        if (line == "@BeginLoop") {
            EXPECT_FALSE(inLoop) << at << ": loops do not nest";
            inLoop = true;
            continue;
        }
        if (line == "@EndLoop") {
            EXPECT_TRUE(inLoop) << at;
            inLoop = false;
            continue;
        }
        const std::string key = KeyOf(line);
        // Lines of a measurement block do not reach this point, as the step at the end of the loop
        // passes over them. A result line met here has lost its query.
        ASSERT_TRUE(kCommandKeys.count(key)) << at << ": not a command";
        const std::string value = ValueOf(line);
        if (key == "pic" || key == "pica") {
            // The set holds lower-case names and scripts give pictures without their extension.
            // The comparison ignores letter case, so a script may spell a name differently from
            // the file.
            EXPECT_TRUE(pictures.count(ToLowerAscii(value + ".bmp"))) << at << ": no such picture";
        }
        if (key == "tmo") {
            // The line is read by position: the instrument at characters 4 and 5, the number from
            // character 7. Eight characters are the least that leaves one digit.
            ASSERT_GE(line.size(), 8u) << at;
            const std::string role = line.substr(4, 2);
            EXPECT_TRUE(role == "sa" || role == "sg" || role == "ts") << at;
            EXPECT_TRUE(ParseInteger(line.substr(7)).has_value()) << at;
        }
        // A question mark makes the command a query, and a query must be followed by its value
        // blocks. One that holds "opc?" is left out: its reply is not a measurement.
        if ((key == "sa" || key == "sg" || key == "ts") && value.find('?') != std::string::npos &&
            value.find("opc?") == std::string::npos)
            i += CheckMeasurementBlock(lines, i + 1, where + " query \"" + line + "\"");
    }
    EXPECT_FALSE(inLoop) << where << ": @BeginLoop without @EndLoop";
}

TEST(FactoryData, EveryScriptHasEveryProcedureWithItsEndLine)
{
    std::set<std::string> pictures;
    for (const auto& name : FilesIn("setups", ".bmp"))
        pictures.insert(ToLowerAscii(name));
    const auto scripts = FilesIn("scripts", ".txt");
    ASSERT_FALSE(scripts.empty());
    bool sawCc = false;
    for (const auto& name : scripts) {
        const std::string text = Whole(JoinPath(kInstall, "scripts/" + name));
        // The calibration script is checked for procedure 1 alone; every other script must have
        // all seven sections listed below.
        if (name == "ScriptCC.txt") {
            sawCc = true;
            CheckProcedure(name, text, 1, pictures);
            continue;
        }
        for (int procedure : {1, 2, 3, 4, 5, -3, -4})
            CheckProcedure(name, text, procedure, pictures);
    }
    EXPECT_TRUE(sawCc) << "the cable calibration script ScriptCC.txt is missing";
}

TEST(FactoryData, CableCalibrationStoresBothPathsOfEveryChannel)
{
    const std::string text = Whole(JoinPath(kInstall, "scripts/ScriptCC.txt"));
    const size_t loop = text.find("@BeginLoop");
    const size_t endLoop = text.find("@EndLoop");
    ASSERT_TRUE(loop != std::string::npos && endLoop > loop);
    // Limits the search to the loop. A store line outside it would satisfy a search of the whole
    // text but would not run for each channel.
    const std::string body = text.substr(loop, endLoop - loop);
    EXPECT_NE(body.find("store=cf{isg}"), std::string::npos);
    EXPECT_NE(body.find("store=cf{isa}"), std::string::npos);
}

// ---------------------------------------------------------------- instruments

struct InstrEntry
{
    std::string model;
    std::string kind;
    // The two-character beginnings of serial numbers, at least one for each entry. They are how a
    // serial number is located in a reply.
    std::vector<std::string> prefixes;
};

std::vector<InstrEntry> ReadInstrInfo()
{
    const auto lines = Lines(JoinPath(kInstall, "InstrInfo.txt"));
    std::vector<InstrEntry> entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (KeyOf(lines[i]) != "@Model")
            continue;
        InstrEntry e;
        e.model = ValueOf(lines[i]);
        // An entry has at least three lines: model, kind and first prefix. One cut short by the
        // end of the file is reported and left out.
        EXPECT_LT(i + 2, lines.size()) << e.model;
        if (i + 2 >= lines.size())
            break;
        e.kind = ValueOf(lines[i + 1]);
        e.prefixes.push_back(ValueOf(lines[i + 2]));
        // Collects further "Location" lines, however many follow directly. The first prefix was
        // taken by position before this, whatever its key.
        for (size_t k = i + 3; k < lines.size() && KeyOf(lines[k]) == "Location"; ++k)
            e.prefixes.push_back(ValueOf(lines[k]));
        entries.push_back(e);
    }
    return entries;
}

// The entry a reply matches, and the serial number its prefixes give, as the bus scan works it out.
const InstrEntry* Recognise(const std::vector<InstrEntry>& entries, const std::string& reply, std::string& serial)
{
    // The first entry whose model text occurs anywhere in the reply wins, so the order of the file
    // decides when one model's text is part of another's. The result points into the given vector,
    // which must outlive it.
    for (const auto& e : entries) {
        if (reply.find(e.model) == std::string::npos)
            continue;
        serial.clear();
        for (const auto& prefix : e.prefixes) {
            const size_t p = reply.find(prefix);
            // In "Maker,R470,GB12345678,A.01.00" the prefix "GB" is found at position 11 and the
            // ten characters from there are "GB12345678". A prefix too near the end of the reply
            // leaves the serial number as it was.
            if (p != std::string::npos && p + 10 <= reply.size())
                serial = reply.substr(p, 10);
            // After the two letters the other eight characters must form an integer. This drops a
            // prefix that happened to match inside another word. The loop goes on to the remaining
            // prefixes, so a later match replaces an earlier one.
            if (serial.size() == 10 && !ParseInteger(serial.substr(2)).has_value())
                serial.clear();
        }
        return &e;
    }
    return nullptr;
}

TEST(FactoryData, InstrInfoRecognisesEveryTestSetModel)
{
    const auto entries = ReadInstrInfo();
    std::set<std::string> kinds;
    for (const auto& e : entries) {
        EXPECT_TRUE(e.kind == "Test Set" || e.kind == "Signal Generator" || e.kind == "Spectrum Analyzer") << e.model;
        kinds.insert(e.kind);
        for (const auto& p : e.prefixes)
            EXPECT_EQ(p.size(), 2u) << e.model << ": prefix " << p;
    }
    EXPECT_EQ(kinds.size(), 3u) << "every kind of instrument needs an entry";
    for (const auto& model : kTestSetModels) {
        std::string serial;
        // The reply is built in four fields, with the serial number in the third, as the
        // instruments' own replies are.
        const auto* e = Recognise(entries, "Maker," + model + ",GB12345678,A.01.00", serial);
        ASSERT_NE(e, nullptr) << model;
        EXPECT_EQ(e->model, model) << "another entry's model text is found first";
        EXPECT_EQ(e->kind, "Test Set") << model;
        EXPECT_EQ(serial, "GB12345678") << model;
    }
}

// The identification replies of the shipped benches: every instrument but the unknown device is
// recognised with its serial number.
TEST(FactoryData, InstrInfoRecognisesTheSimulatedBenchInstruments)
{
    const auto entries = ReadInstrInfo();
    const std::string benches = QUILLON_BENCH_DIR;
    int replies = 0;
    for (const auto& file : ListFolder(benches)) {
        // The folder may hold other files; only bench files are searched.
        if (!EndsWith(file, ".yaml"))
            continue;
        for (const auto& line : Lines(JoinPath(benches, file))) {
            // A plain text search, not a YAML reader. It finds the reply in block style and inside
            // a flow map alike, and passes over lines where a comment sign comes before the key.
            const size_t at = line.find("idn:");
            if (at == std::string::npos || line.find('#') < at)
                continue;
            std::string reply = TrimSpaces(line.substr(at + 4));
            // Takes what lies between the quotes and drops anything behind the closing one. For
            // "A,B" in quotes the closing quote is at position 4, so 3 characters are taken from
            // position 1.
            if (reply.size() >= 2 && (reply.front() == '"' || reply.front() == '\''))
                reply = reply.substr(1, reply.find(reply.front(), 1) - 1);
            ++replies;
            std::string serial;
            const InstrEntry* e = Recognise(entries, reply, serial);
            // Must come before the fatal check below: for this device the right result is no entry
            // at all.
            if (reply.find("QDM100") != std::string::npos) {
                EXPECT_EQ(e, nullptr) << file << ": the unknown device must stay unknown";
                continue;
            }
            ASSERT_NE(e, nullptr) << file << ": " << reply;
            // The third field is the serial number; one of another form (a bench that tests the
            // serial-number prompt) must give none, so that the user is asked.
            std::string field = reply;
            // Each pass removes one field with its comma: "Maker,R470,GB1,A" becomes "R470,GB1,A"
            // and then "GB1,A". Without a comma, find gives npos and adding 1 makes it 0, so the
            // text stays whole.
            for (int k = 0; k < 2; ++k)
                field = field.substr(std::min(field.size(), field.find(',') + 1));
            field = field.substr(0, field.find(','));
            // Worked out apart from Recognise, so the two can disagree: two capital letters and
            // eight digits. The casts are needed because std::isupper is undefined for negative
            // values, which a plain char can have.
            const bool wellFormed = field.size() == 10 && std::isupper(static_cast<unsigned char>(field[0])) &&
                                    std::isupper(static_cast<unsigned char>(field[1])) &&
                                    field.find_first_not_of("0123456789", 2) == std::string::npos;
            EXPECT_EQ(serial, wellFormed ? field : std::string()) << file << ": " << reply;
        }
    }
    // A test that found no replies would otherwise pass without having checked anything.
    if (replies == 0)
        GTEST_SKIP() << "no bench files in " << benches;
}

// ---------------------------------------------------------------- pictures, help, licence, line ends

TEST(FactoryData, TextFilesEndEveryLineWithCrLf)
{
    std::vector<std::string> paths = {"InstrInfo.txt", "PlatformData.txt", "license.txt"};
    for (const std::string folder : {"tests", "sequences", "scripts"})
        for (const auto& name : FilesIn(folder, ".txt"))
            paths.push_back(folder + "/" + name);
    for (const auto& rel : paths) {
        const std::string text = Whole(JoinPath(kInstall, rel));
        // An empty text would fail the check of its ending too, but would give no hint that the
        // file is empty or could not be read.
        ASSERT_FALSE(text.empty()) << rel;
        EXPECT_TRUE(EndsWith(text, "\r\n")) << rel;
        for (size_t i = 0; i < text.size(); ++i) {
            // The test for i == 0 keeps text[i - 1] inside the string when the file begins with a
            // line feed.
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
                ADD_FAILURE() << rel << ": bare line feed at byte " << i;
                break;
            }
            // Besides carriage return and line feed, only the range from 0x20 to 0x7F passes, so a
            // tab is reported as well. The cast makes bytes from 0x80 upwards compare as large
            // values where char is signed.
            if (static_cast<unsigned char>(text[i]) >= 0x80 || (text[i] < 0x20 && text[i] != '\r' && text[i] != '\n')) {
                ADD_FAILURE() << rel << ": unexpected byte at " << i;
                break;
            }
        }
    }
}

TEST(FactoryData, CablingPicturesAreBitmaps)
{
    const auto names = FilesIn("setups", ".bmp");
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        const std::string bytes = Whole(JoinPath(kInstall, "setups/" + name));
        // 14 bytes of file header and 40 of picture header. Below that size the reads by position
        // would run past the data.
        ASSERT_GE(bytes.size(), 54u) << name;
        EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
        auto u32 = [&](size_t at) {
            // Puts a little-endian number together from its highest byte down, so the result does
            // not depend on the machine. The bytes 36 00 00 00 in hexadecimal give 54.
            uint32_t v = 0;
            for (int k = 3; k >= 0; --k)
                v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
            return v;
        };
        // A size field that differs from the real length shows a picture that was cut off or had
        // bytes added or changed on the way.
        EXPECT_EQ(u32(2), bytes.size()) << name << ": size field";
        EXPECT_LT(u32(10), bytes.size()) << name << ": pixel data offset";
        EXPECT_EQ(u32(14), 40u) << name << ": header";
    }
}

TEST(FactoryData, HelpHasAProblemsTopicAndTheLicenceIsPresent)
{
    const std::string help = Whole(JoinPath(kInstall, "help/index.html"));
    // The topic and the link to it are checked separately: either could be renamed alone, and the
    // link would then lead nowhere.
    EXPECT_NE(help.find("id=\"problems\""), std::string::npos);
    EXPECT_NE(help.find("href=\"#problems\""), std::string::npos);
    const std::string licence = Whole(JoinPath(kInstall, "license.txt"));
    EXPECT_NE(licence.find("Quillon"), std::string::npos);
    EXPECT_NE(licence.find("Permission is hereby granted"), std::string::npos);
}

// ---------------------------------------------------------------- what the build made

// Unpacks a copy of each archive the build packed with the program's own extractor and compares
// the result with the source folder, byte for byte and name for name.
TEST(FactoryData, BuiltArchivesUnpackToExactlyTheSourceFiles)
{
    // Stops with one clear message when the build has made nothing, instead of a failure for each
    // file.
    ASSERT_TRUE(FolderExists(kBuiltShare)) << kBuiltShare << " was not built";
    struct Archive
    {
        const char* file;
        const char* folder;
        const char* suffix;
    };
    for (const Archive& a : {Archive{"testfiles.cng", "tests", ".txt"}, Archive{"setupfiles.cng", "setups", ".bmp"},
                             Archive{"scriptfiles.cng", "scripts", ".txt"}}) {
        const std::string packed = Whole(JoinPath(kBuiltShare, a.file));
        ASSERT_FALSE(packed.empty()) << a.file;

        // Read as a stream of members: names in order, stored checksums as the format writes them.
        ArchiveReader reader(packed);
        std::vector<std::string> names;
        ArchiveMember member;
        std::string checksum;
        ArchiveReader::Status status;
        // The loop ends on any status other than Member. The check after it tells the regular end
        // from an archive that broke off or could not be read.
        while ((status = reader.Next(member, checksum)) == ArchiveReader::Status::Member) {
            names.push_back(member.Name);
            EXPECT_EQ(checksum, ChecksumText(member.Data)) << a.file << ": " << member.Name;
        }
        EXPECT_EQ(status, ArchiveReader::Status::End) << a.file;
        EXPECT_EQ(reader.Count(), static_cast<int>(names.size())) << a.file;
        // Compares the order too, not just the set of names: the archive must list its members as
        // the folder listing does.
        EXPECT_EQ(names, FilesIn(a.folder, a.suffix)) << a.file;

        TempDir dir;
        // The extractor deletes an archive it has unpacked whole, so it is given a copy. Working
        // on the build's own file would leave nothing for the next run.
        dir.Write(a.file, packed);
        FakePlatform platform;
        clsFileExtractor extractor(platform);
        extractor.Overwrite(true);
        extractor.ExtractFiles(dir / a.file, dir / "out");
        EXPECT_FALSE(FileExists(dir / a.file)) << a.file << ": an archive unpacked whole is deleted";
        // Compares complete listings, so a file too many is found as well as a missing one. The
        // contents follow below.
        EXPECT_EQ(ListFolder(dir / "out"), FilesIn(a.folder, a.suffix)) << a.file;
        for (const auto& name : FilesIn(a.folder, a.suffix))
            EXPECT_EQ(Whole(dir / ("out/" + name)), Whole(JoinPath(kInstall, std::string(a.folder) + "/" + name)))
                << a.file << ": " << name;
    }
    for (const std::string plain : {"InstrInfo.txt", "PlatformData.txt", "license.txt", "help/index.html"})
        EXPECT_EQ(Whole(JoinPath(kBuiltShare, plain)), Whole(JoinPath(kInstall, plain))) << plain;
    for (const auto& name : FilesIn("sequences", ".txt"))
        EXPECT_EQ(Whole(JoinPath(kBuiltShare, "Sequences/" + name)), Whole(JoinPath(kInstall, "sequences/" + name)))
            << name;
}

// ---------------------------------------------------------------- on the simulated benches

class NoTaskSelector : public TaskSelectorLink
{
public:
    // Fails the test when identification turns off the buttons for single runs, as it would then
    // have found no Test Set that tests can be run on.
    void DisableRunSingle() override { ADD_FAILURE() << "run buttons disabled"; }
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override
    {
        // Takes off the first and last characters, which are taken to be quotes, and turns dots
        // into underscores: a quoted A.01.00 becomes A_01_00. Text shorter than two characters is
        // left whole, since size() - 2 would wrap around.
        return ReplaceAll(revision.size() >= 2 ? revision.substr(1, revision.size() - 2) : revision, ".", "_");
    }
    // The function is declared not to return, so throwing is the way to leave it. The exception
    // ends the run and fails the test.
    [[noreturn]] void ShutDown() override { throw std::runtime_error("shut down"); }
};

// The run window as a test runs a procedure: set-up windows are confirmed, and a pause (a failed
// line with stop on failure lit, or an empty script line) fails the test.
class Unattended : public RunCallbacks
{
public:
    // Set by the caller before the run, from what CheckCalFactors found out about the test's
    // factors.
    int32_t calFacType = 0;
    // Runs begin with 4. The tests look at the value afterwards and require that it has not become
    // 6.
    int32_t status = 4;
    void TogglePause() override { ADD_FAILURE() << "the run paused"; }
    void EndRunControls() override {}
    int32_t Status() const override { return status; }
    void SetStatus(int32_t value) override { status = value; }
    void SetStatusCaption(const std::string&) override {}
    // With this on, a failed measurement leads to TogglePause, which records the failure. If it
    // were off, a failed line would show only in the report and the counters.
    bool StopOnFailureLit() const override { return true; }
    int32_t CalFacType() const override { return calFacType; }
    void ShowResultTail() override {}
    void ShowResultText(const std::string&) override {}
    void LetEventsRun() override {}
    void CountersChanged() override {}
    void EnableStopOnFailure() override {}
    void EndSingleStep() override {}
    // Continues at once. The real window waits for a user, and the run would not get past its
    // first cabling picture.
    void ShowSetupModal(frmSetup& window) override { window.Cont(); }
    [[noreturn]] void ShutDown() override { throw std::runtime_error("shut down"); }
};

// A simulated bench for one Test Set: a shipped bench file or a bench written here.
struct FactoryBench
{
    // One of file and yaml is filled and the other left empty; an empty file name is what makes
    // the tests load the text.
    std::string file;  // a shipped bench, or
    std::string yaml;  // a bench of an R470 on another application (below)
    std::string name;  // the name identification gives
    // Part of the message that identification asks on this bench. When it is empty, no question is
    // expected and the answer has no effect.
    std::string question;
    MsgAnswer answer = MsgAnswer::No;
};

// One bench for every Test Set that identification names.
std::vector<FactoryBench> FactoryBenches()
{
    auto Make = [](std::string file, std::string yaml, std::string name, std::string question = {},
                   MsgAnswer answer = MsgAnswer::No) {
        return FactoryBench{std::move(file), std::move(yaml), std::move(name), std::move(question), answer};
    };
    // A bench of one Test Set (a YAML flow map) with the default reference instruments.
    auto withReferences = [](const std::string& testSet) {
        return "seed: 1\ndevices:\n  - " + testSet +
               "\n"
               "  - {address: 19, type: signal_generator, idn: \"Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\"}\n";
    };
    // An R470 differs from bench to bench by its ta map alone, and at times by the analyzer's
    // formats. Without formats the key is left out, so that the analyzer keeps the simulator's own
    // set.
    auto r470 = [&](const std::string& ta, const std::string& analyzerFormats = "") {
        return withReferences(
                   "{address: 14, type: test_set, model: R470, idn: \"Simulated Bench Inc.,R470,GB44050123,A.01.00\", "
                   "options: [SPECTRUM, EGPRS], call_system: DIG2000, ta: " +
                   ta + "}") +
               "  - {address: 18, type: spectrum_analyzer, idn: \"Simulated Bench Inc.,QSA3000,JP43210789,A.10.05\"" +
               (analyzerFormats.empty() ? "" : ", formats: [" + analyzerFormats + "]") + "}\n";
    };
    auto other = [&](const std::string& testSet) {
        return withReferences(testSet) +
               "  - {address: 18, type: spectrum_analyzer, idn: \"Simulated Bench Inc.,QSA3000,JP43210789,A.10.05\"}\n";
    };
    // Used for the benches on which the analyzer measures CDMA but not CDMA 2000. Answering Yes
    // makes identification give the plain (CDMA) name; the same ta without the limited analyzer is
    // named (CDMA 2000).
    const std::string cdmaQuestion = "An R470 Test Set running (CDMA 2000) has been sensed.";
    return std::vector<FactoryBench>{
        Make("default.yaml", "", "R470 TA/LA (GSM/GPRS/EGPRS)"),
        Make("r470-w2140.yaml", "", "R470 W2140 TA (GSM)"),
        Make("r470-w2141.yaml", "", "R470 TA/LA (AMPS/136)"),
        Make("w2142-b0211.yaml", "", "R470 TA/LA (CDMA 2000)"),
        Make("cdma2000-sa-cdma-only.yaml", "", "R470 TA/LA (CDMA)", cdmaQuestion, MsgAnswer::Yes),
        Make("r470-w2143.yaml", "", "R470 TA/LA (WCDMA/FDD)"),
        Make("r470-w2146.yaml", "", "R470 TA/LA (1xEVDO)"),
        Make("r470-w2175.yaml", "", "R470 FS (GSM/GPRS/EGPRS)"),
        Make("", r470("{model: W2175A, revision: A.03.08, formats: [\"GSM\", \"AMPS/136\"], format: \"AMPS/136\"}"),
             "R470 FS (AMPS/136)"),
        Make("r470-w2177.yaml", "", "R470 FS (WCDMA/FDD)"),
        Make("", r470("{model: W2177A, revision: A.01.15, formats: [\"IS-2000/IS-95/AMPS\"]}"), "R470 FS (CDMA 2000)"),
        Make("", r470("{model: W2177A, revision: A.01.15, formats: [\"IS-2000/IS-95/AMPS\"]}", "CDMA"),
             "R470 FS (CDMA)", cdmaQuestion, MsgAnswer::Yes),
        Make("", r470("{model: W3875B, revision: B.01.02, formats: [\"IS-856\"]}"), "R470 FS (1xEVDO)"),
        Make("r470-w3850.yaml", "", "Corvel (GSM/GPRS/EGPRS)"),
        Make("", r470("{model: W3850A, revision: A.01.02, formats: [\"WCDMA\", \"GSM/GPRS\"]}"), "Corvel (WCDMA/FDD)"),
        Make("service-app-running.yaml", "", "R470 Service Application",
             "The R470 Service Application has been detected."),
        Make("r5850a.yaml", "", "R5850A (CDMA)"),
        Make("r6100a.yaml", "", "6100 R6100A (GSM)"),
        Make("r6107a.yaml", "", "R6107A IQAnalyzer"),
        Make("r324c.yaml", "", "R324C/R7701 (CDMA)"),
        Make("r324c-unquoted.yaml", "", "R324C (CDMA)"),
        Make("r324e.yaml", "", "R324E (CDMA)"),
        Make("r320b.yaml", "", "R320B Opt 800 (AMPS/136)"),
        Make("r322m.yaml", "", "R322M (GSM)"),
        Make("r322p.yaml", "", "R322P (GSM)"),
        Make("",
             other(
                 "{address: 14, type: test_set, model: R320B, idn: \"Simulated Bench Inc.,R320B,US37001111,B.05.00\"}"),
             "R320B"),
        Make(
            "",
            other(
                "{address: 14, type: test_set, model: R6100A, idn: \"Simulated Bench Inc.,R6100A,GB41000123,A.01.30\", "
                "application: GCAL, applications: [GCAL]}"),
            "R6100A (GSM)"),
        Make(
            "",
            other("{address: 14, type: test_set, model: R324E, idn: \"Simulated Bench Inc.,R324E,US38007890,C.02.00\", "
                  "options: [R7701]}"),
            "R324E/R7701 (CDMA)"),
    };
}

// Every factory test of a Test Set, on a bench whose Test Set identification names it, passes every
// line of its system test, analyzer and generator verification and loopback: each command is one
// the instruments know and each limit holds with the bench's noise, cables and accuracy.
TEST(FactoryData, EveryFactoryTestPassesOnTheBenchOfItsTestSet)
{
    const std::vector<FactoryBench> benches = FactoryBenches();
    const auto tests = ReadAllTests();
    // Loaded once and shared by all benches. The bench is changed inside the library, so each
    // change has to come before the instruments are searched for.
    auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
    ASSERT_TRUE(loaded.library) << loaded.error;
    std::set<std::string> covered;
    for (const FactoryBench& bench : benches) {
        SCOPED_TRACE(bench.file.empty() ? bench.name : bench.file);
        if (bench.file.empty()) {
            ASSERT_TRUE(sim::LoadBenchText(bench.yaml)) << sim::LastError();
        } else {
            ASSERT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + bench.file)) << sim::LastError();
        }
        // New for each bench: the calibration at the end of this loop writes factors into a test
        // file, and the next bench must start from the factory files.
        FactoryAppDir appDir;
        AppState state;
        state.AppDir = appDir.Path();
        state.TodayFolder = "12_22_2026";
        state.Visa = loaded.library;
        FakePlatform platform;
        // The bus is searched before the Test Set is identified, since identification works on the
        // instruments that were found.
        FindInstruments(state, platform);
        NoTaskSelector link;
        // Must be announced before IdentifyTestSet asks. VerifyAllUsed then proves that the
        // question did come and was not skipped.
        if (!bench.question.empty())
            platform.ExpectMessage(bench.answer, bench.question);
        IdentifyTestSet(state, platform, link);
        platform.VerifyAllUsed();
        // Clears what finding and identifying have shown, so the checks for an empty list below
        // see only messages of the runs.
        platform.messages.clear();
        // Every error the instruments report is shown, so a refused command cannot pass unseen.
        state.AllErrorMessages = true;
        const std::string name = state.RunContext.TestSetName;
        EXPECT_EQ(name, bench.name);
        covered.insert(name);
        ASSERT_TRUE(state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present &&
                    state.InstrumentTable[kSpectrumAnalyzer].Present)
            << name;

        CommandLayerBus bus(state, platform);
        // Counts the tests run for this name. Without the check after the loop, a Test Set with no
        // tests would pass with nothing done.
        int ran = 0;
        for (const auto& [number, t] : tests) {
            if (t.testSet != name)
                continue;
            for (int16_t procedure : {2, 3, 4, 5}) {
                const std::string where = name + " Test" + number + " procedure " + std::to_string(procedure);
                state.RunContext.TestNumber = number;
                // The counters belong to the shared state and would otherwise add up over the
                // runs, so a failure in one would be blamed on those after it.
                state.MeasurementCounters = {};
                ucCalFac calFac;
                // Decides from the test's file which kind of factor applies, and the run is given
                // the answer. Factory tests have zeros, so this is asked anew for every test and
                // not carried over.
                calFac.CheckCalFactors(state, number, state.GeneratorHighRange);
                Unattended run;
                run.calFacType = calFac.CalFacType();
                ScriptRunner runner(state, platform, bus, run);
                const TestEnd& end = runner.RunTest(procedure, 1, false);
                EXPECT_TRUE(end.Reached()) << where << ": " << end.Reason << "\n" << state.ResultText;
                EXPECT_EQ(state.ResultText.find("Encountered"), std::string::npos) << where << "\n" << state.ResultText;
                EXPECT_NE(run.status, 6) << where << "\n" << state.ResultText;
                EXPECT_EQ(state.MeasurementCounters.TestFailures, 0) << where << "\n" << state.ResultText;
                // Procedure 5 may end without a measurement; the other three must take at least
                // one, or a run that did nothing would pass.
                if (procedure != 5) {
                    EXPECT_GT(state.MeasurementCounters.TestMeasurements, 0) << where;
                }
                for (const auto& line : SplitLines(state.ResultText)) {
                    // The heading of the report also ends with "Fail", as the name of its last
                    // column, and must not be taken for a failed line.
                    EXPECT_FALSE(EndsWith(line, "Fail") && !StartsWith(line, "Measurement Name"))
                        << where << ": " << line;
                }
                // front() is safe to name here because the text after << is evaluated only when
                // the check has failed, and then the list is not empty. The list is cleared so one
                // message does not fail the following runs too.
                EXPECT_TRUE(platform.messages.empty()) << where << ": " << platform.messages.front().text;
                platform.messages.clear();
            }
            ++ran;
        }
        EXPECT_GT(ran, 0) << "no factory test for " << name;

        // The set-up steps of a sequence run from the first test's set-up script, and a custom
        // channel calibration of that test measures and stores both paths of every channel.
        const std::string first = [&] {
            for (const auto& [number, t] : tests)
                if (t.testSet == name)
                    return number;
            return std::string();
        }();
        if (first.empty())
            continue;
        state.RunContext.SeqSetupScript = tests.at(first).seqSetup;
        // The calibration comes last on purpose. The counters are reset before each run, and the
        // checks after the loop expect those of procedure 1.
        for (int16_t procedure : {-3, -4, 1}) {
            const std::string where = name + " Test" + first + " procedure " + std::to_string(procedure);
            // The negative procedures are the set-up steps of a sequence and come from
            // SeqSetupScript; procedure 1 belongs to the test itself.
            state.RunContext.SeqSetupRun = procedure < 0;
            state.RunContext.TestNumber = first;
            state.MeasurementCounters = {};
            Unattended run;
            ScriptRunner runner(state, platform, bus, run);
            const TestEnd& end = runner.RunTest(procedure, 1, false);
            EXPECT_TRUE(end.Reached()) << where << ": " << end.Reason << "\n" << state.ResultText;
            EXPECT_EQ(state.ResultText.find("Encountered"), std::string::npos) << where << "\n" << state.ResultText;
            EXPECT_NE(run.status, 6) << where << "\n" << state.ResultText;
            EXPECT_EQ(state.MeasurementCounters.TestFailures, 0) << where << "\n" << state.ResultText;
            EXPECT_TRUE(platform.messages.empty()) << where << ": " << platform.messages.front().text;
            platform.messages.clear();
        }
        state.RunContext.SeqSetupRun = false;
        // Each channel is measured once on the generator path and once on the analyzer path, so a
        // test with 5 channels gives 10 measurements.
        EXPECT_EQ(state.MeasurementCounters.TestMeasurements, 2 * static_cast<long>(tests.at(first).channels.size()))
            << name;
        int factors = 0;
        // Reads the file that the calibration has just rewritten in the laid-out directory, not
        // the factory file.
        for (const auto& line : Lines(JoinPath(appDir.Path(), "Tests/Test" + first + ".txt"))) {
            if (KeyOf(line) != "CalFactor")
                continue;
            ++factors;
            // The loss of the standard cable between 0.8 and 2.2 GHz.
            const auto v = ParseNumber(ValueOf(line));
            // The standard cable loses about 1.19 dB at 800 MHz and 1.86 dB at 2200 MHz, so its
            // factors lie between -2 and -1. A factor left at the factory's 0 falls outside and
            // shows a block that was not stored.
            EXPECT_TRUE(v && *v < -1 && *v > -2) << name << " Test" << first << ": stored " << line;
        }
        EXPECT_EQ(factors, 2 * static_cast<int>(tests.at(first).channels.size())) << name;
    }
    // The other direction of the check: every name must have been met on some bench. A name added
    // to the list without a bench fails here.
    for (const auto& name : kIdentifiedNames)
        EXPECT_TRUE(covered.count(name)) << name << " was not run on any bench";
    sim::FollowEnvironment();
}

// The general calibration of each range of instruments covers its grid: 499 on the default bench,
// 498 on the bench whose generator stops at 2000 MHz and analyzer at 1800 MHz.
TEST(FactoryData, GeneralCalibrationRunsOnTheInstrumentsItIsMeantFor)
{
    auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
    ASSERT_TRUE(loaded.library) << loaded.error;
    for (const auto& [bench, number] : {std::pair<std::string, std::string>{"default.yaml", "499"},
                                        std::pair<std::string, std::string>{"low-range.yaml", "498"}}) {
        SCOPED_TRACE(bench);
        ASSERT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + bench)) << sim::LastError();
        FactoryAppDir appDir;
        AppState state;
        state.AppDir = appDir.Path();
        state.TodayFolder = "12_22_2026";
        state.Visa = loaded.library;
        FakePlatform platform;
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        // Shows that the program itself picks this file for the instruments it found. The run
        // below would otherwise prove nothing about the choice.
        EXPECT_EQ(GeneralCalTest(state.GeneratorHighRange), number);

        CommandLayerBus bus(state, platform);
        Unattended run;
        state.RunContext.TestNumber = number;
        ScriptRunner runner(state, platform, bus, run);
        runner.RunTest(1, 1, false);
        EXPECT_NE(run.status, 6) << state.ResultText;
        // 19 grid points with two paths each make 38. The count holds for 498 too, whose top
        // blocks repeat 1800 MHz instead of being left out.
        EXPECT_EQ(state.MeasurementCounters.TestMeasurements, 38) << state.ResultText;
        EXPECT_EQ(state.MeasurementCounters.TestFailures, 0) << state.ResultText;
        EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    }
    sim::FollowEnvironment();
}

// The cable factor of every calibration block of every factory test and of both general files, on
// both grids, as custom and as general factors, is the one the program gave when it read the files
// anew for every lookup, to the last bit: once as the files are written and once they have settled
// on disk and are kept read.
TEST(FactoryData, CableFactorsAreTheReleasedProgramsToTheLastBit)
{
    FactoryAppDir appDir;
    AppState state;
    state.AppDir = appDir.Path();
    FakePlatform platform;
    // Blocks that do not exist are looked up on purpose, and a message shown for them must not
    // stop the test.
    platform.acceptAllOk = true;
    // Comparing the bit patterns tells values apart that == or a tolerance would let pass, such as
    // 0 and -0.
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    std::vector<std::string> numbers;
    for (const auto& [number, t] : ReadAllTests())
        numbers.push_back(number);
    for (const std::string general : {"498", "499"})
        numbers.push_back(general);
    int compared = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& number : numbers) {
            state.ChanData = LoadTest(appDir.Path(), number);
            const std::string path = TestFilePath(appDir.Path(), number);
            const int n = state.ChanData.ChannelCount();
            for (bool wide : {false, true}) {
                state.GeneratorHighRange = wide;
                const std::string generalPath = TestFilePath(appDir.Path(), GeneralCalTest(wide));
                // Goes one past the last block, of which there are two for each channel. With 5
                // channels block 11 does not exist, and both lookups must then report an invalid
                // block as the released reader finds none.
                for (int b = 1; b <= 2 * n + 1; ++b) {
                    const std::string block = std::to_string(b);
                    const std::string where = "Test" + number + " block " + block + (wide ? " wide" : "");
                    const auto was = released::ReadBlock(path, block);
                    const CalFactorValue custom = CalFactorForBlock(state, platform, kCalCustom, block);
                    const CalFactorValue general = CalFactorForBlock(state, platform, kCalGeneral, block);
                    if (!was) {
                        EXPECT_FALSE(custom.invalid.empty()) << where;
                        EXPECT_FALSE(general.invalid.empty()) << where;
                        continue;
                    }
                    const auto factor = ParseNumber(was->CalFactor);
                    ASSERT_TRUE(factor) << where;
                    // The text is read as a double and then narrowed to float. Reading it as a
                    // float directly could round differently in the last bit.
                    EXPECT_EQ(bits(custom.dB), bits(static_cast<float>(*factor))) << where;
                    const bool analyzer = was->Offset == "1";
                    // Analyzer blocks follow the n generator blocks, so n is taken off to get the
                    // channel. With 5 channels, block 7 has Offset 1 and belongs to channel 2.
                    const int k = std::stoi(was->Index) - (analyzer ? n : 0);
                    const float mhz = static_cast<float>(std::stod(released::ChannelFrequencies(
                        state.ChanData, static_cast<int16_t>(k), analyzer ? "FreqSA" : "FreqSG")));
                    int grid = 0;
                    ASSERT_TRUE(FindGridBlock(mhz, grid)) << where << " at " << mhz << " MHz";
                    const auto interpolated = released::GeneralFactor(generalPath, mhz, grid);
                    ASSERT_TRUE(interpolated) << where;
                    EXPECT_TRUE(general.ok()) << where << ": " << general.problem << general.invalid;
                    EXPECT_EQ(bits(general.dB), bits(*interpolated)) << where << " at " << mhz << " MHz";
                    ++compared;
                }
            }
        }
        // Every tenth of a megahertz of the grid of both general files.
        for (bool wide : {false, true}) {
            const std::string generalPath = TestFilePath(appDir.Path(), GeneralCalTest(wide));
            clsInterpolateCF interpolate(state, platform);
            // Counts in whole tenths and divides each time, so that no rounding error builds up
            // over 18001 steps. Frequencies between the bands, such as 600.0 MHz, have no grid
            // block and are skipped.
            for (int tenth = 4000; tenth <= 22000; ++tenth) {
                const float mhz = static_cast<float>(tenth) / 10.0f;
                int grid = 0;
                if (!FindGridBlock(mhz, grid))
                    continue;
                const auto was = released::GeneralFactor(generalPath, mhz, grid);
                ASSERT_TRUE(was) << mhz;
                EXPECT_EQ(bits(interpolate.GetInterpolatedCF(mhz, wide)), bits(*was)) << mhz << " MHz";
            }
        }
        // Guards against a pass in which nearly every block was skipped as missing and nothing was
        // really compared.
        EXPECT_GT(compared, 1000);
        EXPECT_TRUE(state.ResultText.empty()) << state.ResultText;
        // Files written a moment ago are read again at every lookup; settled ones are kept read.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// ---------------------------------------------------------------- outputs kept from release to release

// FNV-1a: a digest that is the same on every machine and build.
std::string Digest(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    // Read as unsigned char, because a signed char would extend the sign of bytes from 0x80
    // upwards and give another digest on such machines. The product wraps modulo 2^64, which is
    // defined for unsigned types.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hexadecimal digits and the closing null. The leading zeros keep all digests the same
    // length.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Ends every line, the last included, so that different divisions of the same text give different
// digests: "ab" alone becomes "ab" and a line feed, while "a" and "b" have one after each.
std::string Joined(const LineList& lines)
{
    std::string all;
    for (const std::string_view line : lines) {
        all += line;
        all += "\n";
    }
    return all;
}

// What every factory test gives on the bench of its Test Set: the prepared script, the report and the
// messages of each procedure, with the general factors of the factory files and, after a custom
// channel calibration of the Test Set's first test, with its own factors; and the general
// calibrations with the files they write. The digests in tests/data/factory-outputs.txt were taken
// from the program as released; set QUILLON_RECORD_FACTORY_OUTPUTS to a file name to write them anew.
TEST(FactoryData, EveryFactoryTestGivesTheOutputsOfTheReleasedProgram)
{
    const std::string fixture = std::string(QUILLON_TEST_DATA_DIR) + "/factory-outputs.txt";
    // Null when the variable is not set, which is the normal case: results are then compared. When
    // it is set, nothing is read from the fixture, so the recording works even without one.
    const char* record = std::getenv("QUILLON_RECORD_FACTORY_OUTPUTS");
    std::map<std::string, std::string> expected;
    if (!record) {
        for (const std::string& line : Lines(fixture)) {
            // Splits at the last tab. The digest contains none, so the name in front may hold
            // whatever it likes.
            const size_t tab = line.rfind('\t');
            if (tab != std::string::npos)
                expected[line.substr(0, tab)] = line.substr(tab + 1);
        }
        ASSERT_FALSE(expected.empty()) << fixture;
    }
    std::vector<std::string> recorded;
    std::set<std::string> seen;
    // Every result passes through here under a name that must be unique within the run, since the
    // fixture is looked up by it. On a mismatch the whole text is printed, as two differing
    // digests say nothing about what changed.
    auto check = [&](const std::string& where, const std::string& what) {
        const std::string digest = Digest(what);
        recorded.push_back(where + "\t" + digest);
        seen.insert(where);
        if (record)
            return;
        const auto it = expected.find(where);
        if (it == expected.end())
            ADD_FAILURE() << where << " was not recorded";
        else
            EXPECT_EQ(digest, it->second) << where << "\n" << what;
    };

    const auto tests = ReadAllTests();
    auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
    ASSERT_TRUE(loaded.library) << loaded.error;
    auto runAll = [&](AppState& state, FakePlatform& platform, const std::string& where, int16_t procedure,
                      int32_t calFacType) {
        // Counters, prepared script and report are emptied first, so that a run's digest depends
        // on that run and not on what was run before it.
        state.MeasurementCounters = {};
        state.PreparedScript.clear();
        state.ResultText.clear();
        Unattended run;
        run.calFacType = calFacType;
        CommandLayerBus bus(state, platform);
        ScriptRunner runner(state, platform, bus, run);
        SCOPED_TRACE(where);
        try {
            runner.RunTest(procedure, 1, false);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << where << ": " << e.what();
        }
        std::string messages;
        for (const auto& m : platform.messages)
            messages += m.text + "\n";
        platform.messages.clear();
        check(where + " prepared", Joined(state.PreparedScript));
        // Report, messages and final status go into one digest. The separator keeps text from
        // counting the same when it moves from the report to the messages.
        check(where + " report", state.ResultText + "\n--\n" + messages + "status " + std::to_string(run.status));
    };
    auto open = [&](const std::string& file, const std::string& yaml, AppState& state, FakePlatform& platform,
                    const std::string& appDir) {
        if (file.empty())
            EXPECT_TRUE(sim::LoadBenchText(yaml)) << sim::LastError();
        else
            EXPECT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + file)) << sim::LastError();
        state.AppDir = appDir;
        state.TodayFolder = "12_22_2026";
        state.Visa = loaded.library;
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        // Questions and notes from identification are not part of what is recorded; without this
        // they would end up in the first run's digest.
        platform.messages.clear();
    };

    for (const FactoryBench& bench : FactoryBenches()) {
        // New for each bench, as the calibration below changes the first test's file. The runs
        // above it depend on finding the factory's zeros there.
        FactoryAppDir appDir;
        AppState state;
        FakePlatform platform;
        if (!bench.question.empty())
            platform.ExpectMessage(bench.answer, bench.question);
        platform.acceptAllOk = true;
        open(bench.file, bench.yaml, state, platform, appDir.Path());
        const std::string name = state.RunContext.TestSetName;
        std::string first;
        for (const auto& [number, t] : tests) {
            if (t.testSet != name)
                continue;
            // Tests come in order of their number, so this is the lowest one of the Test Set.
            if (first.empty())
                first = number;
            for (int16_t procedure : {2, 3, 4, 5}) {
                state.RunContext.TestNumber = number;
                ucCalFac calFac;
                calFac.CheckCalFactors(state, number, state.GeneratorHighRange);
                runAll(state, platform, name + " Test" + number + " procedure " + std::to_string(procedure), procedure,
                       calFac.CalFacType());
            }
        }
        if (first.empty())
            continue;
        state.RunContext.SeqSetupScript = tests.at(first).seqSetup;
        state.RunContext.TestNumber = first;
        for (int16_t procedure : {-3, -4}) {
            state.RunContext.SeqSetupRun = true;
            runAll(state, platform, name + " Test" + first + " set-up " + std::to_string(procedure), procedure, 0);
        }
        state.RunContext.SeqSetupRun = false;
        // Comes after all runs with factory factors and before those with custom ones. Moved
        // further up, it would change the factors and so the digests of the first test.
        runAll(state, platform, name + " Test" + first + " custom calibration", 1, 0);
        check(name + " Test" + first + " custom calibration file",
              Whole(JoinPath(appDir.Path(), "Tests/Test" + first + ".txt")));
        for (int16_t procedure : {3, 4}) {
            ucCalFac calFac;
            // Asked again because the calibration has written real factors into the file; the
            // answer from before it would no longer fit.
            calFac.CheckCalFactors(state, first, state.GeneratorHighRange);
            runAll(state, platform, name + " Test" + first + " custom factors procedure " + std::to_string(procedure),
                   procedure, calFac.CalFacType());
        }
    }
    for (const std::string file : {"default.yaml", "low-range.yaml"}) {
        FactoryAppDir appDir;
        AppState state;
        FakePlatform platform;
        platform.acceptAllOk = true;
        open(file, "", state, platform, appDir.Path());
        // The program chooses the file by the generator it found, so each of the two benches runs
        // its own general calibration.
        const std::string general = GeneralCalTest(state.GeneratorHighRange);
        state.RunContext.TestNumber = general;
        runAll(state, platform, file + " general calibration", 1, 0);
        const std::string written = Whole(JoinPath(appDir.Path(), "Tests/Test" + general + ".txt"));
        check(file + " general calibration file", written);
        // Averages are written with the digits a single holds, not with the noise of their sum.
        for (const std::string& line : SplitLines(written)) {
            if (KeyOf(line) != "CalFactor")
                continue;
            const std::string v = ValueOf(line);
            // Counts the digits alone and leaves out sign and point: "-1.243815" has 7 and passes,
            // "-1.2438152" has 8 and fails.
            EXPECT_LE(std::count_if(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }), 7) << line;
        }
    }
    sim::FollowEnvironment();

    // A recording run ends here with all lines written in the order of the runs. There is nothing
    // to compare it with.
    if (record) {
        std::string text;
        for (const std::string& line : recorded)
            text += line + "\n";
        ASSERT_TRUE(WriteFileAtomic(record, text));
        return;
    }
    // Completes the comparison: check() reports results that the fixture lacks, and this reports
    // entries of the fixture that no run has produced.
    for (const auto& [where, digest] : expected)
        EXPECT_TRUE(seen.count(where)) << where << " is no longer produced";
}

}  // namespace
}  // namespace quillon
