#include "script/PrepareScript.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bus/CommandLayer.hpp"
#include "bus/ShutDown.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "results/Procedures.hpp"
#include "script/BraceExpansion.hpp"

namespace quillon {

namespace {

// Views, so that comparing a line with one looks at its length first.
constexpr std::string_view kMarker = "@Procedure=";
constexpr std::string_view kEndLine = "end=";
constexpr std::string_view kEndSkip = "@EndSkip";
constexpr std::string_view kEndSaSkip = "@EndSASkip";
constexpr std::string_view kBeginLoop = "@BeginLoop";
constexpr std::string_view kEndLoop = "@EndLoop";
// A Test Set that claims more calibration files than this is not believed: the name search stops.
constexpr long long kMaxCalFiles = 1000;

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The role travels through the shared CurrentInstrument, since QueryInstrument takes no instrument
// argument; it must be set before the call.
std::string QueryOn(AppState& state, Platform& platform, Role role, const std::string& query)
{
    state.CurrentInstrument = role;
    return QueryInstrument(state, platform, query, "", 1);
}

void SendOn(AppState& state, Platform& platform, Role role, const std::string& command)
{
    state.CurrentInstrument = role;
    SendCommand(state, platform, command);
}

// A condition of "@IfTrueSkip=": its probe tells whether the block is skipped.
struct Condition
{
    // The whole script line, compared for equality, so "@IfTrueSkip=no SA" does not catch
    // "@IfTrueSkip=no SACDMA".
    std::string_view name;
    // Spectrum analyzer format conditions end at "@EndSASkip" and name the format when they skip.
    const char* saFormat;
    // True means skip the block. The probes share this plain function pointer type, so a probe
    // cannot carry data of its own; a format name goes in as a template argument instead.
    bool (*skips)(AppState&, Platform&);
};

// One function per format name, each fitting Condition::skips. The reply lists formats, and a
// case-sensitive search for the name decides: not found means missing, so the block is skipped.
template <const char* Needle>
bool TestSetFormatMissing(AppState& state, Platform& platform)
{
    return !Contains(QueryOn(state, platform, kTestSet, "syst:appl:cat:form?"), Needle);
}

// Tries the format by selecting it, then reads the selection back; a reply without the name means
// the analyzer did not take it. When the format is present, the analyzer stays switched to it.
bool AnalyzerFormatMissing(AppState& state, Platform& platform, const std::string& format)
{
    SendOn(state, platform, kSpectrumAnalyzer, "inst:sel " + format);
    return QueryOn(state, platform, kSpectrumAnalyzer, "inst?").find(format) == std::string::npos;
}

template <const char* Format>
bool AnalyzerMissing(AppState& state, Platform& platform)
{
    return AnalyzerFormatMissing(state, platform, Format);
}

// These names are template arguments, which need arrays with static storage; a string literal
// written in the table would not compile.
constexpr char kGsm[] = "GSM/GPRS";
constexpr char kWcdma[] = "WCDMA";
constexpr char kCdma2000[] = "IS-2000/IS-95/AMPS";
constexpr char kEvdo[] = "IS-856";
constexpr char kTdScdma[] = "TD-SCDMA";
constexpr char kAmps[] = "AMPS/136";
constexpr char kSaCdma[] = "CDMA";
constexpr char kSaCdma2k[] = "CDMA2K";
constexpr char kSaEvdo[] = "CDMA1XEV";
constexpr char kSaWcdma[] = "WCDMA";
constexpr char kSaNadc[] = "NADC";
constexpr char kSaEdge[] = "EDGEGSM";
constexpr char kSaGsm[] = "GSM";

// The licence reply has three outcomes: NLIC skips the block at once, LIC goes on to try the mode,
// and another reply keeps the block without a further test.
bool EgprsMissing(AppState& state, Platform& platform)
{
    const std::string licence = QueryOn(state, platform, kTestSet, "SYSTem:APPLication:FORM:LIC? 'gsm/gprs'");
    if (licence == "NLIC")
        return true;
    if (licence != "LIC")
        return false;
    // The format is selected before the operating mode, and the mode is then read back, so a
    // licence alone is not enough: the block is kept when the reply contains EBPT.
    SendOn(state, platform, kTestSet, "syst:appl:form 'GSM/GPRS'");
    SendOn(state, platform, kTestSet, "call:oper:mode ebpt");
    return !Contains(QueryOn(state, platform, kTestSet, "call:oper:mode?"), "EBPT");
}

bool RfSource2Missing(AppState& state, Platform& platform)
{
    const std::string eeprom = QueryOn(state, platform, kTestSet, "pl13:latc:instr:eeprom:name?");
    const std::string options = QueryOn(state, platform, kTestSet, "*opt?");
    // Either sign of the second source is enough; the block is skipped when both are absent.
    return !(Contains(eeprom, "Q5500A") || Contains(options, "RF Source 2"));
}

bool SpectrumMonitorMissing(AppState& state, Platform& platform)
{
    return !Contains(QueryOn(state, platform, kTestSet, "*opt?"), "SPECTRUM");
}

bool IsPcsBand(AppState& state, Platform&)
{
    // Depends on the loaded test data alone, so nothing is sent and CurrentInstrument stays as it
    // was. The letter case of the band code does not matter.
    return ToLowerAscii(state.ChanData.BandCode) == "pcs";
}

// A whole number as the instrument wrote it, rounded to the nearest (0 when it is no number).
long long WholeNumber(const std::string& text)
{
    const double v = ParseLeadingNumber(text).value_or(0);
    // The limit keeps the cast below within the range of long long; infinities, NaN and larger
    // values become 0, the same as text without a number.
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return 0;
    return static_cast<long long>(std::nearbyint(v));
}

// Two things must hold for the block to be kept: a revision of at least 9 and a calibration file
// with the expected name.
bool RfOutOnlyMissing(AppState& state, Platform& platform)
{
    const std::string moduleData = QueryOn(state, platform, kTestSet, "pl13:vers:mod:data? 12");
    const long long count = WholeNumber(QueryOn(state, platform, kTestSet, "pl13:vers:calf:coun?"));
    bool named = false;
    // Files are numbered from 0, so a count of 3 asks for names 0, 1 and 2. The search stops at
    // the first match to save queries, and a count of 0 leaves the name unfound.
    for (long long i = 0; i < count && i < kMaxCalFiles; ++i) {
        if (Contains(QueryOn(state, platform, kTestSet, "pl13:vers:calf:name? " + std::to_string(i)),
                     "rfsrc1_aux_level_sys_loss")) {
            named = true;
            break;
        }
    }
    const std::vector<std::string> elements = SplitAt(moduleData, ',');
    // The revision is the sixth comma-separated field. A reply with fewer fields counts as
    // revision 0, which fails the test below and skips the block.
    const long long revision = elements.size() > 5 ? WholeNumber(elements[5]) : 0;
    return !(revision >= 9 && named);
}

bool IsR324E(AppState& state, Platform&)
{
    return StartsWith(state.InstrumentTable[kTestSet].Model, "R324E");
}

// In the order the conditions are tested.
const Condition kConditions[] = {
    {"@IfTrueSkip=no GSM", nullptr, TestSetFormatMissing<kGsm>},
    {"@IfTrueSkip=no WCDMA", nullptr, TestSetFormatMissing<kWcdma>},
    {"@IfTrueSkip=no SACDMA", kSaCdma, AnalyzerMissing<kSaCdma>},
    {"@IfTrueSkip=no CDMA2000", nullptr, TestSetFormatMissing<kCdma2000>},
    {"@IfTrueSkip=no SACDMA2K", kSaCdma2k, AnalyzerMissing<kSaCdma2k>},
    {"@IfTrueSkip=no 1xEVDO", nullptr, TestSetFormatMissing<kEvdo>},
    {"@IfTrueSkip=no SA1xEVDO", kSaEvdo, AnalyzerMissing<kSaEvdo>},
    {"@IfTrueSkip=no SAWCDMA", kSaWcdma, AnalyzerMissing<kSaWcdma>},
    {"@IfTrueSkip=no TD-SCDMA", nullptr, TestSetFormatMissing<kTdScdma>},
    {"@IfTrueSkip=no EGPRS", nullptr, EgprsMissing},
    {"@IfTrueSkip=no AMPS", nullptr, TestSetFormatMissing<kAmps>},
    {"@IfTrueSkip=no SANADC", kSaNadc, AnalyzerMissing<kSaNadc>},
    {"@IfTrueSkip=no RFS2", nullptr, RfSource2Missing},
    {"@IfTrueSkip=no SA", nullptr, SpectrumMonitorMissing},
    {"@IfTrueSkip=no SAEDGEGSM", kSaEdge, AnalyzerMissing<kSaEdge>},
    {"@IfTrueSkip=no SAGSM", kSaGsm, AnalyzerMissing<kSaGsm>},
    {"@IfTrueSkip=pcs", nullptr, IsPcsBand},
    {"@IfTrueSkip=no RF OUT ONLY", nullptr, RfOutOnlyMissing},
    {"@IfTrueSkip=R324E", nullptr, IsR324E},
};

// Returns null for a line that is not in the table, and the first pass then treats it as ordinary
// text. The test for an empty line must come before front(), which needs a character.
const Condition* FindCondition(std::string_view line)
{
    if (line.empty() || line.front() != '@')
        return nullptr;
    for (const Condition& c : kConditions) {
        if (line == c.name)
            return &c;
    }
    return nullptr;
}

// Shows the text first and moves it into the outcome afterwards, so the caller can put the same
// words in its report.
PrepareOutcome Refuse(Platform& platform, std::string problem)
{
    platform.MessageBox(problem, "Notification", MsgButtons::Ok, MsgIcon::Information);
    return {false, std::move(problem)};
}

std::string ProcedureText(int16_t procedure)
{
    return std::to_string(procedure);
}

// The system-test script of the loaded Test Set: the value of the line SystemTestLineIndex finds in
// PlatformData.txt, less its first six characters ("Script"). Unlike the data readers' check, any
// value longer than six characters is taken, and a fault becomes the text of the refusal.
std::optional<std::string> ProcedureTwoScript(const AppState& state, std::string& problem)
{
    const std::string path = PlatformFilePath(state.AppDir);
    std::string error;
    const auto lines = ReadLines(path, &error);
    if (!lines) {
        problem = "The platform file " + path + " could not be read (" + error + ").";
        return std::nullopt;
    }
    const auto at = SystemTestLineIndex(*lines, state.ChanData.TestSet);
    if (at && *at < lines->size()) {
        // "ScriptABC" gives "ABC". A value of exactly six characters would leave an empty name, so
        // it falls through to the refusal below, as does a Test Set without a line.
        const std::string value = ValueOf((*lines)[*at]);
        if (value.size() > 6)
            return value.substr(6);
    }
    problem =
        "The platform file " + path + " names no system-test script for the Test Set " + state.ChanData.TestSet + ".";
    return std::nullopt;
}

}  // namespace

std::string ScriptFilePath(const AppState& state, const std::string& name)
{
    return JoinPath(JoinPath(state.AppDir, "Scripts"), "Script" + name + ".txt");
}

namespace {

// The lines of a procedure's section as views into `scriptText` (see ProcedureSection).
std::vector<std::string_view> SectionLines(std::string_view scriptText, int16_t procedure, bool* found)
{
    // A negative procedure keeps its sign, so -3 looks for "@Procedure=-3".
    const std::string marker = std::string(kMarker) + ProcedureText(procedure);
    const size_t at = scriptText.find(marker);
    if (found)
        *found = at != std::string_view::npos;
    if (at == std::string_view::npos)
        return {};
    const size_t begin = at + marker.size();
    // The section runs to the next marker, whatever its number, or to the end of the text for the
    // last one.
    const size_t next = scriptText.find(kMarker, begin);
    const std::string_view section =
        scriptText.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    std::vector<std::string_view> lines = SplitLineViews(section);
    if (lines.empty())
        lines.emplace_back();
    // Line 0, the rest of the marker line, stays even when it is empty; other empty lines go.
    size_t kept = 1;
    // Compacts in place: kept is never ahead of i, so no line is overwritten before it has been
    // read.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty())
            lines[kept++] = lines[i];
    }
    lines.resize(kept);
    return lines;
}

}  // namespace

std::vector<std::string> ProcedureSection(const std::string& scriptText, int16_t procedure, bool* found)
{
    // Copies the views into strings, so the result stays valid after the script text is gone.
    const std::vector<std::string_view> lines = SectionLines(scriptText, procedure, found);
    return std::vector<std::string>(lines.begin(), lines.end());
}

long long PreparedMeasurements(const AppState& state)
{
    long long n = 0;
    for (size_t i = 1; i < state.PreparedScript.size(); ++i)
        if (KeyOf(state.PreparedScript[i]) == "name")
            ++n;
    return n;
}

namespace {

// The script file a procedure runs: "CC" for the cable calibration, the Test Set's system-test
// script for the system test, else the test's own. Empty, with `problem`, when the system test has
// none.
std::optional<std::string> ScriptNameFor(const AppState& state, const std::string& scriptName, int16_t procedure,
                                         std::string& problem)
{
    if (procedure == kCableCalibration)
        return "CC";
    if (procedure == kSystemTest)
        return ProcedureTwoScript(state, problem);
    return scriptName;
}

// The section's lines up to its end= line, without the blocks whose condition the instruments say
// is missing (the bus is asked here), ending in end=. Empty when the section has no end= line.
std::optional<std::vector<std::string_view>> KeptLines(AppState& state, Platform& platform,
                                                       const std::vector<std::string_view>& lines)
{
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    size_t i = 1;
    for (; i < lines.size() && lines[i] != kEndLine; ++i) {
        const std::string_view line = lines[i];
        if (const Condition* condition = FindCondition(line)) {
            if (!condition->skips(state, platform))
                continue;
            const std::string_view blockEnd = condition->saFormat ? kEndSaSkip : kEndSkip;
            size_t end = i + 1;
            while (end < lines.size() && lines[end] != blockEnd)
                ++end;
            if (end >= lines.size()) {
                platform.MessageBox("There is an @IfTrueSkip without an @EndSkip.", "Developer Notification",
                                    MsgButtons::Ok, MsgIcon::Critical);
                ShutDown(state, platform);
            }
            if (condition->saFormat) {
                platform.MessageBox(std::string("Spectrum Analyzer Format License not Detected\r\nThe License is: ") +
                                        condition->saFormat + "\r\nA Test will be Skipped",
                                    "Notification", MsgButtons::Ok, MsgIcon::Information);
            }
            i = end;
        } else if (line != kEndSkip) {
            kept.push_back(line);
        }
    }
    if (i >= lines.size())
        return std::nullopt;
    kept.push_back(kEndLine);
    return kept;
}

// Where each channel loop of the kept lines stands: the index of its @BeginLoop and of the
// @EndLoop that closes it (the first one after it), in order. Empty when a loop is not closed.
using LoopSpans = std::vector<std::pair<size_t, size_t>>;
std::optional<LoopSpans> FindLoops(const std::vector<std::string_view>& lines)
{
    LoopSpans loops;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (lines[j] != kBeginLoop)
            continue;
        size_t close = j + 1;
        while (close < lines.size() && lines[close] != kEndLoop)
            ++close;
        if (close >= lines.size())
            return std::nullopt;
        loops.emplace_back(j, close);
        j = close;
    }
    return loops;
}

// Room for every prepared line, and for its text with a few bytes more for what its braces become.
void ReserveRoom(AppState& state, const std::vector<std::string_view>& lines, const LoopSpans& loops, int channels)
{
    constexpr size_t kExpansionRoom = 8;
    const size_t passes = static_cast<size_t>(std::max(channels, 0));
    size_t prepared = 1;
    size_t bytes = 0;
    auto loop = loops.begin();
    for (size_t j = 0; j < lines.size(); ++j) {
        if (loop == loops.end() || loop->first != j) {
            ++prepared;
            bytes += lines[j].size() + kExpansionRoom;
            continue;
        }
        for (size_t b = j + 1; b < loop->second; ++b)
            bytes += (lines[b].size() + kExpansionRoom) * passes;
        prepared += (loop->second - j - 1) * passes;
        j = loop->second;
        ++loop;
    }
    state.PreparedScript.reserve(prepared, bytes);
    state.PreparedChannels.reserve(prepared);
}

// Every kept line through brace expansion into PreparedScript, a loop's body once for each channel.
void ExpandLines(AppState& state, Platform& platform, const std::vector<std::string_view>& lines,
                 const LoopSpans& loops, int channels)
{
    BraceExpander expander(state.ChanData);
    auto loop = loops.begin();
    for (size_t j = 0; j < lines.size(); ++j) {
        const std::string_view line = lines[j];
        if (loop == loops.end() || loop->first != j) {
            ExpandBraces(state, platform, expander, line, 1);
            state.PreparedChannels.resize(state.PreparedScript.size(), 0);
            if (line == kEndLine)
                break;
            continue;
        }
        // The body is read once and expanded for every channel.
        std::vector<BraceExpander::Compiled> body;
        for (size_t b = j + 1; b < loop->second; ++b)
            body.push_back(BraceExpander::Compile(lines[b]));
        for (int k = 1; k <= channels; ++k) {
            for (const BraceExpander::Compiled& compiled : body) {
                ExpandBraces(state, platform, expander, compiled, static_cast<int16_t>(k));
                state.PreparedChannels.resize(state.PreparedScript.size(), static_cast<int16_t>(k));
            }
        }
        j = loop->second;
        ++loop;
    }
}

}  // namespace

PrepareOutcome PrepareScript(AppState& state, Platform& platform, const std::string& scriptName, int16_t procedure)
{
    for (InstrumentSlot& slot : state.InstrumentTable)
        slot.TimeoutMs = 5000;
    state.PreparedScript.assign(1, {});
    state.PreparedChannels.assign(1, 0);

    std::string problem;
    const std::optional<std::string> name = ScriptNameFor(state, scriptName, procedure, problem);
    if (!name)
        return Refuse(platform, problem + " Procedure 2 cannot be prepared; the test ends.");
    const std::string path = ScriptFilePath(state, *name);
    const std::string what = "Procedure " + ProcedureText(procedure) + " of the script file " + path;
    std::string error;
    const auto text = ReadWholeFile(path, &error);
    if (!text) {
        return Refuse(platform, "The script file " + path + " could not be read (" + error + "), so procedure " +
                                    ProcedureText(procedure) + " cannot be prepared; the test ends.");
    }
    // The script exactly as this test reads it, for its record.
    if (!state.RunContext.SeqSetupRun) {
        state.ProcedureFiles.ScriptFile = path;
        state.ProcedureFiles.ScriptSha256 = Sha256Hex(*text);
    }
    bool found = false;
    const std::vector<std::string_view> section = SectionLines(*text, procedure, &found);
    if (!found) {
        return Refuse(platform, "The script file " + path + " has no section @Procedure=" + ProcedureText(procedure) +
                                    "; the test ends.");
    }
    const auto kept = KeptLines(state, platform, section);
    if (!kept)
        return Refuse(platform, what + " has no end= line; the test ends.");
    // Every loop must close before anything is expanded, so a refused script leaves nothing prepared.
    const auto loops = FindLoops(*kept);
    if (!loops)
        return Refuse(platform, what + " has an @BeginLoop without an @EndLoop; the test ends.");

    const int channels = state.ChanData.ChannelCount();
    ReserveRoom(state, *kept, *loops, channels);
    ExpandLines(state, platform, *kept, *loops, channels);
    return {};
}

}  // namespace quillon
