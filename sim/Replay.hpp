#pragma once
// A saved bus transcript played as a bench: the devices of the transcript at their addresses, each
// answering the exchanges it recorded, in their order, with the recorded reply and status. A write
// that is not the next recorded exchange of its device is a divergence: it and everything after it
// fail with kDivergence, whose description names the transcript's line, the text it expected and
// the text sent.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Resource.hpp"
#include "bus/VisaTypes.hpp"
#include "common/TranscriptFormat.hpp"

namespace quillon::sim {

// The status of every operation after a divergence.
inline constexpr visa::ViStatus kDivergence = visa::Status(0xBFFF003A);  // VI_ERROR_INV_SETUP

class Replay
{
public:
    // Reads a transcript; on refusal null and why in `error` (the file and the line named).
    static std::unique_ptr<Replay> FromText(std::string_view text, const std::string& path, std::string& error);

    // The devices, in the order the recorded scan met them.
    const std::vector<GpibAddress>& Devices() const { return devices_; }
    bool Has(const GpibAddress& a) const;

    // Recorded durations are waited for (with `true`) or skipped.
    void SetTiming(bool timing) { timing_ = timing; }

    // viOpen of a device: VI_SUCCESS, or the failure the transcript recorded for that session
    // (the exchanges that then went to no session are passed over).
    visa::ViStatus Open(const GpibAddress& a);
    // One write of the program; `waitUs` is what to wait before answering.
    visa::ViStatus Write(const GpibAddress& a, std::string_view data, int64_t& waitUs);
    // The reply of the last query written to the device: every byte and its recorded status.
    visa::ViStatus Read(const GpibAddress& a, std::string& reply, int64_t& waitUs);

    // The recorded description of a status, or the divergence's; nullopt for a status the
    // transcript does not hold.
    std::optional<std::string> StatusText(visa::ViStatus status) const;
    // The first divergence, in full ("" while there is none).
    const std::string& Divergence() const { return divergence_; }
    // Exchanges not yet replayed.
    size_t Remaining() const;

private:
    struct Queue
    {
        std::vector<const TranscriptExchange*> exchanges;
        size_t next = 0;
        const TranscriptExchange* pending = nullptr;  // a query written, its reply not yet read
    };
    visa::ViStatus Diverge(const GpibAddress& a, const TranscriptExchange* expected, std::string_view sent);

    std::string name_;  // the transcript's file name, for the messages
    TranscriptFile file_;
    std::vector<GpibAddress> devices_;
    std::map<GpibAddress, Queue> queues_;
    std::map<visa::ViStatus, std::string> statusTexts_;
    std::string divergence_;
    std::string divergenceShort_;  // as the status description holds it
    bool timing_ = false;
};

}  // namespace quillon::sim
