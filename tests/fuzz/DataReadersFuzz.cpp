// Seeded random damage to valid test, sequence and platform files, fed to every reader of them, for
// a bounded time: no crash, no hang, and no file written. Set QUILLON_FUZZ_SEED to replay a seed and
// QUILLON_FUZZ_MS to run longer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "FakePlatform.hpp"
#include "FuzzSettings.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "data/SequenceFile.hpp"
#include "data/TestFile.hpp"
#include "script/BraceExpansion.hpp"
#include "script/ChannelFrequencies.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Lines that readers look for, and some that tempt them to read too far or too much.
const char* const kPieces[] = {
    "@End",
    "",
    "@Index=1",
    "@Index=2",
    "@Index=99",
    "Offset=1",
    "Offset=0",
    "Channel=32767",
    "Channel=-1",
    "CalFactor=1e308",
    "CalFactor=nan",
    "ScriptFile=Script",
    "ScriptFile=Script999.txt",
    "TestSet=",
    "Band=",
    "@TestSet=R470 TA/LA (GSM/GPRS/EGPRS)",
    "@Band=Test Band",
    "@Band=EGSM 900",
    "Ranges=2147483647",
    "Ranges=-1",
    "MinChan=-32768",
    "MaxChan=99999",
    "MinSGFreq=1e300",
    "ChanSpacing=inf",
    "BandCode={b}",
    "TestFile=0",
    "TestFile=999",
    "Description=",
    "=",
    "@",
    "\xE9\xFC\x80",
    "   ",
    "\t",
};

// An unreadable fixture becomes an empty text, which Mutate accepts and can grow again by
// inserting a piece.
std::string Fixture(const std::string& rel)
{
    return ReadWholeFile(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/data/appdir/" + rel).value_or("");
}

// Applies one to four random damages in a row, each to the result of the one before, so a cut file
// can still gain a line or have bytes changed. It works on its own copy, so the fixture texts stay
// whole for later rounds.
std::string Mutate(std::string text, std::mt19937& rng)
{
    // Values 6 and 7 both reach the default branch, so raw byte damage comes up twice as often as
    // each kind of line damage.
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> rounds(1, 4);
    for (int round = rounds(rng); round > 0; --round) {
        std::vector<std::string> lines = SplitLines(text);
        const size_t n = lines.size();
        // The bounds are unsigned, so n - 1 would wrap to a huge index for an empty text. With n
        // at 0 the range is 0 to 0, and the cases below test n before they index a line.
        std::uniform_int_distribution<size_t> at(0, n == 0 ? 0 : n - 1);
        switch (kind(rng)) {
            case 0:  // drop a line
                if (n)
                    lines.erase(lines.begin() + static_cast<long>(at(rng)));
                break;
            case 1:  // duplicate a line
                if (n)
                    lines.insert(lines.begin() + static_cast<long>(at(rng)), lines[at(rng)]);
                break;
            case 2:  // swap two lines
                if (n)
                    std::swap(lines[at(rng)], lines[at(rng)]);
                break;
            case 3: {  // insert a piece
                std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
                // Works on an empty text too, where the piece becomes the first line. Otherwise it
                // lands before an existing line, never after the last.
                lines.insert(lines.begin() + static_cast<long>(n ? at(rng) : 0), kPieces[piece(rng)]);
                break;
            }
            case 4:  // cut the file short
                if (n)
                    lines.resize(at(rng));
                break;
            case 5:  // change one value
                if (n) {
                    std::string& line = lines[at(rng)];
                    const auto eq = line.find('=');
                    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
                    // Everything up to the first '=' stays, so "Offset=1" keeps "Offset=" and gets
                    // a new value. A line without '=' stays whole and the value is put behind it.
                    line = (eq == std::string::npos ? line : line.substr(0, eq + 1)) + ValueOf(kPieces[piece(rng)]);
                }
                break;
            default: {  // change raw bytes, line ends included
                text = JoinLinesCrLf(lines);
                if (text.empty())
                    break;
                std::uniform_int_distribution<size_t> pos(0, text.size() - 1);
                std::uniform_int_distribution<int> byte(0, 255);
                // These are ten characters, indexes 0 to 9. A draw of 10 picks a random byte
                // instead, about one time in eleven.
                const char* const specials = "\r\n={}@ 0-.";
                std::uniform_int_distribution<int> special(0, 10);
                for (int i = 0; i < 3; ++i) {
                    const int s = special(rng);
                    text[pos(rng)] = s < 10 ? specials[s] : static_cast<char>(byte(rng));
                }
                // Goes to the next round without the join below, which would rebuild the text from
                // the lines and undo these bytes.
                continue;
            }
        }
        text = JoinLinesCrLf(lines);
    }
    return text;
}

// Maps the path of each regular file to its bytes, so comparing two snapshots shows a file that
// was added, removed or changed. A file that cannot be read gets a marker text, so losing access
// also shows as a difference.
std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            out[e.path().string()] = ReadWholeFile(e.path().string()).value_or("<unreadable>");
    }
    return out;
}

// Each round writes a set of files, takes a snapshot, runs the readers and compares. What the
// readers return is at most counted, since damaged input may be refused or accepted.
TEST(DataReadersFuzz, DamagedFilesNeverCrashHangOrWrite)
{
    std::string settingsError;
    const auto settings = testing::FuzzSettingsFromEnvironment(settingsError);
    ASSERT_TRUE(settings) << settingsError;
    const auto [seed, budgetMs] = *settings;
    std::mt19937 rng(seed);

    const std::string tests[] = {Fixture("Tests/Test011.txt"), Fixture("Tests/Test021.txt"),
                                 Fixture("Tests/Test031.txt")};
    const std::string platformText = Fixture("PlatformData.txt");
    const std::string sequences[] = {Fixture("Sequences/Sequence000.txt"), Fixture("Sequences/Sequence002.txt")};

    TempDir dir;
    FakePlatform platform;
    platform.acceptAllOk = true;
    long runs = 0, loaded = 0, sequencesRead = 0, parsed = 0;
    std::uniform_int_distribution<int> pick(0, 2);
    std::uniform_int_distribution<int> which(0, 3);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(budgetMs)) {
        ++runs;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(runs));
        // Damage one, two or all of the three files of a load.
        const int damage = which(rng);
        std::string test = tests[pick(rng)];
        std::string plat = platformText;
        std::string seq = sequences[pick(rng) % 2];
        // Values 0, 1 and 2 damage one file alone and 3 damages all three. With 1, for example,
        // only the platform data is damaged and the other two stay valid.
        if (damage == 0 || damage == 3)
            test = Mutate(test, rng);
        if (damage == 1 || damage == 3)
            plat = Mutate(plat, rng);
        if (damage == 2 || damage == 3)
            seq = Mutate(seq, rng);
        dir.Write("Tests/Test500.txt", test);
        dir.Write("PlatformData.txt", plat);
        dir.Write("Sequences/Sequence007.txt", seq);
        // Must follow the three writes, or they would show up as changes made by a reader.
        const auto before = Snapshot(dir.Path());

        // The parsers need no files: many more damaged texts per round of file I/O.
        std::string error;
        // Two texts per pass make 100 per round, the factor behind runs * 100 in the summary.
        for (int i = 0; i < 50; ++i) {
            if (ParseTestFile(SplitLines(Mutate(tests[pick(rng)], rng)), error))
                ++parsed;
            if (ParseSequenceFile(SplitLines(Mutate(sequences[pick(rng) % 2], rng)), error))
                ++parsed;
        }
        ReadTestFile(dir.Path(), "500", platform);
        if (ReadSequenceFile(dir.Path(), "007", platform))
            ++sequencesRead;
        PlatformTestSets(dir.Path(), platform);
        SystemTestScript(dir.Path(), "R470 TA/LA (GSM/GPRS/EGPRS)", platform);

        clsChanData cd;
        cd.Test = "500";
        if (cd.GetChanInfo(dir.Path(), platform)) {
            ++loaded;
            // Goes one past the channel count: with 3 channels k runs from 0 to 4, so a lookup
            // beyond the count is tried too.
            for (int16_t k = 0; k <= cd.ChannelCount() + 1; ++k) {
                for (const char* q : {"FreqSG", "FreqSA", "FreqTS", "FreqSGHz", "BCHNumber"}) {
                    ChannelFrequencies(cd, k, q);
                }
                ExpandBraceText(cd, "{b}{notb}{n}{fsg}{fsa}{fts}{fts+999}{fts-1}{fsghz}{bch}{isg}{isa}", k);
            }
        }
        ASSERT_EQ(Snapshot(dir.Path()), before) << "a reader changed a file";
        // A fatal check inside a called function returns only from that function, so the loop has
        // to stop here.
        if (::testing::Test::HasFatalFailure())
            return;
        platform.messages.clear();
    }
    std::printf(
        "Data readers fuzz: %ld rounds, %ld channel loads, %ld sequences read, %ld of %ld texts parsed, seed %u\n",
        runs, loaded, sequencesRead, parsed, runs * 100, seed);
    EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace quillon
