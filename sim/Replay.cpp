#include "Replay.hpp"

#include <algorithm>

#include "common/Text.hpp"

namespace quillon::sim {

namespace {

// A text as the divergence message quotes it: escaped as the transcript writes it, and cut when
// long, so that the status description keeps room for all it names.
std::string Shown(std::string_view text, size_t limit)
{
    std::string q = QuoteTranscriptText(text);
    if (q.size() > limit)
        q = q.substr(0, limit - 4) + "...\"";
    return q;
}

}  // namespace

std::unique_ptr<Replay> Replay::FromText(std::string_view text, const std::string& path, std::string& error)
{
    TranscriptProblem problem;
    auto read = ReadTranscript(text, problem);
    if (!read) {
        error = "the transcript " + path + " cannot be replayed: " + problem.Text();
        return nullptr;
    }
    if (read->Format < 2) {
        error = "the transcript " + path +
                " was written by an older Quillon: it holds no start-up exchanges (the bus scan and the "
                "identification), so it cannot be replayed as a bench";
        return nullptr;
    }
    auto r = std::unique_ptr<Replay>(new Replay());
    const size_t slash = path.rfind('/');
    r->name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    r->file_ = std::move(*read);
    for (const TranscriptExchange& e : r->file_.Exchanges) {
        const auto a = ParseResourceName(e.Address);
        if (!a) {
            error = "the transcript " + path + " cannot be replayed: line " + std::to_string(e.Line) +
                    ": the address \"" + EscapeControls(e.Address) +
                    "\" is no GPIB instrument the simulated bench can offer";
            return nullptr;
        }
        Queue& q = r->queues_[*a];
        // The bus search lists what the recorded scan met, in its order.
        if (e.StartUp && std::find(r->devices_.begin(), r->devices_.end(), *a) == r->devices_.end())
            r->devices_.push_back(*a);
        q.exchanges.push_back(&e);
        r->statusTexts_.emplace(e.Status, e.StatusText);
        if (e.OpenFailed)
            r->statusTexts_.emplace(e.OpenStatus, e.OpenText);
    }
    return r;
}

bool Replay::Has(const GpibAddress& a) const
{
    return queues_.count(a) != 0;
}

size_t Replay::Remaining() const
{
    size_t n = 0;
    for (const auto& [a, q] : queues_)
        n += q.exchanges.size() - q.next;
    return n;
}

visa::ViStatus Replay::Open(const GpibAddress& a)
{
    auto it = queues_.find(a);
    if (it == queues_.end())
        return visa::VI_ERROR_RSRC_NFOUND;
    Queue& q = it->second;
    if (!divergence_.empty() || q.next >= q.exchanges.size() || !q.exchanges[q.next]->OpenFailed)
        return visa::VI_SUCCESS;
    const visa::ViStatus status = q.exchanges[q.next]->OpenStatus;
    // What the program tried on the session that was never opened failed on no session, and never
    // reached the bus: it cannot be answered again, so it is passed over with the open.
    ++q.next;
    while (q.next < q.exchanges.size() && !q.exchanges[q.next]->OpenFailed &&
           q.exchanges[q.next]->Status == visa::VI_ERROR_INV_OBJECT)
        ++q.next;
    q.pending = nullptr;
    return status;
}

visa::ViStatus Replay::Diverge(const GpibAddress& a, const TranscriptExchange* expected, std::string_view sent)
{
    const std::string address = ResourceName(a);
    if (expected == nullptr) {
        divergence_ = "The run left its bus transcript: " + name_ + " holds no further exchange with " + address +
                      ", and the program sent " + QuoteTranscriptText(sent) + ".";
        divergenceShort_ = "The run left its bus transcript: " + name_ + " holds no further exchange with " + address +
                           ", and the program sent " + Shown(sent, 60) + ".";
    } else {
        const std::string line = std::to_string(expected->Line);
        divergence_ = "The run left its bus transcript: line " + line + " of " + name_ + " expects " +
                      QuoteTranscriptText(expected->Written) + " to " + address + ", and the program sent " +
                      QuoteTranscriptText(sent) + ".";
        divergenceShort_ = "The run left its bus transcript: line " + line + " of " + name_ + " expects " +
                           Shown(expected->Written, 48) + " to " + address + ", and the program sent " +
                           Shown(sent, 48) + ".";
    }
    return kDivergence;
}

visa::ViStatus Replay::Write(const GpibAddress& a, std::string_view data, int64_t& waitUs)
{
    waitUs = 0;
    if (!divergence_.empty())
        return kDivergence;
    // The program ends every message with a line feed; the transcript holds it without.
    if (!data.empty() && data.back() == '\n')
        data.remove_suffix(1);
    auto it = queues_.find(a);
    if (it == queues_.end())
        return Diverge(a, nullptr, data);
    Queue& q = it->second;
    // A reply left unread is dropped, as a device drops it at the next write.
    q.pending = nullptr;
    if (q.next >= q.exchanges.size())
        return Diverge(a, nullptr, data);
    const TranscriptExchange* e = q.exchanges[q.next];
    if (e->Written != data)
        return Diverge(a, e, data);
    ++q.next;
    if (!e->Query) {
        waitUs = timing_ ? e->DurationUs : 0;
        return e->Status;
    }
    // A query whose write found no listener failed there; any other status is the read's.
    if (e->Status == visa::VI_ERROR_NLISTENERS || e->Status == visa::VI_ERROR_CONN_LOST ||
        e->Status == visa::VI_ERROR_NCIC) {
        waitUs = timing_ ? e->DurationUs : 0;
        return e->Status;
    }
    q.pending = e;
    return visa::VI_SUCCESS;
}

visa::ViStatus Replay::Read(const GpibAddress& a, std::string& reply, int64_t& waitUs)
{
    reply.clear();
    waitUs = 0;
    if (!divergence_.empty())
        return kDivergence;
    auto it = queues_.find(a);
    if (it == queues_.end() || it->second.pending == nullptr)
        return visa::VI_ERROR_TMO;  // nothing was asked: nothing comes
    const TranscriptExchange* e = it->second.pending;
    it->second.pending = nullptr;
    waitUs = timing_ ? e->DurationUs : 0;
    reply = e->Reply;
    return e->Status;
}

std::optional<std::string> Replay::StatusText(visa::ViStatus status) const
{
    if (status == kDivergence && !divergence_.empty())
        return "VI_ERROR_INV_SETUP: " + divergenceShort_;
    const auto it = statusTexts_.find(status);
    if (it == statusTexts_.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

}  // namespace quillon::sim
