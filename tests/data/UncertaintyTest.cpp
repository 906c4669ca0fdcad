// The uncertainty file: what a sound file states and which entry a measurement finds, damaged
// lines refused one by one with their line numbers and the whole file then refused, and a missing
// file meaning no stated uncertainty under simple acceptance.
#include "data/Uncertainty.hpp"

#include <gtest/gtest.h>

#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;
using Lines = std::vector<std::string>;

const Lines kSound = {
    "! Expanded uncertainties of bench 3, k = 2 unless said",
    "DecisionRule=guarded",
    "",
    "@Uncertainty=Analyzer level, low band",
    "Test=analyzer",
    "Unit=dBm",
    "FromMHz=800",
    "ToMHz=1000",
    "U=0.35",
    "k=2",
    "@Uncertainty=Analyzer level, high band",
    "Test=analyzer",
    "Unit=dBm",
    "FromMHz=1000",
    "U=0.5",
    "k=2",
    "@Uncertainty=One measurement of its own",
    "Unit=dBm",
    "Name=Analyzer level, 902.4 MHz",
    "U=0.2",
    "k=1.96",
    "@Uncertainty=Frequency error, any test and frequency",
    "Unit=Hz",
    "U=12",
    "k=2",
};

TEST(Uncertainty, ASoundFileStatesItsRuleAndEntries)
{
    Lines faults;
    const auto table = ParseUncertaintyLines(kSound, faults);
    ASSERT_TRUE(table) << faults.front();
    EXPECT_TRUE(faults.empty());
    EXPECT_TRUE(table->Present);
    EXPECT_EQ(table->Rule, DecisionRule::Guarded);
    ASSERT_EQ(table->Entries.size(), 4u);
    EXPECT_EQ(table->Entries[0].Line, 4u);
    EXPECT_EQ(table->Entries[0].Label, "Analyzer level, low band");
    EXPECT_EQ(table->Entries[1].FromMHz, 1000.0);
    // A range without ToMHz= is open upwards and is kept as an empty optional, not as a number.
    EXPECT_FALSE(table->Entries[1].ToMHz);
    // A missing Test= is kept as an empty string, and Find lets such an entry match any kind of
    // test.
    EXPECT_EQ(table->Entries[2].Test, "");
    EXPECT_EQ(table->Entries[2].Stated.K, 1.96);

    // Without a DecisionRule line the rule is simple acceptance.
    const auto simple = ParseUncertaintyLines(Lines(kSound.begin() + 3, kSound.end()), faults);
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->Rule, DecisionRule::Simple);
}

TEST(Uncertainty, AMeasurementFindsItsEntry)
{
    Lines faults;
    const auto table = ParseUncertaintyLines(kSound, faults);
    ASSERT_TRUE(table);
    struct Case
    {
        const char* what;
        const char* test;
        const char* unit;
        std::optional<double> mhz;
        const char* name;
        std::optional<double> u;  // none: no stated uncertainty
    };
    // An entry bound to the measurement's name comes first, otherwise the first in the file that
    // fits test, unit and frequency. Both ends belong to a range, so 1000 MHz fits both bands and
    // gets 0.35 from the earlier one, not 0.5. At 902.4 MHz the named entry gives 0.2 although the
    // low band stands before it; with a small first letter the name no longer fits and the band's
    // 0.35 comes back. Units, unlike names, match in any case.
    const Case cases[] = {
        {"inside the low band", "analyzer", "dBm", 900, "Level", 0.35},
        {"at the low band's start", "analyzer", "dBm", 800, "Level", 0.35},
        {"at the shared end: the first entry in the file", "analyzer", "dBm", 1000, "Level", 0.35},
        {"in the open-ended high band", "analyzer", "dBm", 2100, "Level", 0.5},
        {"below every band", "analyzer", "dBm", 799.9, "Level", std::nullopt},
        {"a unit in another case", "analyzer", "DBM", 900, "Level", 0.35},
        {"another kind of test", "generator", "dBm", 900, "Level", std::nullopt},
        {"no frequency: only entries without a range", "analyzer", "dBm", std::nullopt, "Level", std::nullopt},
        {"a named entry wins over the bands before it", "analyzer", "dBm", 902.4, "Analyzer level, 902.4 MHz", 0.2},
        {"a named entry of any test and frequency", "generator", "dBm", std::nullopt, "Analyzer level, 902.4 MHz", 0.2},
        {"a name differing in case is another name", "analyzer", "dBm", 902.4, "analyzer level, 902.4 MHz", 0.35},
        {"an entry of any test and frequency", "system-test", "Hz", std::nullopt, "Frequency error", 12},
        {"a unit nobody stated", "analyzer", "V", 900, "Level", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = table->Find(c.test, c.unit, c.mhz, c.name);
        // This has to be an ASSERT: *c.u below may be read only once both sides are known to hold
        // a value.
        ASSERT_EQ(found.has_value(), c.u.has_value());
        if (found) {
            // U is read and not calculated, so an exact comparison works: the text 0.35 and the
            // literal 0.35 give the same double.
            EXPECT_EQ(found->U, *c.u);
        }
    }
}

TEST(Uncertainty, DamagedLinesAreRefusedEachWithItsLine)
{
    struct Case
    {
        const char* what;
        Lines lines;
        // The full messages in their order; a changed word or an extra fault fails the case.
        Lines faults;
    };
    // One damage gives one fault: a U that is refused, or a Unit line without its equals sign, is
    // not reported again as missing from the entry. Fields that are absent are gathered in one
    // fault at the entry's first line, and a reversed range is reported at its ToMHz= line. The
    // control character case gives the length 9 because the literal would otherwise end at its
    // zero byte and arrive as the sound line Unit=dB.
    const Case cases[] = {
        {"a negative U",
         {"@Uncertainty=a", "Unit=dBm", "U=-0.3", "k=2"},
         {"Line 3: the expanded uncertainty U \"-0.3\" is negative."}},
        {"a U that is no number",
         {"@Uncertainty=a", "Unit=dBm", "U=0,3", "k=2"},
         {"Line 3: the expanded uncertainty U \"0,3\" is not a number."}},
        {"a U that is no finite number",
         {"@Uncertainty=a", "Unit=dBm", "U=nan", "k=2", "@Uncertainty=b", "Unit=dB", "U=inf", "k=2"},
         {"Line 3: the expanded uncertainty U \"nan\" is not a number.",
          "Line 7: the expanded uncertainty U \"inf\" is not a number."}},
        {"an empty U",
         {"@Uncertainty=a", "Unit=dBm", "U=", "k=2"},
         {"Line 3: the expanded uncertainty U \"\" is not a number."}},
        {"a coverage factor of 0",
         {"@Uncertainty=a", "Unit=dBm", "U=0.3", "k=0"},
         {"Line 4: the coverage factor k \"0\" is not a number above 0."}},
        {"a missing U and k",
         {"@Uncertainty=a", "Unit=dBm", "FromMHz=100"},
         {"Line 1: the entry \"a\" has no U=, k= line."}},
        {"a missing unit", {"@Uncertainty=a", "U=0.3", "k=2"}, {"Line 1: the entry \"a\" has no Unit= line."}},
        {"a range ending below its start",
         {"@Uncertainty=a", "Unit=dBm", "FromMHz=1000", "ToMHz=800", "U=0.3", "k=2"},
         {"Line 4: the range ends at 800 MHz, below its start at 1000 MHz (line 3)."}},
        {"a negative frequency",
         {"@Uncertainty=a", "Unit=dBm", "FromMHz=-5", "U=0.3", "k=2"},
         {"Line 3: the frequency \"-5\" is not a number of MHz of 0 or more."}},
        {"a key given twice",
         {"@Uncertainty=a", "Unit=dBm", "U=0.3", "U=0.4", "k=2"},
         {"Line 4: U= is given twice in the entry of line 1."}},
        {"an unknown key in an entry",
         {"@Uncertainty=a", "Unit=dBm", "Uncert=0.3", "U=0.3", "k=2"},
         {"Line 3: the key \"Uncert\" is not known in an entry (Test, Unit, FromMHz, ToMHz, U, k and Name are)."}},
        {"an unknown kind of test",
         {"@Uncertainty=a", "Test=analyser", "Unit=dBm", "U=0.3", "k=2"},
         {"Line 2: the kind of test \"analyser\" is none of cable-calibration, system-test, analyzer, generator, "
          "internal-loopback or *."}},
        {"a line that is no key=value line",
         {"@Uncertainty=a", "Unit dBm", "U=0.3", "k=2"},
         {"Line 2: \"Unit dBm\" is not a key=value line."}},
        {"a control character",
         {"@Uncertainty=a", std::string("Unit=dB\0m", 9), "U=0.3", "k=2"},
         {"Line 2: the line holds a control character."}},
        {"an entry key before the first entry",
         {"U=0.3", "@Uncertainty=a", "Unit=dBm", "U=0.3", "k=2"},
         {"Line 1: the key \"U\" is not known here (before the first @Uncertainty= line only DecisionRule= may "
          "stand)."}},
        {"an unknown decision rule",
         {"DecisionRule=strict"},
         {"Line 1: the decision rule \"strict\" is neither \"simple\" nor \"guarded\"."}},
        {"the decision rule twice",
         {"DecisionRule=simple", "DecisionRule=guarded"},
         {"Line 2: the decision rule is given a second time (first on line 1)."}},
        {"the decision rule inside an entry",
         {"@Uncertainty=a", "Unit=dBm", "U=0.3", "k=2", "DecisionRule=guarded"},
         {"Line 5: the key \"DecisionRule\" is not known in an entry (Test, Unit, FromMHz, ToMHz, U, k and Name "
          "are)."}},
        {"every damaged line of a sound-looking file",
         {"DecisionRule=guarded", "@Uncertainty=a", "Unit=dBm", "U=-1", "k=2", "@Uncertainty=b", "Unit=dBm", "U=0.2",
          "k=two", "@Uncertainty=c", "Unit=dBm", "U=0.2", "k=2"},
         {"Line 4: the expanded uncertainty U \"-1\" is negative.",
          "Line 9: the coverage factor k \"two\" is not a number above 0."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so faults left by an earlier case cannot mix with its own.
        Lines faults;
        EXPECT_FALSE(ParseUncertaintyLines(c.lines, faults));
        EXPECT_EQ(faults, c.faults);
    }
}

TEST(Uncertainty, AMissingFileIsSimpleAcceptanceWithNothingStated)
{
    TempDir app;
    FakePlatform platform;
    std::string why;
    // A missing file still yields a table, which leaves the empty result to mean refusal. Present
    // tells this table from one that was read from a file.
    const auto table = LoadUncertainty(app.Path(), platform, why);
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->Present);
    EXPECT_EQ(table->Rule, DecisionRule::Simple);
    EXPECT_TRUE(table->Entries.empty());
    EXPECT_TRUE(platform.messages.empty());
}

TEST(Uncertainty, ADamagedFileIsRefusedWholeNamingTheFileAndItsLines)
{
    TempDir app;
    FakePlatform platform;
    platform.acceptAllOk = true;
    // The first entry is sound: it must not be taken while the rest is refused.
    app.Write("Uncertainty.txt",
              "DecisionRule=guarded\r\n@Uncertainty=a\r\nUnit=dBm\r\nU=0.3\r\nk=2\r\n@Uncertainty=b\r\nUnit=Hz\r\nU=-"
              "4\r\nk=2\r\nToMHz=x\r\n");
    std::string why;
    EXPECT_FALSE(LoadUncertainty(app.Path(), platform, why));
    const std::string path = app / "Uncertainty.txt";
    // Both damaged lines share one message. The check also guards messages[0] below.
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "The uncertainty file " + path +
                                             " cannot be used.\r\n"
                                             "Line 8: the expanded uncertainty U \"-4\" is negative.\r\n"
                                             "Line 10: the frequency \"x\" is not a number of MHz of 0 or more.");
    // The reason handed back to the caller stays on one line: the first fault in full and the
    // count of the others, here 2 - 1 = 1.
    EXPECT_EQ(why, "The uncertainty file " + path +
                       " cannot be used: Line 8: the expanded uncertainty U \"-4\" is negative. (and 1 more damaged "
                       "lines)");

    // A sound file is read from AppDir.
    app.Write("Uncertainty.txt", "@Uncertainty=a\r\nUnit=dBm\r\nU=0.3\r\nk=2\r\n");
    const auto table = LoadUncertainty(app.Path(), platform, why);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->Present);
    ASSERT_EQ(table->Entries.size(), 1u);
    // The count covers both loads, so it stays at 1 when the sound file is read without a message.
    EXPECT_EQ(platform.messages.size(), 1u);
}

TEST(Uncertainty, AFileSavedAsUtf8WithItsMarkIsReadAsTheProgramsText)
{
    TempDir app;
    FakePlatform platform;
    platform.acceptAllOk = true;
    std::string why;
    // "\xB5V" (micro volt) as the scripts write it, in UTF-8 after a byte order mark.
    app.Write("Uncertainty.txt", "\xEF\xBB\xBF@Uncertainty=Null error\r\nUnit=\xC2\xB5V\r\nU=3\r\nk=2\r\n");
    const auto table = LoadUncertainty(app.Path(), platform, why);
    // The byte order mark has to be gone before the lines are parsed; left in place, it would keep
    // the first line from being recognised as an @Uncertainty= line.
    ASSERT_TRUE(table) << why;
    ASSERT_EQ(table->Entries.size(), 1u);
    EXPECT_EQ(table->Entries[0].Label, "Null error");
    // The UTF-8 bytes C2 B5 have become the single byte B5, the form in which the unit is looked
    // up. "Null error" is the entry's label and not a Name= line, so the match rests on the unit
    // alone.
    EXPECT_TRUE(table->Find("analyzer", "\xB5V", std::nullopt, "Null error"));
    EXPECT_TRUE(platform.messages.empty());

    // A character the program's texts do not have: refused, not read as something else.
    app.Write("Uncertainty.txt", "\xEF\xBB\xBF@Uncertainty=\xE2\x9C\x93\r\nUnit=dB\r\nU=3\r\nk=2\r\n");
    // The load has to fail even though the character stands in a label and not in a value that is
    // calculated with.
    EXPECT_FALSE(LoadUncertainty(app.Path(), platform, why));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].text.find("U+2713"), std::string::npos) << platform.messages[0].text;
}

TEST(Uncertainty, AFileThatCannotBeReadIsRefused)
{
    TempDir app;
    FakePlatform platform;
    platform.acceptAllOk = true;
    // A folder of that name exists but cannot be read as a file. It must not pass for the missing
    // file, which would mean simple acceptance with nothing stated.
    std::filesystem::create_directory(app / "Uncertainty.txt");
    std::string why;
    EXPECT_FALSE(LoadUncertainty(app.Path(), platform, why));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].text.find("It cannot be read: "), std::string::npos) << platform.messages[0].text;
    EXPECT_TRUE(StartsWith(why, "The uncertainty file ")) << why;
}

}  // namespace
}  // namespace quillon
