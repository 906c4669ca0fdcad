// The settings of the seeded random drivers: a value that is not a number is refused with the name
// of its setting, never read as some other number.
#include <gtest/gtest.h>

#include "FuzzSettings.hpp"

namespace quillon::testing {
namespace {

// One row holds the two texts as the environment would give them, null for a variable that is not
// set. Rows with ok set are checked against the wanted numbers, the others only against
// errorNames.
struct SettingsCase
{
    const char* seed;
    const char* ms;
    bool ok;
    uint32_t wantSeed;
    long wantMs;
    const char* errorNames;  // the setting the error must name
};

TEST(FuzzSettings, ReadsNumbersAndRefusesEverythingElseByName)
{
    // "4294967296" is one more than a uint32_t holds, "12x" stops before the end of the text, and
    // " 5" fails because from_chars skips no white space.
    const SettingsCase cases[] = {
        {nullptr, nullptr, true, 20261222u, 2000, ""},
        {"7", "600000", true, 7u, 600000, ""},
        {"0", "1", true, 0u, 1, ""},
        {"4294967295", "86400000", true, 4294967295u, 86400000, ""},
        {"abc", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {"", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {"12x", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {"-1", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {"4294967296", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {" 5", nullptr, false, 0, 0, "QUILLON_FUZZ_SEED"},
        {nullptr, "2s", false, 0, 0, "QUILLON_FUZZ_MS"},
        {nullptr, "1.5", false, 0, 0, "QUILLON_FUZZ_MS"},
        {nullptr, "", false, 0, 0, "QUILLON_FUZZ_MS"},
        {nullptr, "0", false, 0, 0, "QUILLON_FUZZ_MS"},
        {nullptr, "-100", false, 0, 0, "QUILLON_FUZZ_MS"},
        {nullptr, "99999999999999999999", false, 0, 0, "QUILLON_FUZZ_MS"},
        {"1", "ten", false, 0, 0, "QUILLON_FUZZ_MS"},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so an unset text is shown as a
        // word.
        SCOPED_TRACE(std::string("seed ") + (c.seed ? c.seed : "(unset)") + ", ms " + (c.ms ? c.ms : "(unset)"));
        std::string error;
        const auto settings = ParseFuzzSettings(c.seed, c.ms, error);
        // Has to be fatal: the checks below read through settings, which is empty when a row is
        // refused.
        ASSERT_EQ(settings.has_value(), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(settings->seed, c.wantSeed);
            EXPECT_EQ(settings->budgetMs, c.wantMs);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace quillon::testing
