// Script files through script preparation, and brace expansion three ways: every line of the file
// expanded for every channel (and one either side) by the whole-line expansion, by the compiled
// form that preparation uses for loop bodies (Compile, Expand, AppendExpanded) and by the rule
// written out here, which must all agree; then the procedure prepared, whose lines must each be a
// line of the file expanded for the channel the preparation says it belongs to.
// Input: the script file, a line "%%", the bus script (see FakeVisa.hpp) for the conditions'
// probes, "%%", an optional band plan line: the band code and the channel numbers, blank-separated
// (the PCS plan of 512, 661 and 810 when it is empty).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeVisa.hpp"
#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "script/BraceExpansion.hpp"
#include "script/ChannelFrequencies.hpp"
#include "script/PrepareScript.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

// Brace expansion as the script language states it. The working text is what has been expanded
// followed by the rest of the line; its first "{" must come before its first "}", and must have a
// "}" after it; the name between them is a token: b, n, bch, fsa, fsg, fsg20, fts, fsghz, isa
// (channel index + n), isg (channel index), notb, fts+m / fts-m (the Test Set frequency in Hz plus
// a whole number). A value from the test's texts (b, n, bch) that holds a "{" is refused; one that
// holds a "}" leaves that "}" in the working text.
bool ExpandByRule(const clsChanData& cd, const std::string& line, int16_t k, std::string& out, std::string& soFar)
{
    out.clear();
    const int n = cd.ChannelCount();
    bool closeSeen = false;
    size_t pos = 0;
    while (true) {
        const size_t open = line.find('{', pos);
        const std::string literal = line.substr(pos, open == std::string::npos ? std::string::npos : open - pos);
        closeSeen = closeSeen || literal.find('}') != std::string::npos;
        out += literal;
        if (open == std::string::npos)
            return true;
        const size_t close = line.find('}', open + 1);
        auto fail = [&] {
            soFar = out + line.substr(open);
            return false;
        };
        if (closeSeen || close == std::string::npos)
            return fail();
        const std::string token = line.substr(open + 1, close - open - 1);
        std::string value;
        bool text = false;
        if (token == "b") {
            value = cd.BandCode;
            text = true;
        } else if (token == "n") {
            if (k < 1 || k > n)
                return fail();
            value = cd.Channels[static_cast<size_t>(k)];
            text = true;
        } else if (token == "bch" || token == "fsa" || token == "fsg" || token == "fsg20" || token == "fts" ||
                   token == "fsghz") {
            const char* q = token == "bch"     ? "BCHNumber"
                            : token == "fsa"   ? "FreqSA"
                            : token == "fts"   ? "FreqTS"
                            : token == "fsghz" ? "FreqSGHz"
                                               : "FreqSG";
            value = ChannelFrequencies(cd, k, q);
            if (value.empty())
                return fail();
            text = token == "bch";
        } else if (token == "isa") {
            value = std::to_string(static_cast<long long>(k) + n);
        } else if (token == "isg") {
            value = std::to_string(k);
        } else if (token == "notb") {
            value = cd.BandCode == "dcs" || cd.BandCode == "pcs" ? "pgsm" : "dcs";
        } else if (token.size() > 4 && token.compare(0, 3, "fts") == 0 && (token[3] == '+' || token[3] == '-') &&
                   token.find_first_not_of("0123456789", 4) == std::string::npos) {
            const std::string hz = ChannelFrequencies(cd, k, "FreqTS");
            errno = 0;
            char* end = nullptr;
            const long long m = std::strtoll(token.c_str() + 4, &end, 10);
            if (hz.empty() || errno == ERANGE)
                return fail();
            const long long base = std::strtoll(hz.c_str(), nullptr, 10);
            long long sum = 0;
            if (__builtin_add_overflow(base, token[3] == '-' ? -m : m, &sum))
                return fail();
            value = std::to_string(sum);
        } else {
            return fail();
        }
        if (text && value.find('{') != std::string::npos)
            return fail();
        closeSeen = closeSeen || value.find('}') != std::string::npos;
        out += value;
        pos = close + 1;
    }
}

void CompareExpansions(const clsChanData& cd, const std::vector<std::string>& lines)
{
    BraceExpander expander(cd);
    const int n = cd.ChannelCount();
    for (const std::string& line : lines) {
        const BraceExpander::Compiled compiled = BraceExpander::Compile(line);
        for (int k = 0; k <= n + 1; ++k) {
            const auto ch = static_cast<int16_t>(k);
            std::string plain, plainSoFar, fromCompiled, compiledSoFar, byRule, ruleSoFar;
            const bool a = expander.Expand(line, ch, plain, &plainSoFar);
            const bool b = expander.Expand(compiled, ch, fromCompiled, &compiledSoFar);
            const bool c = ExpandByRule(cd, line, ch, byRule, ruleSoFar);
            if (a != c || (a && plain != byRule) || (!a && plainSoFar != ruleSoFar))
                fuzz::Broken("brace expansion breaks its rule on \"" + line + "\"");
            if (a != b || (a && plain != fromCompiled) || (!a && plainSoFar != compiledSoFar))
                fuzz::Broken("the compiled expansion differs from the whole-line one on \"" + line + "\"");
            std::string appended = "kept|";
            std::string soFar;
            const bool d = expander.AppendExpanded(compiled, ch, appended, &soFar);
            if (d != a || appended != (a ? "kept|" + plain : std::string("kept|")))
                fuzz::Broken("an appended expansion differs from the whole-line one on \"" + line + "\"");
            const auto text = ExpandBraceText(cd, line, ch);
            if (text.has_value() != a || (a && *text != plain))
                fuzz::Broken("ExpandBraceText differs from the expander on \"" + line + "\"");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const auto parts = fuzz::Parts(data, size, 3);
    appDir.Write("Scripts/Script101.txt", parts[0]);
    FakeVisaScript(parts[1].data(), parts[1].size());

    AppState state;
    state.AppDir = appDir.Path();
    state.Visa = fuzz::FakeVisa();
    fuzz::UsePcsPlan(state.ChanData);
    const auto plan = SplitAt(parts[2], ' ');
    if (!parts[2].empty() && plan.size() <= 40) {
        state.ChanData.BandCode = plan[0];
        state.ChanData.Channels.assign(plan.begin(), plan.end());
        state.ChanData.Channels[0].clear();
    }
    const char* kinds[] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
    for (int role = 0; role < 3; ++role) {
        InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
        slot.Present = true;
        slot.Model = role == kTestSet ? "R470" : role == kSpectrumAnalyzer ? "R5850A" : "R6107A";
        slot.Kind = kinds[role];
        slot.Resource = "GPIB0::" + std::to_string(14 + role) + "::INSTR";
    }
    const auto lines = SplitLines(parts[0]);
    if (lines.size() > 400)
        return 0;
    CompareExpansions(state.ChanData, lines);

    static const int16_t kProcedures[] = {3, 4, 5, -3, -4};
    const int16_t procedure = kProcedures[size % 5];
    fuzz::FuzzPlatform platform;
    PrepareOutcome outcome;
    try {
        outcome = PrepareScript(state, platform, "101", procedure);
    } catch (const fuzz::Ended&) {
        return 0;
    }
    if (FakeVisaOpenObjects() != 0)
        fuzz::Broken("script preparation left a VISA session open");
    const LineList& prepared = state.PreparedScript;
    if (prepared.size() == 0 || !prepared[0].empty())
        fuzz::Broken("the prepared script has no empty slot 0");
    if (!outcome) {
        if (outcome.problem.empty() || prepared.size() != 1)
            fuzz::Broken("a script that could not be prepared left lines, or no reason");
        return 0;
    }
    if (prepared[prepared.size() - 1] != "end=")
        fuzz::Broken("a prepared script does not end with \"end=\"");
    if (state.PreparedChannels.size() != prepared.size())
        fuzz::Broken("the prepared lines and their channels do not match");
    // Each prepared line is a line of the file expanded for its channel (1 outside loops).
    BraceExpander expander(state.ChanData);
    std::map<int16_t, std::set<std::string, std::less<>>> expanded;
    for (size_t i = 1; i < prepared.size(); ++i) {
        const int16_t k = state.PreparedChannels[i] == 0 ? 1 : state.PreparedChannels[i];
        auto [at, fresh] = expanded.try_emplace(k);
        if (fresh) {
            std::string text;
            for (const auto& line : lines)
                if (expander.Expand(line, k, text))
                    at->second.insert(text);
        }
        if (at->second.find(prepared[i]) == at->second.end())
            fuzz::Broken("the prepared line \"" + std::string(prepared[i]) + "\" is no line of the file expanded");
    }
    return 0;
}
