#pragma once
// The trends window's behaviour: for one Test Set serial number, its runs and, for a chosen
// measurement, its readings over time against their limits; across all Test Sets, the measurements
// that fail most often. The Qt window lays out, forwards and draws what this holds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/Database.hpp"

namespace quillon {
class Platform;
}

namespace quillon::store {

struct TrendRun
{
    std::string RunId;
    std::string StartUtc;
    std::string TestNumber;
    std::string Description;
    std::string Kind;
    std::string Outcome;
    std::string Station;
};

struct TrendPoint
{
    std::string RunId;
    std::string StartUtc;
    int64_t TimeMs = 0;  // milliseconds since 1970 (UTC), the plot's x
    std::string Station;
    double Reading = 0;
    std::optional<double> Lower;
    std::optional<double> Upper;
    bool Passed = true;
    // The expanded uncertainty stated for the reading: the guard band lies U inside each limit.
    std::optional<double> Uncertainty;
};

// The guard band of a point: U inside each of its limits; none without a stated U or a limit.
std::optional<double> LowerGuard(const TrendPoint& p);
std::optional<double> UpperGuard(const TrendPoint& p);

struct FailingMeasurement
{
    std::string Name;
    int64_t Failures = 0;
    int64_t Measured = 0;
    int64_t TestSets = 0;  // how many Test Sets it failed on
};

// "2026-12-22T09:24:26.123Z" as milliseconds since 1970; nullopt when it is not such a time.
std::optional<int64_t> UtcMs(const std::string& utc);

class frmTrends
{
public:
    static constexpr const char* kCaption = "Trends";

    frmTrends(Database& db, Platform& platform);

    // Fills the serial numbers and shows the first (or `serial`, when it is there).
    void Load(const std::string& serial = {});
    void SelectSerial(const std::string& serial);
    void SelectMeasurement(const std::string& name);
    // The second view: the measurements that fail most often across all Test Sets.
    void ShowMostFailing(int limit = 50);

    // The plotted points as CSV (every field quoted, CR LF), and written to a file; false (told
    // why) when the file cannot be written.
    std::string PointsCsv() const;
    bool SavePointsCsv(const std::string& path);
    // A file name for the plot or its points: serial and measurement, with what a file name
    // cannot hold replaced.
    std::string SuggestedFileName(const std::string& extension) const;

    std::vector<std::string> Serials;
    std::string Serial;
    std::vector<TrendRun> Runs;
    std::vector<std::string> Measurements;
    std::string Measurement;
    std::string Unit;
    std::vector<TrendPoint> Points;  // in time order
    std::vector<FailingMeasurement> MostFailing;
    std::string lblStatus;  // what the window says under the plot (empty, or why it is empty)

    std::function<void()> Changed;

private:
    bool Query(const std::string& sql, const std::vector<Value>& params, std::vector<Row>& rows);
    void Render();

    Database& db_;
    Platform& platform_;
    bool told_ = false;
};

}  // namespace quillon::store
