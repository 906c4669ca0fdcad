// Conversion of saved reports to CSV: reports of every kind made by the report layout and saved by
// the saver, converted through the viewer and compared to the character; the column cut, the end at
// the first summary, and quoting.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/FileSaver.hpp"
#include "results/ReportLayout.hpp"
#include "results/ResultsBrowser.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

// Builds one expected CSV line: six fields, each in quotes even when empty, ended by CR LF, so
// Row("") is a line of six empty fields. It does not double quotes inside its arguments. A caller
// that expects a quote in a field writes it twice itself, as in "Cable \"\"B\"\" used".
std::string Row(const std::string& a, const std::string& b = "", const std::string& c = "", const std::string& d = "",
                const std::string& e = "", const std::string& f = "")
{
    return "\"" + a + "\",\"" + b + "\",\"" + c + "\",\"" + d + "\",\"" + e + "\",\"" + f + "\"\r\n";
}

// The first index picks the kind of text (description, model, serial number) and the second the
// instrument: analyzer, generator, test set. A heading line joins one column, so index 0 gives
// "SA100 Spectrum Analyzer Serial Number SN0".
InstrumentConfig Instruments()
{
    InstrumentConfig config;
    config[0] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
    config[1] = {"SA100", "SG200", "R3000"};
    config[2] = {"SN0", "SN1", "SN2 Rev A.01"};
    return config;
}

TEST(CsvConversion, SavedReportsOfEveryKindConvertToTheCharacter)
{
    const std::string sa = "SA100 Spectrum Analyzer Serial Number SN0";
    const std::string sg = "SG200 Signal Generator Serial Number SN1";
    const std::string ts = "R3000 Test Set Serial Number SN2 Rev A.01";
    struct Case
    {
        int16_t procedure;
        std::string folder;
        std::string title;
        std::string first;
        std::string second;
    };
    // The procedure number decides which two instruments the heading names and in what order: 1
    // and 2 name the analyzer and then the generator, 3 and 4 the test set and then the instrument
    // it is paired with.
    const Case cases[] = {
        {1, "CableCal", "CABLE CALIBRATION", sa, sg},
        {2, "SysTest", "SYSTEM TEST", sa, sg},
        {3, "AnlTest", "ANALYZER VERIFICATION TEST RESULTS", ts, sg},
        {4, "GenTest", "GENERATOR VERIFICATION TEST RESULTS", ts, sa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A new folder for each case keeps the reports of earlier cases out of the file list,
        // which must hold exactly one entry below.
        testing::TempDir dir;
        FakePlatform platform;
        AppState state;
        state.AppDir = dir.Path();
        state.TodayFolder = "12_22_2026";
        // The heading is still expected to show "SN2 Rev A.01", the text from Instruments(), and
        // not this shorter number.
        state.InstrumentTable[kTestSet].SerialNumber = "SN2";

        std::string report = clsDisplayHeader().GetHeader(platform, c.procedure, "Band check, channels 1 to 3",
                                                          "Cable \"B\" used", Instruments());
        report += "Channel 62\r\n";
        report += FormatResultLine("Output power", "-10.5", "-9.87", "-8.5", "dBm", false) + "\r\n";
        report += FormatResultLine("Level, wide band", "-1", "2.5", "1", "dB", true) + "\r\n";
        report += kInvalidMeasurementLine + "\r\n";
        // The summary has no line end of its own, so the last line of a report must count as a
        // line without one.
        report += "\r\nSummary: 3 measurements made, 2 failures. (No cable calibration factors were used.)";

        ucFileSaver saver(state, platform);
        saver.SetProcedure(c.procedure);
        const std::string saved = saver.SaveFile(report);
        ASSERT_FALSE(saved.empty());

        // The same folder name as TodayFolder above, so that the selector lists the day the saver
        // has just written to. It is set before Load.
        state.ResultsDateFolder = "12_22_2026";
        frmResults selector(state, platform);
        std::unique_ptr<frmViewer> viewer;
        // The selector hands the viewer over through this callback. The test takes ownership, so
        // the viewer is still there for Convert after FileClick returns.
        selector.OpenViewer = [&](std::unique_ptr<frmViewer> v) { viewer = std::move(v); };
        selector.Load();
        // The option is found by its folder name, so the test does not depend on the order of the
        // kinds.
        for (size_t k = 0; k < kResultKindOptions.size(); ++k)
            if (c.folder == kResultKindOptions[k].Folder)
                selector.OptionClick(static_cast<int>(k));
        ASSERT_EQ(selector.fil1.size(), 1u);
        selector.FileClick(0);
        ASSERT_NE(viewer, nullptr);
        viewer->Convert();

        // The three lines of column heads become two rows: the line under "Measurement Name"
        // leaves none. The failed reading and the invalid one both carry "Fail" in the sixth
        // field. The file ends with one more line end than the text ReportToCsv returns in the
        // tests below.
        const std::string expected =
            Row("") + Row(c.title) + Row("Band check, channels 1 to 3") + Row(c.first) + Row(c.second) + Row("") +
            Row("Comments: Cable \"\"B\"\" used") + Row("") + Row("12/22/2026 at 09:30:00") + Row("") + Row("") +
            Row("", "Lower", "", "Upper") + Row("Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail") +
            Row("Channel 62") + Row("Output power", "-10.5", "-9.87", "-8.5", "dBm") +
            Row("Level, wide band", "-1", "2.5", "1", "dB", "Fail") +
            Row("Measurement invalid.", "", "", "", "", "Fail") + Row("") +
            Row("Summary: 3 measurements made, 2 failures. (No cable calibration factors were used.)") + "\r\n";
        // The CSV lies beside the report under the same name. Only the last three characters of
        // the path change, which relies on an extension of three letters.
        const std::string csvPath = saved.substr(0, saved.size() - 3) + "csv";
        EXPECT_EQ(ReadWholeFile(csvPath).value_or("<none>"), expected);
        EXPECT_TRUE(platform.messages.empty());
    }
}

// The smallest column heads the converter accepts. "Lower" must stand after 45 blanks, where the
// first limit column begins, and "Upper" stands 20 characters further on. The converter passes
// over all three lines and writes its own two rows for them.
std::string Heads()
{
    return std::string(45, ' ') + "Lower               Upper\r\nMeasurement Name\r\n====\r\n";
}

TEST(CsvConversion, TableLinesOfMoreThan54CharactersAreCutIntoSixFields)
{
    // 50 + 3 + 1 = 54 characters: the longest line that is not cut, so the "x" stays in the first
    // field with the blanks before it.
    const std::string line54 = std::string(50, 'a') + "   x";
    // 44 + 1 + 9 + 1 = 55 characters, one more than the line above. The "7" is the last character
    // of the first limit column (characters 46 to 55), so it lands in the second field and the
    // blanks are trimmed.
    const std::string line55 = std::string(44, 'b') + " " + std::string(9, ' ') + "7";
    // The name fills its 45 characters and touches the "1", so only a cut by position can part
    // them. The values begin at characters 46, 56, 66 and 76, and "Fail" at 83, which ends the
    // line at 86.
    const std::string longLine = std::string(45, 'c') + "1         2         3         Hz     Fail";
    const std::string report =
        "Top\r\n" + Heads() + line54 + "\r\n" + line55 + "\r\n" + longLine + "\r\n   Heading   \r\nSummary: done\r\n";
    std::string why;
    const auto csv = ReportToCsv(report, why);
    ASSERT_TRUE(csv.has_value()) << why;
    EXPECT_EQ(*csv, Row("") + Row("Top") + Row("", "Lower", "", "Upper") +
                        Row("Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail") +
                        Row(std::string(50, 'a') + "   x") + Row(std::string(44, 'b'), "7") +
                        Row(std::string(45, 'c'), "1", "2", "3", "Hz", "Fail") + Row("Heading") + Row("Summary: done"));
}

// Lines that are no result line stay whole in one field: a heading, the reason a test stopped as a
// report now wraps it (its lines joined again), and one written whole by an earlier version, past
// the 86 columns, whose end used to be lost.
TEST(CsvConversion, ALineThatIsNoResultStaysWholeInOneField)
{
    const std::string stopped =
        "Writing sa:freq 1000 MHz to the Spectrum Analyzer failed: the instrument did not "
        "take it (VI_ERROR_TMO). The test was stopped.";
    const std::string kept =
        "No cable calibration factor was stored: the test was stopped before its end. The "
        "stored factors of tests 1 and 2 are kept as they were.";
    const std::string error =
        "Encountered an error when making a reading with the Spectrum Analyzer. The error is: "
        "-224, Illegal parameter value. Test continuing.";
    const std::string result = FormatResultLine("Output power", "-10.5", "-9.87", "-8.5", "dBm", false);
    const std::string invalid = kInvalidMeasurementLine;
    struct Case
    {
        const char* name;
        std::string lines;
        std::string rows;
    };
    // The first case sets two wrapped texts directly after each other: joining must stop where the
    // second begins, or both would share a row.
    const Case cases[] = {
        {"a wrapped reason and the note after it", WrapReportText(stopped) + WrapReportText(kept),
         Row(stopped) + Row(kept)},
        {"a note between two result lines", result + "\r\n" + WrapReportText(kept) + invalid + "\r\n",
         Row("Output power", "-10.5", "-9.87", "-8.5", "dBm") + Row(kept) +
             Row("Measurement invalid.", "", "", "", "", "Fail")},
        {"an instrument's error between empty lines", "\r\n" + WrapReportText(error) + "\r\n",
         Row("") + Row(error) + Row("")},
        {"a reason past the width from an earlier version", stopped + "\r\n", Row(stopped)},
        // A result line holds no text past its fail column: such a line is kept whole, not cut.
        {"columns followed by more text", FormatResultLine("Level", "1", "2", "3", "Hz", true) + "  trailing\r\n",
         Row(FormatResultLine("Level", "1", "2", "3", "Hz", true) + "  trailing")},
        // A line within the width whose columns hold prose is no result either.
        {"a prose line of 80 characters", stopped.substr(0, 80) + "\r\n", Row(stopped.substr(0, 80))},
        // An indented line after a result line, or after an empty line, begins no continuation.
        {"an indented line after a result", result + "\r\n  Heading\r\n",
         Row("Output power", "-10.5", "-9.87", "-8.5", "dBm") + Row("Heading")},
        {"an indented line after an empty line", "\r\n  Heading\r\n", Row("") + Row("Heading")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // The summary follows directly, so the lines of each case must end with their own line
        // end. Otherwise "Summary: x" would run into the last of them and no longer begin a line.
        const auto csv = ReportToCsv(Heads() + c.lines + "Summary: x", why);
        ASSERT_TRUE(csv.has_value()) << why;
        // The empty first row comes from the converter, since nothing stands above the heads here.
        EXPECT_EQ(*csv, Row("") + Row("", "Lower", "", "Upper") +
                            Row("Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail") + c.rows +
                            Row("Summary: x"));
    }
}

TEST(CsvConversion, AWholeSequenceConvertsUpToItsFirstSummary)
{
    const std::string section = "Test\r\n" + Heads() + "\r\nSummary: first\r\n";
    const std::string report = section + "\r\nSecond test\r\n" + Heads() + "\r\nSummary: second\r\n";
    std::string why;
    const auto csv = ReportToCsv(report, why);
    ASSERT_TRUE(csv.has_value());
    // This finds only the lower-case "second" of the later summary. The heading "Second test" has
    // a capital, and it is the check of the text's end below that rules it out.
    EXPECT_EQ(csv->find("second"), std::string::npos);
    EXPECT_EQ(csv->substr(csv->size() - Row("Summary: first").size()), Row("Summary: first"));
}

TEST(CsvConversion, FieldsWithQuotesCommasAndLineBreaksStayInTheirColumns)
{
    struct Case
    {
        const char* name;
        std::string line;
        std::string row;
    };
    // Quotes must be doubled after the line is cut. The name in the last case has 18 characters,
    // and doubling first would make it 20 and push the values two places out of their columns. A
    // bare carriage return ends no line, so "left" and "right" share a field.
    const Case cases[] = {
        {"quote in a heading", "He said \"stop\"", Row("He said \"\"stop\"\"")},
        {"comma in a heading", "a, b, c", Row("a, b, c")},
        {"carriage return inside a line", "left\rright", Row("left\rright")},
        {"quote and comma in a measurement name",
         FormatResultLine("Power \"peak\", ch 1", "-1", "0", "1", "dBm", false),
         Row("Power \"\"peak\"\", ch 1", "-1", "0", "1", "dBm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Here the line end is added before the summary, so the lines of these cases carry none.
        const auto csv = ReportToCsv(Heads() + c.line + "\r\nSummary: x", why);
        ASSERT_TRUE(csv.has_value());
        EXPECT_EQ(*csv, Row("") + Row("", "Lower", "", "Upper") +
                            Row("Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail") + c.row +
                            Row("Summary: x"));
    }
}

TEST(CsvConversion, AReportWithoutItsColumnHeadsOrSummaryGivesNoCsv)
{
    struct Case
    {
        const char* name;
        std::string report;
        std::string why;
    };
    // The heads are looked for first, so an empty report is refused for them and not for its
    // missing summary. "Lower" at the start of a line is no column head. A summary counts only
    // below the three lines of the heads: in the last case it is the second of those three and is
    // passed over with them.
    const Case cases[] = {
        {"empty", "", "no column heads"},
        {"Lower elsewhere", "Lower limits\r\nSummary: x\r\n", "no column heads"},
        {"no summary", Heads() + "row\r\n", "no summary line"},
        {"summary only above the heads", "Summary: early\r\n" + Heads() + "row\r\n", "no summary line"},
        {"summary inside the skipped heads", std::string(45, ' ') + "Lower\r\nSummary: x\r\n", "no summary line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(ReportToCsv(c.report, why).has_value());
        // Only a part of the reason is compared, so its wording may change around these words.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace quillon
