#pragma once
// Cable calibration factors: storing one factor in a test file, interpolating the general factors
// of tests 498/499 over their 50 MHz grid, and working out which kind of factors a test uses.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/Indicators.hpp"
#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// ucCalFac.CalFacType values.
enum CalFacTypes : int32_t { kCalNotDetermined = 0, kCalNone = 1, kCalGeneral = 2, kCalCustom = 3 };

// The general calibration test for a wide-range (2180 MHz) instrument, and for the others.
inline constexpr const char* kGeneralCalTestWide = "499";
inline constexpr const char* kGeneralCalTestNarrow = "498";
inline const char* GeneralCalTest(bool wideRange)
{
    return wideRange ? kGeneralCalTestWide : kGeneralCalTestNarrow;
}

// A calibration factor that was looked up. When there is none to subtract (general grid data
// missing, a frequency outside the grid, a custom block whose factor was never measured), dB is 0
// and `problem` says why (it has been shown to the user). When the factor a "calc" line names
// cannot be had at all, `invalid` says why: the measurement is invalid.
struct CalFactorValue
{
    float dB = 0;
    std::string problem;
    std::string invalid;
    std::optional<double> frequencyMHz;  // where a general factor was interpolated
    bool ok() const { return problem.empty() && invalid.empty(); }
};

// One five-line calibration block of a test file, as found by its "@Index=" line.
struct CalBlock
{
    bool found = false;
    std::string Index;      // value of the "@Index=" line
    std::string Offset;     // value of the next line: "0" generator path, "1" analyzer path
    std::string Channel;    // value of the line after that
    std::string CalFactor;  // value of the CalFactor line (third after "@Index=")
    std::string problem;    // why found is false
};

// Finds the block whose "@Index" value is `block` in the test file. A missing file, block or
// CalFactor line shows a message naming the file and the block and gives found = false.
CalBlock FindCalBlock(AppState& state, Platform& platform, const std::string& test, const std::string& block);

// The cable factor a "calc" line names (`block`: the line's value from its third character on) for a
// test of calibration type `calFacType`, looked up in the file of ChanData.Test; what the
// measurement step subtracts:
//   kCalNone: 0 dB, nothing is read;
//   kCalCustom: the block's own CalFactor;
//   any other type: the general factor (clsInterpolateCF with GeneratorHighRange, the grid that
//   the general calibration of this bench writes) at the block's
//   channel frequency, FreqSA of channel B - n for an Offset 1 block, else FreqSG of channel B.
// A missing file or block (shown to the user by FindCalBlock), a custom factor that is not a number
// or a block that names no channel of the test give `invalid`. A custom block whose CalFactor is
// "0" (never measured), missing grid data or a frequency outside the grid give 0 dB, a message and
// `problem`; the caller notes it in the report. The files are read once and again only when they
// change on disk.
CalFactorValue CalFactorForBlock(AppState& state, Platform& platform, int32_t calFacType, const std::string& block);

// A measured factor as StoreCF writes it: the shortest decimal of at most 7 significant digits,
// the digits a single-precision value holds, with "." as the point ("-0.965" for the average of
// -0.96 and -0.97, whose single-precision sum would print as -0.96500003). A measured 0 dB is
// written "0.0", since the text "0" means that no factor was measured.
std::string CalFactorText(float value);

class clsStoreCF
{
public:
    clsStoreCF(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

    // Writes pCF as the CalFactor of the block named by the script line pString ("store=cf12":
    // the value from its third character on is the block number) in test pTest's file. Only that
    // one line changes; every other byte of the file stays as it was, and the file is replaced
    // atomically. False, with a message naming the file and block (and a note in ResultText),
    // when the file cannot be read or written or has no such block; the file is then untouched.
    bool StoreCF(const std::string& pTest, const std::string& pCF, const std::string& pString);

private:
    AppState& state_;
    Platform& platform_;
};

// The factors a running test measured ("store" lines), kept aside until the test is over: they
// replace the stored factors only when the whole test passed, so that a calibration that stops
// part-way or measures a point outside its limits changes no stored factor.
class PendingCalFactors
{
public:
    // Keeps pCF for the block named by the script line pString, of test pTest's file.
    void Add(const std::string& pTest, const std::string& pCF, const std::string& pString);
    bool empty() const { return factors_.empty(); }
    // The tests whose factors are kept aside, in the order first measured.
    std::vector<std::string> Tests() const;
    // Writes the kept factors, each test file in one atomic replacement. A file that cannot take
    // all of its factors (unreadable, unwritable, a block it lacks) keeps all its factors as they
    // were: a message and a line in ResultText say so, and the result is false. Nothing is kept
    // aside afterwards.
    bool Commit(AppState& state, Platform& platform);
    // Forgets the kept factors: the stored ones stay as they were.
    void Discard() { factors_.clear(); }

private:
    struct Factor
    {
        std::string test, block, factor;
    };
    std::vector<Factor> factors_;
};

class clsInterpolateCF
{
public:
    clsInterpolateCF(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

    // The general factor in dB for pFreq (MHz), interpolated between the grid points of test 499
    // (pFRange set) or 498. Out of band: a message, a note in ResultText and 0 dB. Missing file or
    // grid block: a message naming the file and block, a note in ResultText, and 0 dB.
    float GetInterpolatedCF(float pFreq, bool pFRange);
    // The same, telling why 0 dB was used (`problem`); without noteInReport only the message is
    // given, for a caller that writes its own note.
    CalFactorValue Interpolate(float pFreq, bool pFRange, bool noteInReport = true);

private:
    AppState& state_;
    Platform& platform_;
};

// Grid of the general files: the band holding `freqMhz` (inclusive bounds) and the block k above
// it, so that the lower grid point is block k - 1 at GridFrequency(k) - 50. False when out of band.
bool FindGridBlock(float freqMhz, int& k);
// g(k) in MHz for blocks 1..19.
int GridFrequency(int k);

// The frame "Cable Calibration Factors": three lamps telling which kind of factors a test uses.
class ucCalFac
{
public:
    static constexpr const char* kCaption = "Cable Calibration Factors";
    static constexpr const char* kToolTip = "Indicates which calibration type is being used";
    static constexpr int kWidthTwips = 2175;
    static constexpr int kHeightTwips = 975;

    using Indicator = LampIndicator;

    ucCalFac();

    int32_t CalFacType() const { return calFacType_; }

    // pTest empty, or a factory test below 500 ending in "0": all dark, type 0. Otherwise custom
    // (3, lamp 2) when the test's own file holds a factor other than "0"; else general (2, lamp 1)
    // when the general file (499 with pFRange set, else 498) does; else none (1, lamp 0).
    void CheckCalFactors(const AppState& state, const std::string& pTest, bool pFRange);

    // shpCal(0) "None", shpCal(1) "General", shpCal(2) "Custom Channels".
    const std::array<Indicator, 3>& shpCal() const { return indicators_; }

    // Called after every change of what the control shows.
    std::function<void()> Changed;

private:
    int32_t calFacType_ = kCalNotDetermined;
    std::array<Indicator, 3> indicators_;
};

}  // namespace quillon
