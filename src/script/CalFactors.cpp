#include "script/CalFactors.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "script/ChannelFrequencies.hpp"
#include "state/Version.hpp"

namespace quillon {

namespace {

constexpr const char* kNotification = "Notification";

// A line of a file as a byte range, its line end excluded. Lines end where SplitLines ends them.
struct LineSpan
{
    size_t begin = 0;
    size_t length = 0;
};

std::vector<LineSpan> LineSpans(std::string_view text)
{
    std::vector<LineSpan> spans;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            spans.push_back({start, text.size() - start});
            break;
        }
        size_t end = lf;
        if (end > start && text[end - 1] == '\r')
            --end;
        spans.push_back({start, end - start});
        start = lf + 1;
    }
    return spans;
}

std::string FloatText(float value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Reports missing calibration data: a message, and a note in the report of the running test.
void ReportMissing(AppState& state, Platform& platform, const std::string& problem, const std::string& consequence,
                   const std::string& note)
{
    platform.MessageBox(problem + " " + consequence, kNotification, MsgButtons::Ok, MsgIcon::Information);
    state.ResultText += note + "\r\n";
}

std::string NoBlockText(const std::string& path, const std::string& block)
{
    return "The test file " + path + " has no calibration block @Index=" + block + ".";
}

// The block without messages; `problem` filled when it is not there.
CalBlock LookUpBlock(const std::vector<std::string>& lines, const std::string& path, const std::string& block)
{
    CalBlock result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (KeyOf(lines[i]) != "@Index" || ValueOf(lines[i]) != block)
            continue;
        if (i + 3 >= lines.size() || KeyOf(lines[i + 3]) != "CalFactor") {
            result.problem =
                "The calibration block @Index=" + block + " of the test file " + path + " has no CalFactor line.";
            return result;
        }
        result.found = true;
        result.Index = ValueOf(lines[i]);
        result.Offset = ValueOf(lines[i + 1]);
        result.Channel = ValueOf(lines[i + 2]);
        result.CalFactor = ValueOf(lines[i + 3]);
        return result;
    }
    result.problem = NoBlockText(path, block);
    return result;
}

// The block read from the test file at `path`, without messages; `problem` filled when the file
// cannot be read or the block is not there.
CalBlock ReadBlock(const std::string& path, const std::string& block)
{
    std::string error;
    const auto lines = ReadLines(path, &error);
    if (!lines) {
        CalBlock result;
        result.problem = "The test file " + path + " could not be read (" + error +
                         "), so its calibration block @Index=" + block + " is not available.";
        return result;
    }
    return LookUpBlock(*lines, path, block);
}

}  // namespace

CalBlock FindCalBlock(AppState& state, Platform& platform, const std::string& test, const std::string& block)
{
    const CalBlock result = ReadBlock(TestFilePath(state.AppDir, test), block);
    if (!result.found) {
        platform.MessageBox(result.problem, kNotification, MsgButtons::Ok, MsgIcon::Information);
    }
    return result;
}

CalFactorValue CustomCalFactor(AppState& state, Platform& platform, const std::string& test, const std::string& block)
{
    const std::string path = TestFilePath(state.AppDir, test);
    const CalBlock found = ReadBlock(path, block);
    CalFactorValue value;
    if (!found.found) {
        value.problem = found.problem;
    } else if (const auto number = ParseLeadingNumber(found.CalFactor)) {
        value.dB = static_cast<float>(*number);
    } else {
        value.problem =
            "The CalFactor of calibration block @Index=" + block + " of the test file " + path + " is not a number.";
    }
    if (!value.ok()) {
        ReportMissing(
            state, platform, value.problem, "0 dB will be used.",
            "Cable calibration factor missing (test file " + path + ", block @Index=" + block + "): 0 dB was used.");
    }
    return value;
}

CalFactorValue CalFactorForBlock(AppState& state, Platform& platform, int32_t calFacType, const std::string& block)
{
    if (calFacType == kCalNone)
        return {};
    const std::string& test = state.ChanData.Test;
    if (calFacType == kCalCustom)
        return CustomCalFactor(state, platform, test, block);

    const std::string path = TestFilePath(state.AppDir, test);
    CalBlock found = ReadBlock(path, block);
    std::string frequency;
    if (found.found) {
        const auto number = ParseInteger(found.Index);
        const int n = state.ChanData.ChannelCount();
        long long channel = number ? *number : 0;
        const bool analyzerPath = found.Offset == "1";
        if (analyzerPath)
            channel -= n;
        if (channel >= 1 && channel <= n) {
            frequency =
                ChannelFrequencies(state.ChanData, static_cast<int16_t>(channel), analyzerPath ? "FreqSA" : "FreqSG");
        }
        if (frequency.empty()) {
            found.problem = "The calibration block @Index=" + block + " of the test file " + path +
                            " names no channel of the test with a frequency.";
        }
    }
    const auto mhz = ParseNumber(frequency);
    if (found.problem.empty() && mhz) {
        clsInterpolateCF interpolate(state, platform);
        return interpolate.Interpolate(static_cast<float>(*mhz), state.AnalyzerHighRange);
    }
    CalFactorValue value;
    value.problem = found.problem.empty() ? NoBlockText(path, block) : found.problem;
    ReportMissing(
        state, platform, value.problem, "0 dB will be used.",
        "Cable calibration factor missing (test file " + path + ", block @Index=" + block + "): 0 dB was used.");
    return value;
}

bool clsStoreCF::StoreCF(const std::string& pTest, const std::string& pCF, const std::string& pString)
{
    const std::string path = TestFilePath(state_.AppDir, pTest);
    const std::string value = ValueOf(pString);
    const std::string block = value.size() > 2 ? value.substr(2) : std::string();
    // Factors are stored with "." whatever the caller's number conventions were.
    const std::string factor = ReplaceAll(pCF, ",", ".");

    auto fail = [&](const std::string& problem) {
        ReportMissing(
            state_, platform_, problem, "The calibration factor was not stored.",
            "Cable calibration factor " + factor + " not stored (test file " + path + ", block @Index=" + block + ").");
        return false;
    };

    std::string error;
    const auto data = ReadWholeFile(path, &error);
    if (!data)
        return fail("The test file " + path + " could not be read (" + error + ").");

    const std::vector<LineSpan> spans = LineSpans(*data);
    auto lineAt = [&](size_t i) { return std::string_view(*data).substr(spans[i].begin, spans[i].length); };
    for (size_t i = 0; i < spans.size(); ++i) {
        if (KeyOf(lineAt(i)) != "@Index" || ValueOf(lineAt(i)) != block)
            continue;
        // Overwriting anything but the block's own CalFactor line would damage the file.
        if (i + 3 >= spans.size() || KeyOf(lineAt(i + 3)) != "CalFactor") {
            return fail("The calibration block @Index=" + block + " of the test file " + path +
                        " has no CalFactor line.");
        }
        const LineSpan target = spans[i + 3];
        std::string updated;
        updated.reserve(data->size() + factor.size());
        updated.append(*data, 0, target.begin);
        updated += "CalFactor=" + factor;
        updated.append(*data, target.begin + target.length, std::string::npos);
        const FileResult written = WriteFileAtomic(path, updated);
        if (!written)
            return fail("The test file " + path + " could not be written (" + written.error + ").");
        return true;
    }
    return fail(NoBlockText(path, block));
}

int GridFrequency(int k)
{
    if (k <= 3)
        return 350 + 50 * k;
    if (k <= 8)
        return 600 + 50 * k;
    return 1250 + 50 * k;
}

bool FindGridBlock(float freqMhz, int& k)
{
    struct Band
    {
        int first;
        int last;
    };
    static constexpr Band kBands[] = {{1, 3}, {4, 8}, {9, 19}};
    for (const Band& band : kBands) {
        const float low = static_cast<float>(GridFrequency(band.first));
        const float high = static_cast<float>(GridFrequency(band.last));
        if (!(freqMhz >= low && freqMhz <= high))
            continue;
        k = band.last;
        for (int b = band.first; b <= band.last; ++b) {
            if (static_cast<float>(GridFrequency(b)) > freqMhz) {
                k = b;
                break;
            }
        }
        return true;
    }
    return false;
}

CalFactorValue clsInterpolateCF::Interpolate(float pFreq, bool pFRange)
{
    CalFactorValue value;
    int k = 0;
    if (!FindGridBlock(pFreq, k)) {
        platform_.MessageBox("This frequency (" + FloatText(pFreq) + " MHz) is out of band. 0 dB will be used.",
                             kProductName, MsgButtons::Ok, MsgIcon::Information);
        return value;
    }

    const std::string test = GeneralCalTest(pFRange);
    const std::string path = TestFilePath(state_.AppDir, test);
    const std::string lowerBlock = std::to_string(k - 1);
    const std::string upperBlock = std::to_string(k);
    std::string missingBlock = lowerBlock;

    std::string error;
    const auto lines = ReadLines(path, &error);
    if (!lines) {
        value.problem = "The general calibration file " + path + " could not be read (" + error + ").";
    } else {
        const std::vector<std::string>& l = *lines;
        size_t i = 0;
        while (i < l.size() && l[i] != "@Index=" + lowerBlock)
            ++i;
        std::optional<double> f1;
        std::optional<double> f2;
        if (i < l.size() && i + 3 < l.size() && KeyOf(l[i + 3]) == "CalFactor") {
            f1 = ParseLeadingNumber(ValueOf(l[i + 3]));
            missingBlock = upperBlock;
            if (i + 8 < l.size() && l[i + 5] == "@Index=" + upperBlock && KeyOf(l[i + 8]) == "CalFactor") {
                f2 = ParseLeadingNumber(ValueOf(l[i + 8]));
            }
        }
        if (!f1 || !f2) {
            value.problem =
                "The general calibration file " + path + " has no usable grid block @Index=" + missingBlock + ".";
        } else {
            const float lowFreq = static_cast<float>(GridFrequency(k) - 50);
            const float a = static_cast<float>(*f1);
            const float b = static_cast<float>(*f2);
            value.dB = a + (b - a) * (pFreq - lowFreq) / 50.0f;
        }
    }
    if (!value.ok()) {
        ReportMissing(state_, platform_, value.problem, "0 dB will be used.",
                      "General cable calibration factor missing (" + path + ", block @Index=" + missingBlock +
                          "): 0 dB was used at " + FloatText(pFreq) + " MHz.");
    }
    return value;
}

float clsInterpolateCF::GetInterpolatedCF(float pFreq, bool pFRange)
{
    return Interpolate(pFreq, pFRange).dB;
}

ucCalFac::ucCalFac()
{
    indicators_[0] = {"None", {360, 240}, {120, 240}, {}};
    indicators_[1] = {"General", {360, 480}, {120, 480}, {}};
    indicators_[2] = {"Custom Channels", {360, 720}, {120, 720}, {}};
}

namespace {

// Whether a file holds a CalFactor line whose value is anything but the exact text "0".
bool HasFactor(const std::string& path)
{
    const auto lines = ReadLines(path);
    if (!lines)
        return false;
    for (const std::string& line : *lines) {
        if (KeyOf(line) == "CalFactor" && ValueOf(line) != "0")
            return true;
    }
    return false;
}

}  // namespace

void ucCalFac::CheckCalFactors(const AppState& state, const std::string& pTest, bool pFRange)
{
    for (Indicator& ind : indicators_)
        SetIndicator(ind.Lamp, false);
    calFacType_ = kCalNotDetermined;

    const auto number = ParseInteger(pTest);
    const bool undetermined = pTest.empty() || (number && *number < 500 && pTest.back() == '0');
    if (!undetermined) {
        int lamp = 0;
        if (HasFactor(TestFilePath(state.AppDir, pTest))) {
            calFacType_ = kCalCustom;
            lamp = 2;
        } else if (HasFactor(TestFilePath(state.AppDir, GeneralCalTest(pFRange)))) {
            calFacType_ = kCalGeneral;
            lamp = 1;
        } else {
            calFacType_ = kCalNone;
        }
        SetIndicator(indicators_[static_cast<size_t>(lamp)].Lamp, true);
    }
    if (Changed)
        Changed();
}

}  // namespace quillon
