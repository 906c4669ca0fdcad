#pragma once
// The Test Set's internal loopback check: turns the calibration test-point reply into the one level
// difference in dB that the loopback script judges.
#include <optional>
#include <string>
#include <utility>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// ln(x) / ln(10), for x > 0.
double Log10(double x);

// The hardware-interface query that goes with a Test Set application, or empty for an application
// the check does not know.
std::string LoopbackHardwareQuery(const std::string& model);

// The two test-point levels the check takes from the raw reply: a (element 1) and, for the
// applications that use it, b (element 9; 0 for the others). nullopt with `why` set when the
// application has no check, element 0 (the integrity indicator) is not "+0" (then `badIndicator`
// is set), or a needed element is missing or not a number.
std::optional<std::pair<double, double>> LoopbackTestPoints(const std::string& model, const std::string& rawReply,
                                                            std::string* why = nullptr, bool* badIndicator = nullptr);

// The computation alone: from the raw test-point reply and the hardware reply, the difference D in
// dB for the application `model`. nullopt with `why` set when it cannot be computed (the test-point
// reply is unusable, see LoopbackTestPoints, or the hardware element is missing, 0, negative or not
// finite).
std::optional<double> LoopbackDifference(const std::string& model, const std::string& rawReply,
                                         const std::string& hardwareReply, std::string* why = nullptr);

// "0," followed by D, the reply the measurement step judges in place of the raw reply. Empty when
// the check cannot be made (no Test Set, an application without the check, a test-point reply
// with a bad indicator or without the levels, a failed or unusable hardware reply), which makes
// the measurement invalid; for an unusable reply a line saying why is added to ResultText first
// (and a bad indicator shows the integrity message). Sends the hardware query to the Test Set
// with a 2000 ms time-out, and then gives the Test Set back the time-out it had.
std::string CheckLoopbackIntegrity(AppState& state, Platform& platform, const std::string& rawReply);

}  // namespace quillon
