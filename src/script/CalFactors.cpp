#include "script/CalFactors.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// Keeps offsets instead of copies so that StoreCF can splice one line and leave the other bytes
// alone. A CR is dropped only directly before an LF: "a\r\nb" gives {0,1} and {3,1}. A final LF
// adds no empty span after it.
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

// Without a precision, to_chars gives the shortest text that reads back as the same float,
// whatever the locale; 64 characters are ample for that.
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
    state.ResultText += WrapReportText(note);
}

std::string NoBlockText(const std::string& path, const std::string& block)
{
    return "The test file " + path + " has no calibration block @Index=" + block + ".";
}

// A test file as the cable factors read it: its lines, where its blocks are, and its CalFactor
// values as numbers.
struct CalFile
{
    std::vector<std::string> lines;
    // The two indexes serve different callers: the grid interpolation searches by the exact line,
    // block lookups by the parsed value.
    std::unordered_map<std::string, size_t> byIndexLine;   // first line that is exactly "@Index=<m>"
    std::unordered_map<std::string, size_t> byIndexValue;  // first line keyed "@Index" with value <m>
    // This vector and the next run parallel to `lines`, so one line number serves all three.
    std::vector<bool> calFactorLine;                       // the line's key is "CalFactor"
    std::vector<std::optional<double>> leadingNumber;      // of a CalFactor line's value

    explicit CalFile(std::vector<std::string> read) : lines(std::move(read))
    {
        calFactorLine.assign(lines.size(), false);
        leadingNumber.assign(lines.size(), std::nullopt);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const std::string key = KeyOf(line);
            if (key == "@Index") {
                // try_emplace leaves an existing entry alone, so of duplicate blocks the first in
                // the file wins, as it does in StoreCF's scan.
                byIndexLine.try_emplace(line, i);
                byIndexValue.try_emplace(ValueOf(line), i);
            } else if (key == "CalFactor") {
                calFactorLine[i] = true;
                leadingNumber[i] = ParseLeadingNumber(ValueOf(line));
            }
        }
    }
};

// What tells that a file changed: its identity, size and times.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Gives nullopt when stat fails. Get then serves nothing from the cache but still tries to read,
// so that the caller receives the read error.
std::optional<FileStamp> StampOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// A file changed within this time of its reading may change again within the same tick of the file
// system's clock without a new stamp; such a reading is not kept.
constexpr int64_t kSettledNs = 100'000'000;

// Uses the wall clock because the result is compared with file times, which a monotonic clock
// could not be measured against.
int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The test files read so far, each kept while its stamp stays the same: a verification looks up
// the same two files for every point, and a file that changes on disk is read afresh.
class CalFileCache
{
public:
    // Returns the parsed file, or null with `error` from the reading. The lock is not held while
    // reading, so two threads may parse the same file at once; the later one to store simply
    // replaces the entry. Shared ownership keeps a returned file alive after its entry is erased
    // or replaced.
    std::shared_ptr<const CalFile> Get(const std::string& path, std::string* error)
    {
        const auto before = StampOf(path);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (before) {
                const auto it = files_.find(path);
                if (it != files_.end() && it->second.stamp == *before)
                    return it->second.file;
            }
            // Dropped before the reading, so that a failed or unsettled reading leaves no outdated
            // entry behind.
            files_.erase(path);
        }
        auto lines = ReadLines(path, error);
        if (!lines)
            return nullptr;
        auto file = std::make_shared<const CalFile>(std::move(*lines));
        const auto after = StampOf(path);
        // Equal stamps on both sides of the reading show that the file did not change during it.
        // The later of the two times must also lie more than kSettledNs back; a time ahead of the
        // clock gives a negative age and is not kept either. A reading that fails this test is
        // still returned, just not stored.
        if (before && after && *before == *after && NowNs() - std::max(after->mtimeNs, after->ctimeNs) > kSettledNs) {
            std::lock_guard<std::mutex> lock(mutex_);
            files_[path] = {*after, file};
        }
        return file;
    }

private:
    struct Entry
    {
        FileStamp stamp;
        std::shared_ptr<const CalFile> file;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> files_;
};

// A function-local static is built on first use, and the language makes that initialization
// thread-safe.
CalFileCache& Cache()
{
    static CalFileCache cache;
    return cache;
}

// The block without messages; `problem` filled when it is not there.
CalBlock LookUpBlock(const CalFile& file, const std::string& path, const std::string& block)
{
    CalBlock result;
    const auto at = file.byIndexValue.find(block);
    if (at == file.byIndexValue.end()) {
        result.problem = NoBlockText(path, block);
        return result;
    }
    const std::vector<std::string>& lines = file.lines;
    const size_t i = at->second;
    // The bounds test comes first and also covers the reads of lines i + 1 and i + 2 below. A
    // block cut short by the end of the file is reported like one without a CalFactor line.
    if (i + 3 >= lines.size() || !file.calFactorLine[i + 3]) {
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

// The block read from the test file at `path`, without messages; `problem` filled when the file
// cannot be read or the block is not there.
CalBlock ReadBlock(const std::string& path, const std::string& block)
{
    std::string error;
    const auto file = Cache().Get(path, &error);
    if (!file) {
        CalBlock result;
        result.problem = "The test file " + path + " could not be read (" + error +
                         "), so its calibration block @Index=" + block + " is not available.";
        return result;
    }
    return LookUpBlock(*file, path, block);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A CalFactor as the measurement step reads a reading: a number that fits a single-precision value.
std::optional<float> FactorValue(const std::string& text)
{
    const auto v = ParseNumber(text);
    if (!v)
        return std::nullopt;
    const float f = static_cast<float>(*v);
    // A number beyond the float range, about 3.4e38, turns into infinity in the conversion and is
    // refused here.
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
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

CalFactorValue CalFactorForBlock(AppState& state, Platform& platform, int32_t calFacType, const std::string& block)
{
    CalFactorValue value;
    if (calFacType == kCalNone)
        return value;
    const std::string& test = state.ChanData.Test;
    const CalBlock found = FindCalBlock(state, platform, test, block);
    if (!found.found) {
        value.invalid = "Calibration block " + Quoted(block) + " of test " + test + " does not exist" +
                        (found.problem.empty() ? std::string() : " (" + found.problem + ")") + ".";
        return value;
    }
    if (calFacType == kCalCustom) {
        // "0" is the text of a block whose factor was never measured, not a factor of 0 dB.
        if (found.CalFactor == "0") {
            value.problem = "The calibration block @Index=" + block + " of the test file " +
                            TestFilePath(state.AppDir, test) + " holds no measured factor (CalFactor=0).";
            platform.MessageBox(value.problem + " The reading is not corrected.", kNotification, MsgButtons::Ok,
                                MsgIcon::Information);
        } else if (const auto factor = FactorValue(found.CalFactor))
            value.dB = *factor;
        else
            value.invalid = "The calibration factor " + Quoted(found.CalFactor) + " of block " + block + " of test " +
                            test + " is not a number.";
        return value;
    }
    const auto b = ParseInteger(found.Index);
    const int channels = state.ChanData.ChannelCount();
    const bool analyzerPath = found.Offset == "1";
    const long long k = b ? (analyzerPath ? *b - channels : *b) : 0;
    std::string frequency;
    if (b && k >= 1 && k <= channels)
        frequency = ChannelFrequencies(state.ChanData, static_cast<int16_t>(k), analyzerPath ? "FreqSA" : "FreqSG");
    const auto mhz = ParseNumber(frequency);
    if (!mhz) {
        value.invalid = "Calibration block " + block + " of test " + test + " names no channel of the test.";
        return value;
    }
    // Missing grid data and a frequency outside the grid are shown to the user: 0 dB is used, and
    // the measurement step notes it in the report under the measurement's name.
    value = clsInterpolateCF(state, platform).Interpolate(static_cast<float>(*mhz), state.GeneratorHighRange, false);
    value.frequencyMHz = *mhz;
    return value;
}

namespace {

// Puts every factor in its block of the test file at `path`, in one atomic replacement of the
// file: only the blocks' CalFactor lines change, every other byte stays as it was. On failure the
// file is untouched and `problem` says why; `failedBlock` names the block at fault, if any.
bool WriteFactors(const std::string& path, const std::vector<std::pair<std::string, std::string>>& factors,
                  std::string& problem, std::string& failedBlock)
{
    std::string error;
    const auto data = ReadWholeFile(path, &error);
    if (!data) {
        problem = "The test file " + path + " could not be read (" + error + ").";
        return false;
    }
    const std::vector<LineSpan> spans = LineSpans(*data);
    auto lineAt = [&](size_t i) { return std::string_view(*data).substr(spans[i].begin, spans[i].length); };
    // The CalFactor line of each block, the last factor of a block measured twice winning.
    std::map<size_t, std::string> replaced;
    for (const auto& [block, factor] : factors) {
        size_t target = spans.size();
        for (size_t i = 0; i < spans.size(); ++i) {
            if (KeyOf(lineAt(i)) != "@Index" || ValueOf(lineAt(i)) != block)
                continue;
            // Overwriting anything but the block's own CalFactor line would damage the file.
            if (i + 3 >= spans.size() || KeyOf(lineAt(i + 3)) != "CalFactor") {
                failedBlock = block;
                problem =
                    "The calibration block @Index=" + block + " of the test file " + path + " has no CalFactor line.";
                return false;
            }
            target = i + 3;
            break;
        }
        if (target == spans.size()) {
            failedBlock = block;
            problem = NoBlockText(path, block);
            return false;
        }
        replaced[target] = factor;
    }
    std::string updated;
    updated.reserve(data->size() + 16 * replaced.size());
    size_t from = 0;
    for (const auto& [line, factor] : replaced) {
        const LineSpan target = spans[line];
        updated.append(*data, from, target.begin - from);
        updated += "CalFactor=" + factor;
        from = target.begin + target.length;
    }
    updated.append(*data, from, std::string::npos);
    const FileResult written = WriteFileAtomic(path, updated);
    if (!written) {
        problem = "The test file " + path + " could not be written (" + written.error + ").";
        return false;
    }
    return true;
}

// Factors are stored with "." whatever the caller's number conventions were.
std::string StoredFactorText(const std::string& pCF)
{
    return ReplaceAll(pCF, ",", ".");
}

std::string BlockOfStoreLine(const std::string& pString)
{
    const std::string value = ValueOf(pString);
    return value.size() > 2 ? value.substr(2) : std::string();
}

}  // namespace

bool clsStoreCF::StoreCF(const std::string& pTest, const std::string& pCF, const std::string& pString)
{
    const std::string path = TestFilePath(state_.AppDir, pTest);
    const std::string block = BlockOfStoreLine(pString);
    const std::string factor = StoredFactorText(pCF);
    std::string problem, failedBlock;
    if (WriteFactors(path, {{block, factor}}, problem, failedBlock))
        return true;
    ReportMissing(
        state_, platform_, problem, "The calibration factor was not stored.",
        "Cable calibration factor " + factor + " not stored (test file " + path + ", block @Index=" + block + ").");
    return false;
}

void PendingCalFactors::Add(const std::string& pTest, const std::string& pCF, const std::string& pString)
{
    factors_.push_back({pTest, BlockOfStoreLine(pString), StoredFactorText(pCF)});
}

std::vector<std::string> PendingCalFactors::Tests() const
{
    std::vector<std::string> tests;
    for (const Factor& f : factors_)
        if (std::find(tests.begin(), tests.end(), f.test) == tests.end())
            tests.push_back(f.test);
    return tests;
}

bool PendingCalFactors::Commit(AppState& state, Platform& platform)
{
    bool all = true;
    for (const std::string& test : Tests()) {
        std::vector<std::pair<std::string, std::string>> factors;
        for (const Factor& f : factors_)
            if (f.test == test)
                factors.emplace_back(f.block, f.factor);
        const std::string path = TestFilePath(state.AppDir, test);
        std::string problem, failedBlock;
        if (WriteFactors(path, factors, problem, failedBlock))
            continue;
        all = false;
        ReportMissing(state, platform, problem, "No calibration factor of the test was stored.",
                      "The cable calibration factors measured for test " + test + " were not stored (" + problem +
                          "): its factors are kept as they were.");
    }
    factors_.clear();
    return all;
}

std::string CalFactorText(float value)
{
    // "0" in a CalFactor line means that no factor was measured; a measured 0 dB is a factor.
    if (value == 0.0f && !std::signbit(value))
        return "0.0";
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    return std::string(buf, res.ptr);
}

// Three bands in steps of 50: blocks 1-3 give 400-500, blocks 4-8 give 800-1000 and blocks 9-19
// give 1700-2200. Neighbouring blocks are 50 MHz apart only within a band.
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
        // Written as a negated "inside" test so that a NaN, for which each comparison is false,
        // counts as out of band.
        if (!(freqMhz >= low && freqMhz <= high))
            continue;
        // Stays at the last block when the frequency equals the band's upper edge: 500 gives k =
        // 3. At the lower edge 400 the loop gives k = 2. So k is never a band's first block, and k
        // - 1 lies in the same band.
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

CalFactorValue clsInterpolateCF::Interpolate(float pFreq, bool pFRange, bool noteInReport)
{
    CalFactorValue value;
    int k = 0;
    if (!FindGridBlock(pFreq, k)) {
        platform_.MessageBox("This frequency (" + FloatText(pFreq) + " MHz) is out of band. 0 dB will be used.",
                             kProductName, MsgButtons::Ok, MsgIcon::Information);
        value.problem = "The frequency " + FloatText(pFreq) + " MHz is outside the calibration grid.";
        if (noteInReport)
            state_.ResultText += WrapReportText("General cable calibration factor missing (" + FloatText(pFreq) +
                                                " MHz is outside the calibration grid): 0 dB was used.");
        return value;
    }

    const std::string test = GeneralCalTest(pFRange);
    const std::string path = TestFilePath(state_.AppDir, test);
    const std::string lowerBlock = std::to_string(k - 1);
    const std::string upperBlock = std::to_string(k);
    std::string missingBlock = lowerBlock;

    std::string error;
    const auto file = Cache().Get(path, &error);
    if (!file) {
        value.problem = "The general calibration file " + path + " could not be read (" + error + ").";
    } else {
        const std::vector<std::string>& l = file->lines;
        const auto at = file->byIndexLine.find("@Index=" + lowerBlock);
        const size_t i = at == file->byIndexLine.end() ? l.size() : at->second;
        std::optional<double> f1;
        std::optional<double> f2;
        if (i < l.size() && i + 3 < l.size() && file->calFactorLine[i + 3]) {
            f1 = file->leadingNumber[i + 3];
            missingBlock = upperBlock;
            if (i + 8 < l.size() && l[i + 5] == "@Index=" + upperBlock && file->calFactorLine[i + 8])
                f2 = file->leadingNumber[i + 8];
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
    if (!value.ok() && noteInReport) {
        ReportMissing(state_, platform_, value.problem, "0 dB will be used.",
                      "General cable calibration factor missing (" + path + ", block @Index=" + missingBlock +
                          "): 0 dB was used at " + FloatText(pFreq) + " MHz.");
    } else if (!value.ok()) {
        platform_.MessageBox(value.problem + " 0 dB will be used.", kNotification, MsgButtons::Ok,
                             MsgIcon::Information);
    }
    return value;
}

float clsInterpolateCF::GetInterpolatedCF(float pFreq, bool pFRange)
{
    return Interpolate(pFreq, pFRange).dB;
}

// The order matters: CheckCalFactors lights lamps by position, each being the calibration type
// minus one.
ucCalFac::ucCalFac()
{
    // Three rows below the frame's caption, each lamp level with the middle of its label.
    indicators_[0] = {"None", {360, 270}, {120, 300}, {}};
    indicators_[1] = {"General", {360, 480}, {120, 510}, {}};
    indicators_[2] = {"Custom Channels", {360, 690}, {120, 720}, {}};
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
    // All lamps go dark first, so at most one is lit afterwards.
    for (Indicator& ind : indicators_)
        SetIndicator(ind.Lamp, false);
    calFacType_ = kCalNotDetermined;

    const auto number = ParseInteger(pTest);
    // Test "120" is left undetermined, while "125", "500" and a name that is no integer are
    // checked. The empty test comes first because back() needs at least one character.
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
    // Called last, and also for an undetermined test, so a handler sees the final type and lamps.
    if (Changed)
        Changed();
}

}  // namespace quillon
