#pragma once
// A bench: the devices at their GPIB addresses, the cables between them and the signal model.
#include <memory>
#include <string>
#include <vector>

#include "Device.hpp"

namespace quillon::sim {

struct Cable
{
    double baseDb = 0.30;
    double sqrtDb = 0.90;
    double linearDb = 0.10;
    double LossDb(double hz) const;
};

enum class Port { TestSetInput, AnalyzerInput };

struct Reception
{
    double dbm = 0;  // level received (before the receiver's own offset and noise)
    double hz = 0;   // frequency of the strongest source received
    bool received = false;
};

class Bench
{
public:
    Bench() = default;
    // Reads a bench file; on failure returns null and says why in `error`.
    static std::unique_ptr<Bench> FromFile(const std::string& path, std::string& error);
    static std::unique_ptr<Bench> FromText(const std::string& yaml, const std::string& folder, std::string& error);

    const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }
    Device* Find(const GpibAddress& a) const;
    uint64_t Seed() const { return seed_; }

    // The strongest source arriving at `port` within `halfWindowHz` of `hz`, after its cable.
    Reception Receive(Port port, double hz, double halfWindowHz) const;
    // Total level at `port` within the window, in dBm (power sum), or nullopt when nothing arrives.
    std::optional<double> TotalLevel(Port port, double hz, double halfWindowHz) const;

    void Transcript(const std::string& line) const;
    // Whether exchanges are written to a transcript, so that callers build its lines only then.
    bool HasTranscript() const { return !transcript_.empty(); }

private:
    Device* FirstOfType(const std::string& type) const;
    std::vector<std::pair<Source, const Cable*>> Arriving(Port port) const;
    std::vector<std::unique_ptr<Device>> devices_;
    Cable sgToTs_, tsToSa_, sgToSa_;
    uint64_t seed_ = 1;
    std::string transcript_;
};

}  // namespace quillon::sim
