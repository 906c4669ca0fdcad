#pragma once
// A simulated instrument: what it receives, its SCPI command table, error queue, faults and the
// reply waiting to be read.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Resource.hpp"
#include "Scpi.hpp"
#include "SimApi.hpp"

namespace quillon::sim {

using Clock = std::chrono::steady_clock;

class Bench;

// True for a fault kind the devices know (the `kind` of a bench file's fault and of AddFault).
bool IsFaultKind(const std::string& kind);

// An RF signal leaving a generator.
struct Source
{
    double hz = 0;
    double dbm = -200;
};

struct DeviceConfig
{
    GpibAddress address;
    std::string type;
    std::string idn;
    std::string model;
    std::vector<std::string> options;
    std::vector<std::string> formats;
    double levelOffsetDb = 0;
    double noiseDb = 0.02;
    double maxMhz = 3000;
    std::map<std::string, std::string> replies;
    std::vector<Fault> faults;
    // Test Set
    std::string taModel = "W2148A", taRevision = "A.07.15", taFormat;
    std::vector<std::string> taFormats, taLicensed;
    bool taLicensedGiven = false;  // an empty list given in the bench licenses nothing
    bool serviceApp = false;
    bool runningService = false;
    std::string callSystem = "DIG2000";
    int bootPolls = 0;
    double loopbackErrorDb = 0.05;
    double analyzerOffsetDb = 0, generatorOffsetDb = 0;
    int moduleRevision = 9;
    std::vector<std::string> calFiles = {"rfsrc1_aux_level_sys_loss", "rfana_level", "rfgen_level"};
    std::string eepromName = "Q5400A";
    std::string application;
    std::vector<std::string> applications;
};

class Device
{
public:
    Device(Bench& bench, DeviceConfig config);
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceConfig& Config() const { return cfg_; }
    const GpibAddress& Address() const { return cfg_.address; }

    // One write from the bus, complete with its END. Replies become readable at their time.
    virtual void Receive(std::string_view data, Clock::time_point now);
    bool HasOutput() const { return !output_.empty(); }
    Clock::time_point OutputReadyAt() const { return readyAt_; }
    // Takes up to `max` bytes of the waiting reply, stopping after `stopChar` when it is not -1;
    // `end` tells that the reply's last byte went out.
    std::string TakeOutput(size_t max, int stopChar, bool& end);
    void ClearOutput() { output_.clear(); }
    // viClear: the device's input and output are dropped.
    virtual void DeviceClear() { output_.clear(); }

    bool Vanished() const { return vanished_; }
    void CountWrite();

    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    void AddFault(const Fault& f)
    {
        cfg_.faults.push_back(f);
        if (f.kind == "vanish" && f.after <= writes_)
            vanished_ = true;
    }
    void ClearFaults() { cfg_.faults.clear(); }

    virtual std::string State(const std::string& key) const;
    // The signal this device sends out, when it has an RF output that is on.
    virtual std::optional<Source> RfOutput() const { return std::nullopt; }

    // For command handlers.
    void Error(int code);
    void Error(int code, const std::string& text) { errors_.Push(code, text); }
    double Noise(double sigma);
    double OffsetDb() const;  // the configured accuracy plus any offset fault
    // A measurement reply: values with two decimals (or as given), the invalid-reading fault
    // applied, the integrity indicator in front when `integrity`.
    std::string Measured(const std::vector<std::string>& values, bool integrity);
    bool FaultApplies(const std::string& kind);

protected:
    virtual void Reset() {}
    void AddCommonCommands();
    Bench& bench_;
    DeviceConfig cfg_;
    CommandTable table_;
    ErrorQueue errors_;

private:
    Fault* MatchFault(const std::string& kind, const std::string& text);
    std::vector<int> faultUses_;
    std::vector<std::string> log_;
    std::string output_;
    Clock::time_point readyAt_{};
    const Unit* current_ = nullptr;
    bool vanished_ = false;
    int writes_ = 0;
    uint64_t rng_;
};

std::unique_ptr<Device> MakeDevice(Bench& bench, DeviceConfig config);
std::string FormatLevel(double dbm);
std::string FormatHz(double hz);
std::string Quoted(const std::string& s);

}  // namespace quillon::sim
