#pragma once
// The Test Set's internal loopback check: turns the calibration test-point reply into the one level
// difference in dB that the loopback script judges.
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// ln(x) / ln(10), for x > 0.
double Log10(double x);

// The hardware-interface query that goes with a Test Set application, or empty for an application
// the check does not know.
std::string LoopbackHardwareQuery(const std::string& model);

// The computation alone: from the raw test-point reply and the hardware reply, the difference D in
// dB for the application `model`. nullopt with `why` set when it cannot be computed (an unknown
// application, or a hardware element that is missing, 0, negative or not finite).
std::optional<double> LoopbackDifference(const std::string& model, const std::string& rawReply,
                                         const std::string& hardwareReply, std::string* why = nullptr);

// "0," followed by D, the reply the measurement step judges in place of the raw reply. Empty when
// the check cannot be made (no Test Set, an application without the check, a failed or unusable
// hardware reply), which makes the measurement invalid; for an unusable hardware reply a line
// saying why is added to ResultText first. Sends the hardware query to the Test Set with a
// 2000 ms time-out, which it leaves set.
std::string CheckLoopbackIntegrity(AppState& state, Platform& platform, const std::string& rawReply);

}  // namespace quillon
