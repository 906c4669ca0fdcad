/*
 * Carries the behaviour that the kinds of simulated instrument share: a bus write goes in, and
 * replies, queued errors and log lines come out. Receive cuts the data into lines and units, lets
 * configured faults and canned replies act first, then runs the handler found in the command
 * table. Handlers answer through their Request, and Receive joins the answers into one output line
 * with a ready time, which TakeOutput hands out in pieces. While a handler runs, current_ points
 * at its unit, which is how Measured and FaultApplies know the command text.
 */
#include "Device.hpp"

#include <cmath>

#include "Bench.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon::sim {

namespace {

// A full log loses its older half in one go, so the costly erase at the front comes once per 50000
// lines.
constexpr size_t kLogLimit = 100000;

const char* StandardText(int code)
{
    switch (code) {
        case -100:
            return "Command error";
        case -104:
            return "Data type error";
        case -109:
            return "Missing parameter";
        case -113:
            return "Undefined header";
        case -222:
            return "Data out of range";
        case -350:
            return "Queue overflow";
        default:
            return "Device-specific error";
    }
}

uint64_t SplitMix(uint64_t& s)
{
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The text a fault's command is compared with: lower case, without leading blanks and ":".
std::string Comparable(std::string_view s)
{
    std::string t = ToLowerAscii(s);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == ':'))
        ++i;
    return t.substr(i);
}

}  // namespace

std::string FormatLevel(double dbm)
{
    return FormatFixed(dbm, 2);
}
std::string FormatHz(double hz)
{
    return FormatFixed(hz, 0);
}
std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

Device::Device(Bench& bench, DeviceConfig config) : bench_(bench), cfg_(std::move(config))
{
    // A vanish fault with no writes to wait for takes the device away before the first write.
    for (const auto& f : cfg_.faults)
        if (f.kind == "vanish" && f.after <= 0)
            vanished_ = true;
    // Each address gets its own noise sequence, repeatable for the same bench seed: seed 1, board
    // 0, primary 19 starts at 1000003 + 0 + 19 = 1000022.
    rng_ = bench.Seed() * 1000003ull + static_cast<uint64_t>(cfg_.address.board) * 131ull +
           static_cast<uint64_t>(cfg_.address.primary);
}

void Device::AddCommonCommands()
{
    table_.Add("*IDN?", [](Request& r) { r.Reply(r.device.Config().idn); });
    table_.Add("*OPT?", [](Request& r) {
        const auto& o = r.device.Config().options;
        std::string t;
        for (size_t i = 0; i < o.size(); ++i)
            t += (i ? "," : "") + o[i];
        r.Reply(t.empty() ? "0" : t);
    });
    table_.Add("*OPC?", [](Request& r) { r.Reply("1"); });
    // Commands finish inside Receive, so there is nothing pending for *OPC or *WAI to track.
    table_.Add("*OPC", [](Request&) {});
    table_.Add("*WAI", [](Request&) {});
    // Reset is virtual, so this one entry restores the settings of the derived kind. The error
    // queue is left to *CLS.
    table_.Add("*RST", [this](Request&) { Reset(); });
    table_.Add("*CLS", [this](Request&) { errors_.Clear(); });
    table_.Add("*ESR?", [](Request& r) { r.Reply("0"); });
    table_.Add("*STB?", [](Request& r) { r.Reply("0"); });
    table_.Add("*TST?", [](Request& r) { r.Reply("0"); });
    table_.Add("SYSTem:ERRor[:NEXT]?", [this](Request& r) {
        // A queue stuck on one error answers it every time, whatever *CLS did.
        for (const auto& f : cfg_.faults)
            if (f.kind == "stuck_error") {
                r.Reply(std::to_string(f.code) + ",\"" + (f.message.empty() ? StandardText(f.code) : f.message) + "\"");
                return;
            }
        r.Reply(errors_.Pop());
    });
    table_.Add("SYSTem:VERSion?", [](Request& r) { r.Reply("1999.0"); });
}

void Device::Error(int code)
{
    errors_.Push(code, StandardText(code));
}

// Uses two draws per call, even for sigma 0, so adding or reordering calls changes the later
// readings. With sigma 0.02 the result stays within 0.06 either way. The +1 in u1 keeps the
// logarithm away from zero.
double Device::Noise(double sigma)
{
    // Box-Muller on a seeded generator, clipped at three sigma so that no reading is wild.
    const double u1 = (static_cast<double>(SplitMix(rng_) >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(SplitMix(rng_) >> 11) / 9007199254740992.0;
    double g = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    if (g > 3)
        g = 3;
    if (g < -3)
        g = -3;
    return g * sigma;
}

// Sums the offset faults directly rather than through MatchFault, so it needs no running command
// and uses up no fault count.
double Device::OffsetDb() const
{
    double d = cfg_.levelOffsetDb;
    for (const auto& f : cfg_.faults)
        if (f.kind == "offset")
            d += f.db;
    return d;
}

// Returns the first fault of this kind that still has uses left and whose command is a prefix of
// the text. A match spends one use, so call it once per decision. An empty command matches any
// text, and a negative times means no limit.
Fault* Device::MatchFault(const std::string& kind, const std::string& text)
{
    // Faults can be added while running; new ones get a counter starting at zero.
    faultUses_.resize(cfg_.faults.size(), 0);
    const std::string t = Comparable(text);
    for (size_t i = 0; i < cfg_.faults.size(); ++i) {
        Fault& f = cfg_.faults[i];
        if (f.kind != kind)
            continue;
        if (f.times >= 0 && faultUses_[i] >= f.times)
            continue;
        if (!f.command.empty() && !StartsWith(t, Comparable(f.command)))
            continue;
        ++faultUses_[i];
        return &f;
    }
    return nullptr;
}

bool Device::FaultApplies(const std::string& kind)
{
    // Outside a handler there is no command to compare, so no fault applies.
    return current_ != nullptr && MatchFault(kind, current_->text) != nullptr;
}

std::string Device::Measured(const std::vector<std::string>& values, bool integrity)
{
    std::vector<std::string> v = values;
    // Only the last value is spoiled; the ones before it stay readable.
    if (!v.empty() && FaultApplies("invalid_reading"))
        v.back() = "9.9e+308";
    std::string out;
    if (integrity)
        out = FaultApplies("bad_integrity") ? "+1" : "+0";
    for (const auto& x : v)
        out += (out.empty() ? "" : ",") + x;
    return out;
}

void Device::CountWrite()
{
    ++writes_;
    for (const auto& f : cfg_.faults)
        if (f.kind == "vanish" && writes_ >= f.after)
            vanished_ = true;
}

void Device::Receive(std::string_view data, Clock::time_point now)
{
    // A new message interrupts a reply nobody read.
    output_.clear();
    std::vector<std::string> replies;
    int delayMs = 0;
    size_t start = 0;
    while (start < data.size()) {
        // Data without a final line feed still counts as a complete line.
        size_t lf = data.find('\n', start);
        if (lf == std::string_view::npos)
            lf = data.size();
        std::string line(data.substr(start, lf - start));
        start = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (TrimSpaces(line).empty())
            continue;
        // A long session keeps the newest part of the log; tests read short ones whole.
        if (log_.size() >= kLogLimit)
            log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kLogLimit / 2));
        log_.push_back(line);
        if (bench_.HasTranscript())
            bench_.Transcript(ResourceName(cfg_.address) + " <- " + line);
        for (const auto& text : SplitUnits(line)) {
            const Unit u = ParseUnit(text);
            // This fault replaces the command: it is not run and gives no reply.
            if (Fault* f = MatchFault("error", u.text)) {
                errors_.Push(f->code, f->message.empty() ? StandardText(f->code) : f->message);
                continue;
            }
            // The command still runs and changes settings; only its reply is held back.
            const bool silent = MatchFault("no_reply", u.text) != nullptr;
            if (Fault* f = MatchFault("slow", u.text))
                delayMs += f->delayMs;
            // Canned replies win over the command table. The text is lower-cased for the lookup,
            // so keys must be lower case to match. A canned entry for a non-query is accepted
            // without reply or error.
            if (auto it = cfg_.replies.find(ToLowerAscii(u.text)); it != cfg_.replies.end()) {
                if (u.query && !silent)
                    replies.push_back(it->second);
                continue;
            }
            const Handler* h = table_.Find(u);
            if (h == nullptr) {
                Error(-113);
                continue;
            }
            Request r{*this, u, {}, false};
            current_ = &u;
            (*h)(r);
            // u ends with this pass of the loop, so the pointer must not outlive the call.
            current_ = nullptr;
            if (r.hasReply && !silent)
                replies.push_back(r.reply);
        }
    }
    if (replies.empty())
        return;
    std::string joined;
    // Several queries in one write share one line: "*OPC?;*STB?" gives "1;0" and a line feed,
    // ready after the sum of their slow faults.
    for (size_t i = 0; i < replies.size(); ++i)
        joined += (i ? ";" : "") + replies[i];
    if (bench_.HasTranscript())
        bench_.Transcript(ResourceName(cfg_.address) + " -> " + joined);
    output_ = joined + "\n";
    readyAt_ = now + std::chrono::milliseconds(delayMs);
}

// The stop character is included in what is taken, and is ignored when it lies beyond max. With
// "1;0" and a line feed waiting, max 2 returns "1;" with end false, and the next call gets the
// rest with end true.
std::string Device::TakeOutput(size_t max, int stopChar, bool& end)
{
    size_t n = std::min(max, output_.size());
    if (stopChar >= 0) {
        const size_t pos = output_.find(static_cast<char>(stopChar));
        if (pos != std::string::npos && pos < n)
            n = pos + 1;
    }
    std::string out = output_.substr(0, n);
    output_.erase(0, n);
    end = output_.empty();
    return out;
}

// Derived kinds try their own keys first and fall back to this; an unknown key gives an empty
// string.
std::string Device::State(const std::string& key) const
{
    if (key == "errors")
        return std::to_string(errors_.Size());
    return {};
}

}  // namespace quillon::sim
