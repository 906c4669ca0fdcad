#pragma once
// One exchange with one instrument: a resource manager and an instrument session opened for it and
// closed when it ends, so no handle outlives a call.
#include <string>

#include "bus/Visa.hpp"
#include "state/AppState.hpp"
#include "state/BusTranscript.hpp"

namespace quillon::bus {

class Exchange
{
public:
    // Opens the resource manager and the slot's resource and applies its time-out. The statuses
    // are not examined: a session that failed to open shows up as a failing write or read.
    Exchange(const visa::VisaLibrary* lib, const InstrumentSlot& slot);
    // The same, recording every write and query in `transcript` (when not null) as slot `role`.
    Exchange(const visa::VisaLibrary* lib, const InstrumentSlot& slot, BusTranscript* transcript, int16_t role);
    ~Exchange() { Close(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    bool Loaded() const { return lib_ != nullptr; }
    // Without a library every exchange fails as a failed write does.
    visa::ViStatus Write(const std::string& text);
    visa::ViStatus Query(const std::string& text, std::string& reply, size_t capacity);
    // After a failure: the status's description, a device clear, and both handles closed. When the
    // instrument could not be opened at all, the description is the open's, which says why.
    std::string FailAndClose(visa::ViStatus status);
    void Close();

private:
    void Record(BusTranscript::Clock::time_point began, const std::string& text, bool query, const std::string& reply,
                visa::ViStatus status);

    const visa::VisaLibrary* lib_;
    const std::string& resource_;
    BusTranscript* transcript_ = nullptr;
    int16_t role_ = 0;
    visa::Handle rm_;
    visa::Handle vi_;
    visa::ViStatus openStatus_ = 0;
    bool openRecorded_ = false;
};

// The description of a status, from the library when it has one.
std::string StatusDescription(const visa::VisaLibrary* lib, visa::ViObject vi, visa::ViStatus status);

}  // namespace quillon::bus
