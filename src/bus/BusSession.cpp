/*
 * Runs writes and queries against one instrument, over a resource manager and a session that the
 * constructor opens and Close releases. A failed open is kept in openStatus_ instead of being
 * reported at once; Record and FailAndClose bring it up later, because the status of the failed
 * write alone would not tell the cause. With no library loaded nothing is opened, and Write and
 * Query return kNoLibrary.
 */
#include "bus/BusSession.hpp"

#include "common/Numbers.hpp"

namespace quillon::bus {

namespace {
constexpr visa::ViStatus kNoLibrary = visa::VI_ERROR_SYSTEM_ERROR;
}

// Falls back in steps: the text for the given object, then the text for object 0, then the bare
// number, so the result is not empty.
std::string StatusDescription(const visa::VisaLibrary* lib, visa::ViObject vi, visa::ViStatus status)
{
    if (lib == nullptr)
        return "the VISA library is not loaded";
    std::string text = lib->StatusText(vi, status);
    if (text.empty())
        text = lib->StatusText(0, status);
    if (text.empty())
        text = "status " + FormatNumber(status);
    return text;
}

Exchange::Exchange(const visa::VisaLibrary* lib, const InstrumentSlot& slot) : Exchange(lib, slot, nullptr, 0) {}

// Keeps a reference to slot.Resource, not a copy, so the slot must outlive the exchange.
Exchange::Exchange(const visa::VisaLibrary* lib, const InstrumentSlot& slot, BusTranscript* transcript, int16_t role)
    : lib_(lib), resource_(slot.Resource), transcript_(transcript), role_(role)
{
    // Decided once, here: a transcript that starts recording later is not picked up by this
    // exchange.
    if (transcript_ != nullptr && !transcript_->Recording())
        transcript_ = nullptr;
    if (lib_ == nullptr)
        return;
    visa::ViSession rm = 0;
    lib_->viOpenDefaultRM(&rm);
    rm_.Reset(lib_, rm);
    visa::ViSession vi = 0;
    openStatus_ = lib_->viOpen(rm, slot.Resource.c_str(), 0, 0, &vi);
    vi_.Reset(lib_, vi);
    lib_->viSetAttribute(vi, visa::VI_ATTR_TMO_VALUE, static_cast<visa::ViAttrState>(slot.TimeoutMs));
}

void Exchange::Record(BusTranscript::Clock::time_point began, const std::string& text, bool query,
                      const std::string& reply, visa::ViStatus status)
{
    // The first exchange of a session that could not be opened carries the open's status, which
    // says why its write failed.
    const visa::ViStatus open = !openRecorded_ && openStatus_ < 0 ? openStatus_ : 0;
    // Set whether or not the open failed, so only the first entry can carry the open's status.
    openRecorded_ = true;
    transcript_->Add(
        began, role_, resource_, text, query, reply, status,
        [this](int32_t s) { return StatusDescription(lib_, s == openStatus_ ? rm_.Get() : vi_.Get(), s); }, open);
}

visa::ViStatus Exchange::Write(const std::string& text)
{
    const auto began = transcript_ != nullptr ? transcript_->Now() : BusTranscript::Clock::time_point{};
    const visa::ViStatus status = lib_ == nullptr ? kNoLibrary : lib_->WriteLine(vi_.Get(), text);
    if (transcript_ != nullptr)
        Record(began, text, false, {}, status);
    return status;
}

visa::ViStatus Exchange::Query(const std::string& text, std::string& reply, size_t capacity)
{
    reply.clear();
    const auto began = transcript_ != nullptr ? transcript_->Now() : BusTranscript::Clock::time_point{};
    const visa::ViStatus status = lib_ == nullptr ? kNoLibrary : lib_->QueryLine(vi_.Get(), text, reply, capacity);
    if (transcript_ != nullptr)
        Record(began, text, true, reply, status);
    return status;
}

std::string Exchange::FailAndClose(visa::ViStatus status)
{
    const bool neverOpened = vi_.Get() == 0 && openStatus_ < 0;
    const std::string description =
        StatusDescription(lib_, neverOpened ? rm_.Get() : vi_.Get(), neverOpened ? openStatus_ : status);
    // The device clear needs a live session, so it has to come before Close.
    if (lib_ != nullptr && vi_.Get() != 0)
        lib_->viClear(vi_.Get());
    Close();
    return description;
}

void Exchange::Close()
{
    // The instrument first, then its resource manager.
    vi_.Close();
    rm_.Close();
}

}  // namespace quillon::bus
