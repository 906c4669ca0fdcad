/*
 * Builds a simulated bench from YAML text and works out which RF signals reach a receiver on it.
 * The reading helpers throw on bad input, and FromText turns what they throw into an error string
 * and a null result, so a caller gets either a complete bench or none. Once built, the devices are
 * kept sorted by address. Receive and TotalLevel both start from Arriving, which pairs the output
 * of a live generator or Test Set with the cable it travels through, and they subtract that
 * cable's loss at the source's own frequency.
 */
#include "Bench.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "common/BoundedFile.hpp"
#include "common/Text.hpp"

namespace quillon::sim {

double Cable::LossDb(double hz) const
{
    const double ghz = hz / 1e9;
    return baseDb + sqrtDb * std::sqrt(std::max(ghz, 0.0)) + linearDb * ghz;
}

// Every kind of fault a device knows, for the bench reader and for faults added at run time alike.
static const std::set<std::string> kFaultKinds = {"no_reply",        "error",  "slow",   "bad_integrity",
                                                  "invalid_reading", "offset", "vanish", "stuck_error"};

// The match is exact, so case and spaces count.
bool IsFaultKind(const std::string& kind)
{
    return kFaultKinds.count(kind) != 0;
}

namespace {

// Thrown by the readers below and caught in FromText. It does not derive from std::exception, so a
// reader called from anywhere else needs a handler of its own for it.
struct BenchError
{
    std::string text;
};

// yaml-cpp counts lines from 0 and gives a negative line for a node without a position, in which
// case nothing is added to the message.
std::string Where(const YAML::Node& n)
{
    const auto m = n.Mark();
    return m.line >= 0 ? " (line " + std::to_string(m.line + 1) + ")" : "";
}

// An absent key gives the fallback, but a key that is present with an unusable value is an error,
// never the fallback. The fallback's type also decides how the value is read: 0.0 accepts "1.5",
// while a plain 0 would ask for an int and refuse it.
template <typename T>
T Get(const YAML::Node& n, const char* key, T fallback)
{
    const YAML::Node v = n[key];
    if (!v)
        return fallback;
    try {
        return v.as<T>();
    } catch (const YAML::Exception&) {
        throw BenchError{std::string("the value of \"") + key + "\" is not valid" + Where(v)};
    }
}

// The fallback stands in only for an absent key; an empty list in the file stays empty. An element
// that is not a string raises yaml-cpp's own exception, which passes through to FromText.
std::vector<std::string> List(const YAML::Node& n, const char* key, std::vector<std::string> fallback = {})
{
    const YAML::Node v = n[key];
    if (!v)
        return fallback;
    if (!v.IsSequence())
        throw BenchError{std::string("\"") + key + "\" must be a list" + Where(v)};
    std::vector<std::string> out;
    for (const auto& e : v)
        out.push_back(e.as<std::string>());
    return out;
}

// Each coefficient falls back separately: a cable with only base_db: 1.0 keeps 0.90 and 0.10 for
// the others and loses 2.00 dB at 1 GHz.
Cable ReadCable(const YAML::Node& n, const char* key)
{
    Cable c;
    const YAML::Node v = n[key];
    if (!v)
        return c;
    c.baseDb = Get(v, "base_db", c.baseDb);
    c.sqrtDb = Get(v, "sqrt_db", c.sqrtDb);
    c.linearDb = Get(v, "linear_db", c.linearDb);
    return c;
}

// The keys allowed directly under a device. A key newly read in ReadDevice must be added here too,
// or benches that use it are refused.
const std::set<std::string> kDeviceKeys = {"address",
                                           "board",
                                           "type",
                                           "idn",
                                           "model",
                                           "options",
                                           "formats",
                                           "level_offset_db",
                                           "noise_db",
                                           "max_mhz",
                                           "replies",
                                           "faults",
                                           "ta",
                                           "service_app",
                                           "running",
                                           "call_system",
                                           "boot_polls",
                                           "loopback_error_db",
                                           "analyzer_offset_db",
                                           "generator_offset_db",
                                           "module_revision",
                                           "cal_files",
                                           "eeprom_name",
                                           "application",
                                           "applications"};
// The kind is required: when absent it reads as an empty string, which is not a known kind and is
// refused.
Fault ReadFault(const YAML::Node& f)
{
    Fault out;
    out.kind = Get<std::string>(f, "kind", "");
    if (!IsFaultKind(out.kind))
        throw BenchError{"unknown fault kind \"" + out.kind + "\"" + Where(f)};
    out.command = Get<std::string>(f, "command", "");
    out.code = Get(f, "code", -222);
    out.message = Get<std::string>(f, "message", "");
    out.delayMs = Get(f, "delay_ms", 0);
    out.db = Get(f, "db", 0.0);
    out.after = Get(f, "after", 0);
    out.times = Get(f, "times", -1);
    return out;
}

// Checks and fills one device's configuration without creating the device. The type is not checked
// against a list here; FromText refuses it when MakeDevice returns null.
DeviceConfig ReadDevice(const YAML::Node& d)
{
    if (!d.IsMap())
        throw BenchError{"a device must be a map" + Where(d)};
    // Refusing unknown keys keeps a misspelled one from silently leaving its setting at the
    // default.
    for (const auto& kv : d) {
        const std::string key = kv.first.as<std::string>();
        if (kDeviceKeys.count(key) == 0)
            throw BenchError{"unknown device key \"" + key + "\"" + Where(kv.first)};
    }
    DeviceConfig c;
    // Presence is tested separately because the fallback of 0 below is itself an accepted address.
    if (!d["address"])
        throw BenchError{"a device has no address" + Where(d)};
    c.address.primary = Get(d, "address", 0);
    c.address.board = Get(d, "board", 0);
    if (c.address.primary < 0 || c.address.primary > 30)
        throw BenchError{"address " + std::to_string(c.address.primary) + " is outside 0 to 30" + Where(d)};
    if (c.address.board < 0 || c.address.board > 9)
        throw BenchError{"the board number must be 0 to 9" + Where(d)};
    c.type = Get<std::string>(d, "type", "");
    c.model = Get<std::string>(d, "model", "");
    const bool sg = c.type == "signal_generator", sa = c.type == "spectrum_analyzer";
    if (c.type == "test_set" && c.model.empty())
        throw BenchError{"a test_set needs a model" + Where(d)};
    c.idn = Get<std::string>(d, "idn", "Simulated Bench Inc.,QDM100,MY00000001,1.0");
    c.options = List(d, "options");
    // The default formats depend on the type; a device that is neither a signal generator nor a
    // spectrum analyzer gets none. A list in the file replaces the defaults entirely.
    c.formats = List(d, "formats",
                     sg   ? std::vector<std::string>{"GSM", "CDMA", "CDMA2000", "NADC", "WCDMA"}
                     : sa ? std::vector<std::string>{"GSM", "EDGEGSM", "CDMA", "CDMA2K", "NADC", "WCDMA"}
                          : std::vector<std::string>{});
    c.levelOffsetDb = Get(d, "level_offset_db", 0.0);
    c.noiseDb = Get(d, "noise_db", c.type == "test_set" ? 0.03 : 0.02);
    c.maxMhz = Get(d, "max_mhz", 3000.0);
    if (const YAML::Node r = d["replies"]) {
        if (!r.IsMap())
            throw BenchError{"\"replies\" must be a map" + Where(r)};
        // Commands are stored trimmed and in lower case, so " *IDN? " becomes "*idn?". If two keys
        // become equal this way, the later one wins.
        for (const auto& kv : r)
            c.replies[ToLowerAscii(TrimSpaces(kv.first.as<std::string>()))] = kv.second.as<std::string>();
    }
    if (const YAML::Node f = d["faults"]) {
        if (!f.IsSequence())
            throw BenchError{"\"faults\" must be a list" + Where(f)};
        for (const auto& e : f)
            c.faults.push_back(ReadFault(e));
    }
    if (const YAML::Node ta = d["ta"]) {
        c.taModel = Get<std::string>(ta, "model", c.taModel);
        c.taRevision = Get<std::string>(ta, "revision", c.taRevision);
        c.taFormats = List(ta, "formats");
        c.taLicensed = List(ta, "licensed");
        // List returns an empty vector both for a missing key and for an empty list, so whether
        // the key was there is recorded apart.
        c.taLicensedGiven = static_cast<bool>(ta["licensed"]);
        c.taFormat = Get<std::string>(ta, "format", "");
    }
    c.serviceApp = Get(d, "service_app", false);
    const std::string running = Get<std::string>(d, "running", "ta");
    if (running != "ta" && running != "service")
        throw BenchError{"\"running\" must be ta or service" + Where(d)};
    c.runningService = running == "service";
    c.callSystem = Get<std::string>(d, "call_system", c.callSystem);
    c.bootPolls = Get(d, "boot_polls", 0);
    c.loopbackErrorDb = Get(d, "loopback_error_db", c.loopbackErrorDb);
    c.analyzerOffsetDb = Get(d, "analyzer_offset_db", 0.0);
    c.generatorOffsetDb = Get(d, "generator_offset_db", 0.0);
    c.moduleRevision = Get(d, "module_revision", c.moduleRevision);
    c.calFiles = List(d, "cal_files", c.calFiles);
    c.eepromName = Get<std::string>(d, "eeprom_name", c.eepromName);
    c.application = Get<std::string>(d, "application", c.model == "R6107A" ? "V5565A" : "GCAL");
    c.applications = List(d, "applications", {"GCAL", "TOOL", "GEN"});
    return c;
}

}  // namespace

std::unique_ptr<Bench> Bench::FromFile(const std::string& path, std::string& error)
{
    // Bounded and for regular files only: QUILLON_BENCH=/dev/zero, or a pipe, is refused unread.
    std::string why;
    const std::optional<std::string> text = ReadBoundedFile(path, kBenchFileLimit, why);
    if (!text) {
        error = "the bench file " + path + " cannot be read: " + why;
        return nullptr;
    }
    // The file's folder is handed on as the base for a relative transcript path. A bare file name
    // gives ".", and "benches/a.yaml" gives "benches".
    const size_t slash = path.rfind('/');
    auto b = FromText(*text, slash == std::string::npos ? "." : path.substr(0, slash), error);
    if (!b)
        error = "the bench file " + path + ": " + error;
    return b;
}

// The bench is on the heap before any device is made, since devices hold a reference to it;
// returning the pointer does not move the bench. On failure the half-built bench and its devices
// are freed on return.
std::unique_ptr<Bench> Bench::FromText(const std::string& yaml, const std::string& folder, std::string& error)
{
    auto b = std::make_unique<Bench>();
    try {
        const YAML::Node root = YAML::Load(yaml);
        if (!root.IsMap())
            throw BenchError{"the bench must be a map with a \"devices\" list"};
        // The seed, transcript and cables are read before the devices, so that a device's
        // constructor already finds them set.
        b->seed_ = Get<uint64_t>(root, "seed", 1);
        if (const YAML::Node t = root["transcript"]) {
            b->transcript_ = t.as<std::string>();
            // A relative transcript path is taken from the given folder, not from the process's
            // working directory.
            if (!b->transcript_.empty() && b->transcript_[0] != '/')
                b->transcript_ = folder + "/" + b->transcript_;
        }
        if (const YAML::Node c = root["cables"]) {
            b->sgToTs_ = ReadCable(c, "sg_to_ts");
            b->tsToSa_ = ReadCable(c, "ts_to_sa");
            b->sgToSa_ = ReadCable(c, "sg_to_sa");
        }
        // The list may be missing, which gives a bench without devices; any other node that is not
        // a sequence is refused.
        const YAML::Node devices = root["devices"];
        if (devices && !devices.IsSequence())
            throw BenchError{"\"devices\" must be a list" + Where(devices)};
        std::set<GpibAddress> seen;
        if (devices) {
            for (const auto& d : devices) {
                DeviceConfig cfg = ReadDevice(d);
                if (!seen.insert(cfg.address).second)
                    throw BenchError{"two devices at " + ResourceName(cfg.address) + Where(d)};
                // Copied because cfg is moved from on the next line, while the error message still
                // needs the type.
                const std::string type = cfg.type;
                auto dev = MakeDevice(*b, std::move(cfg));
                if (!dev)
                    throw BenchError{"unknown device type \"" + type + "\"" + Where(d)};
                b->devices_.push_back(std::move(dev));
            }
        }
        // Makes the device order independent of the file's order, so FirstOfType picks the lowest
        // address among devices of the same type.
        std::sort(b->devices_.begin(), b->devices_.end(),
                  [](const auto& x, const auto& y) { return x->Address() < y->Address(); });
    } catch (const BenchError& e) {
        error = e.text;
        return nullptr;
    } catch (const YAML::Exception& e) {
        // Reached for malformed YAML and for conversions made outside Get, such as a list element
        // or a device key.
        error = e.what();
        return nullptr;
    }
    return b;
}

// The bench keeps ownership of the result. Vanished devices are found too, unlike in FirstOfType.
Device* Bench::Find(const GpibAddress& a) const
{
    for (const auto& d : devices_)
        if (d->Address() == a)
            return d.get();
    return nullptr;
}

// A vanished device is passed over, so the next one of its type, if there is one, takes its place
// in the signal path.
Device* Bench::FirstOfType(const std::string& type) const
{
    for (const auto& d : devices_)
        if (d->Config().type == type && !d->Vanished())
            return d.get();
    return nullptr;
}

// The Test Set's input hears only the signal generator, while the analyzer's input hears both the
// generator and the Test Set. A source whose output is off adds nothing. The cable pointers refer
// to this bench's members and must not outlive it.
std::vector<std::pair<Source, const Cable*>> Bench::Arriving(Port port) const
{
    std::vector<std::pair<Source, const Cable*>> out;
    const Device* sg = FirstOfType("signal_generator");
    const Device* ts = FirstOfType("test_set");
    if (port == Port::TestSetInput) {
        if (sg != nullptr)
            if (auto s = sg->RfOutput())
                out.emplace_back(*s, &sgToTs_);
    } else {
        if (sg != nullptr)
            if (auto s = sg->RfOutput())
                out.emplace_back(*s, &sgToSa_);
        if (ts != nullptr)
            if (auto s = ts->RfOutput())
                out.emplace_back(*s, &tsToSa_);
    }
    return out;
}

// Sources exactly on the window's edge count. A source of -10 dBm at 1 GHz over a default cable
// arrives at -11.30 dBm. On equal levels the first one from Arriving, the signal generator, is
// kept.
Reception Bench::Receive(Port port, double hz, double halfWindowHz) const
{
    Reception best;
    for (const auto& [src, cable] : Arriving(port)) {
        if (std::fabs(src.hz - hz) > halfWindowHz)
            continue;
        const double level = src.dbm - cable->LossDb(src.hz);
        // The received flag must be tested first: best.dbm starts at 0, which a level such as
        // -11.30 would not exceed.
        if (!best.received || level > best.dbm)
            best = {level, src.hz, true};
    }
    return best;
}

// Levels in dBm cannot be added directly, so each is turned into milliwatts and the sum turned
// back: two arrivals of -10 dBm make 0.1 + 0.1 = 0.2 mW, or about -7 dBm.
std::optional<double> Bench::TotalLevel(Port port, double hz, double halfWindowHz) const
{
    double mw = 0;
    bool any = false;
    for (const auto& [src, cable] : Arriving(port)) {
        if (std::fabs(src.hz - hz) > halfWindowHz)
            continue;
        mw += std::pow(10.0, (src.dbm - cable->LossDb(src.hz)) / 10.0);
        any = true;
    }
    // With nothing in the window the sum is 0, whose logarithm is minus infinity, so the caller
    // gets no value instead.
    if (!any)
        return std::nullopt;
    return 10.0 * std::log10(mw);
}

// The file is opened for appending and closed again on each call, so a line is handed to the
// system before the call returns, and what the file held earlier is kept.
void Bench::Transcript(const std::string& line) const
{
    if (transcript_.empty())
        return;
    std::ofstream out(transcript_, std::ios::app | std::ios::binary);
    out << line << '\n';
}

}  // namespace quillon::sim
