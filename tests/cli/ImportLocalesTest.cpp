// `quillon results import` under real locales: a report saved by the executable under one locale is
// imported under the same or another one. The start of the imported run is the report's date line,
// whichever short date the locale writes (a month name, two- or four-digit years, any order); the
// file's modification time (set years back here, as after a copy) is never taken instead, and a
// date that the importing locale would have to guess is refused, naming the file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "CaseName.hpp"
#include "CommandLineFixture.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using testing::Outcome;

struct LocaleCase
{
    const char* name;
    const char* written;   // the locale the report was saved under
    const char* imported;  // the locale of the import
    bool read;             // whether the import reads its date
};
QUILLON_PRINT_CASE_AS(LocaleCase, c.name)

// Seconds since 1970 of "2027-01-03T03:58:16.123Z".
long long EpochOf(const std::string& utc)
{
    std::tm tm{};
    if (strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr)
        return -1;
    return static_cast<long long>(timegm(&tm));
}

class ImportLocalesTest : public testing::CommandLineFixture, public ::testing::WithParamInterface<LocaleCase>
{
};

TEST_P(ImportLocalesTest, TheStartIsTheReportsDateLine)
{
    const LocaleCase& c = GetParam();
    const auto in = [](const char* locale) {
        return std::map<std::string, std::string>{{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", ""}};
    };
    std::map<std::string, std::string> writing = in(c.written);
    writing["QUILLON_RESULTS_DB"] = "off";
    const Outcome run =
        Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"}, "default.yaml", writing);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> files = Files("AnlTest");
    ASSERT_EQ(files.size(), 3u);  // the report, its record and its transcript
    const std::string report = DateFolder() + "/AnlTest/GB44050123-001A.txt";
    const std::string recordStart =
        nlohmann::json::parse(Read("AnlTest/GB44050123-001A.json")).at("start_utc").get<std::string>();
    // Copied from another bench: the file's time is that of the copy, years off.
    const timespec old[2] = {{1590969600, 0}, {1590969600, 0}};  // 1 June 2020
    ASSERT_EQ(::utimensat(AT_FDCWD, report.c_str(), old, 0), 0);

    const Outcome import = Quillon({"results", "import"}, "default.yaml", in(c.imported));
    ASSERT_EQ(import.code, 0) << import.err;
    std::string error;
    auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
    ASSERT_TRUE(db) << error;
    std::vector<store::Row> rows;
    ASSERT_TRUE(db->Exec("SELECT start_utc FROM runs", {}, &rows)) << db->Error();
    const std::string dateLine = [&] {
        for (const std::string& line : SplitLines(ReadWholeFile(report).value_or("")))
            if (line.find(" at ") != std::string::npos && line.find(':') != std::string::npos)
                return TrimSpaces(line);
        return std::string();
    }();
    if (c.read) {
        ASSERT_EQ(rows.size(), 1u) << dateLine << "\n" << import.out;
        // The header is made within a second or two of the record's start.
        const long long imported = EpochOf(store::AsText(rows[0][0])), recorded = EpochOf(recordStart);
        EXPECT_LE(std::llabs(imported - recorded), 2)
            << store::AsText(rows[0][0]) << " from \"" << dateLine << "\", the record says " << recordStart;
    } else {
        EXPECT_TRUE(rows.empty()) << store::AsText(rows.at(0).at(0)) << " from \"" << dateLine << "\"";
        EXPECT_NE(import.out.find(report + ": its date line \""), std::string::npos) << import.out;
        EXPECT_NE(import.out.find("holds no date as this system writes dates"), std::string::npos) << import.out;
    }
}

const LocaleCase kLocales[] = {
    {"C_UTF8", "C.UTF-8", "C.UTF-8", true},  // 3 Jan 2027
    {"C", "C", "C", true},
    {"en_US", "en_US.UTF-8", "en_US.UTF-8", true},  // 1/3/27
    {"en_GB", "en_GB.UTF-8", "en_GB.UTF-8", true},  // 03/01/2027
    {"de_DE", "de_DE.UTF-8", "de_DE.UTF-8", true},  // 03.01.27
    {"fr_FR", "fr_FR.UTF-8", "fr_FR.UTF-8", true},  // 03/01/2027
    {"ja_JP", "ja_JP.UTF-8", "ja_JP.UTF-8", true},  // 2027/01/03
    {"ko_KR", "ko_KR.UTF-8", "ko_KR.UTF-8", true},  // 27. 1. 3.
    // Written under another locale: read where its form cannot be mistaken, else refused.
    {"C_read_under_de_DE", "C.UTF-8", "de_DE.UTF-8", true},
    {"ja_JP_read_under_en_US", "ja_JP.UTF-8", "en_US.UTF-8", true},
    {"en_US_refused_under_de_DE", "en_US.UTF-8", "de_DE.UTF-8", false},
};

INSTANTIATE_TEST_SUITE_P(Locales, ImportLocalesTest, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<LocaleCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace quillon
