// Seeded random scripts through script preparation, for a bounded time. Set QUILLON_FUZZ_SEED to
// replay a seed and QUILLON_FUZZ_MS to run longer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "FakePlatform.hpp"
#include "FuzzSettings.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "script/PrepareScript.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;
using testing::TempDir;

// Pieces scripts are made of. Conditions that need an instrument are left out: no bus here.
const char* const kPieces[] = {
    "end=",
    "end",
    "@BeginLoop",
    "@EndLoop",
    "@IfTrueSkip=pcs",
    "@IfTrueSkip=R324E",
    "@IfTrueSkip=no LTE",
    "@IfTrueSkip=",
    "@EndSkip",
    "@EndSASkip",
    "",
    "  ",
    "ts=rfg:freq {fts}",
    "title=Channel {n} block {isg}/{isa}",
    "sa=freq:cent {fsa} mhz",
    "band={b} {notb}",
    "msg=text~more",
    "!=comment",
    "=",
    "\xE9\xFC\x80",
};

// Faults of brace expressions end the program; they are rare so that most scripts get through.
const char* const kBadPieces[] = {"bad={nope}", "open={n", "}close{", "x={FTS}"};
// Markers cut the section short; also rare.
const char* const kMarkers[] = {"@Procedure=3", "@Procedure=31 other", "@Procedure=4", "@Procedure="};

const char* const kLineEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};

std::string RandomScript(std::mt19937& rng)
{
    std::uniform_int_distribution<int> lineCount(0, 40);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<size_t> lineEnd(0, std::size(kLineEnds) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    // Most scripts have the section and the end line, so the lines between them get exercised.
    const bool framed = percent(rng) < 70;
    if (framed)
        text += "@Procedure=3\r\n";
    const int n = lineCount(rng);
    for (int i = 0; i < n; ++i) {
        const int roll = percent(rng);
        std::string line = roll < 1   ? kBadPieces[rng() % std::size(kBadPieces)]
                           : roll < 4 ? kMarkers[rng() % std::size(kMarkers)]
                                      : kPieces[piece(rng)];
        if (percent(rng) < 5 && !line.empty())
            line.erase(static_cast<size_t>(rng() % line.size()), 1);
        if (percent(rng) < 3)
            line += static_cast<char>(rng() % 256);
        text += line;
        text += kLineEnds[lineEnd(rng)];
    }
    if (framed && percent(rng) < 80)
        text += "\r\nend=\r\n";
    return text;
}

// Lines that never reach the prepared script. Loop markers can: a stray "@EndLoop" is an ordinary
// line, and so is an "@BeginLoop" inside a loop body, since loops do not nest.
bool IsStructureLine(std::string_view line)
{
    return line == "@EndSkip" || line == "@IfTrueSkip=pcs" || line == "@IfTrueSkip=R324E";
}

TEST(PrepareScriptFuzz, RandomScriptsKeepTheirPromises)
{
    std::string settingsError;
    const auto settings = testing::FuzzSettingsFromEnvironment(settingsError);
    ASSERT_TRUE(settings) << settingsError;
    const auto [seed, budgetMs] = *settings;
    std::mt19937 rng(seed);

    TempDir dir;
    const std::string path = dir / "Scripts/Script101.txt";
    const auto start = std::chrono::steady_clock::now();
    long runs = 0;
    long prepared = 0;
    long endedCount = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(budgetMs)) {
        ++runs;
        const std::string script = RandomScript(rng);
        if (rng() % 20 == 0) {
            RemoveFile(path);
        } else {
            dir.Write("Scripts/Script101.txt", script);
        }

        AppState state;
        state.AppDir = dir.Path();
        state.ChanData.BandCode = rng() % 2 ? "pcs" : "dcs";
        state.ChanData.Channels = {""};
        const int channels = static_cast<int>(rng() % 4);
        for (int c = 0; c < channels; ++c)
            state.ChanData.Channels.push_back(std::to_string(512 + c));
        state.ChanData.ChanSpacing = {"", "0.2"};
        state.ChanData.MinChan = {"", "512"};
        state.ChanData.MaxChan = {"", "885"};
        state.ChanData.MinSGFreq = {"", "1805.2"};
        state.ChanData.OffsetFreq = "-95";
        state.InstrumentTable[kTestSet].Model = rng() % 2 ? "R324E" : "R470 TA/LA (GSM/GPRS/EGPRS)";
        FakePlatform platform;
        platform.acceptAllOk = true;

        bool ended = false;
        PrepareOutcome outcome;
        try {
            outcome = PrepareScript(state, platform, "101", rng() % 4 == 0 ? 31 : 3);
        } catch (const ProcessEnded&) {
            // A bad brace expression or a skip without its end line: the program would end.
            ended = true;
            ++endedCount;
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(runs));
        if (ended) {
            ASSERT_FALSE(platform.messages.empty());
            ASSERT_EQ(platform.messages.back().title, "Developer Notification");
            continue;
        }
        for (const auto& slot : state.InstrumentTable)
            ASSERT_EQ(slot.TimeoutMs, 5000);
        for (const auto& m : platform.messages)
            ASSERT_EQ(m.title, "Notification") << m.text;
        ASSERT_FALSE(state.PreparedScript.empty());
        ASSERT_EQ(state.PreparedScript[0], "");
        if (!outcome) {
            ASSERT_EQ(state.PreparedScript.size(), 1u);
            ASSERT_NE(outcome.problem.find(path), std::string::npos) << outcome.problem;
            ASSERT_EQ(platform.messages.size(), 1u);
            ASSERT_EQ(platform.messages[0].text, outcome.problem);
            continue;
        }
        ++prepared;
        ASSERT_TRUE(platform.messages.empty());
        ASSERT_GE(state.PreparedScript.size(), 2u);
        ASSERT_EQ(state.PreparedScript.back(), "end=");
        for (size_t i = 1; i < state.PreparedScript.size(); ++i) {
            const std::string_view line = state.PreparedScript[i];
            ASSERT_FALSE(IsStructureLine(line)) << line;
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.find('{'), std::string::npos) << line;
            ASSERT_EQ(line.find('\n'), std::string::npos) << line;
            if (i + 1 < state.PreparedScript.size()) {
                ASSERT_NE(line, "end=");
            }
        }
    }
    // The generator must reach both outcomes, or it tests nothing.
    EXPECT_GT(prepared, 0);
    EXPECT_LT(prepared, runs);
    std::printf("PrepareScript fuzz: %ld scripts, %ld prepared, %ld would end the program, seed %u\n", runs, prepared,
                endedCount, seed);
}

}  // namespace
}  // namespace quillon
