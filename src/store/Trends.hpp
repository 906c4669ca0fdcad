#pragma once
// The trends window's behaviour: for one Test Set serial number, its runs and, for a chosen
// measurement, its readings over time against their limits; across all Test Sets, the measurements
// that fail most often. The Qt window lays out, forwards and draws what this holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    // Where the run was made, so runs of different benches can be told apart: the station, "simulated"
    // for the simulated bench, and the analyzer's and generator's model and serial number.
    std::string Bench;
    // The kind of test in words ("Analyzer", "General cable calibration", ...).
    std::string KindText;
};

// The kind of a run as the database names it ("analyzer", "general-calibration", ...) in words;
// a name it does not know as it stands.
std::string KindInWords(const std::string& kind);

// Measurement names in the order a reader expects: the numbers in them (frequencies, levels)
// compared by value, so "Level, 824.2 MHz" comes before "Level, 1710.2 MHz"; the rest as text.
bool NaturalLess(const std::string& a, const std::string& b);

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
    // The window's buttons; each "&" letter is the button's Alt key, no two the same.
    static constexpr const char* kSavePngCaption = "Save Plot as &PNG...";
    static constexpr const char* kSaveCsvCaption = "Save Points as CS&V...";
    static constexpr const char* kCloseCaption = "&Close";
    // What the most-failing view says when no measurement has failed.
    static constexpr const char* kNoFailures = "No failing measurements";
    using Task = std::function<void()>;

    frmTrends(Database& db, Platform& platform);
    ~frmTrends();

    // Where the queries run. Unset, each runs at once on the caller's thread. Set, each runs as a
    // task given to `aside` (which runs tasks away from the window's thread, one at a time) on a
    // connection of its own, and its result comes back as a task given to `back` (which runs it on
    // the window's thread); meanwhile Busy() is true and what is shown stays as it was. A choice
    // made while a query runs supersedes it: its late result is dropped, and the newer query also
    // does what the dropped one was to do (a measurement chosen while a Test Set's runs are read
    // is shown with that Test Set's runs).
    void RunQueriesAside(std::function<void(Task)> aside, std::function<void(Task)> back);
    // A query runs whose result is not shown yet.
    bool Busy() const { return serialsAsked_ != serialsShown_ || failingAsked_ != failingShown_; }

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
    // What the most-failing view says above its list: kNoFailures when the list is read and empty.
    std::string lblFailing;

    // What is shown changed; Busy() changed (a query started or a superseded one is still running).
    std::function<void()> Changed;
    std::function<void()> BusyChanged;

    // What a query is to show: the serial numbers, a Test Set's runs and measurements, one
    // measurement's points, or the most-failing list.
    struct Request
    {
        bool serials = false;
        bool testSet = false;
        std::string serial;
        std::optional<std::string> measurement;
        bool mostFailing = false;
        int limit = 50;
    };
    struct View;

private:
    // Asks for `request` (merged with the one still running of the same view).
    void Ask(Request request, bool failing);
    void Show(const View& view);
    void Render();

    Database& db_;
    Platform& platform_;
    bool told_ = false;
    std::function<void(Task)> aside_, back_;
    // The queries' own connection, used by one task at a time; shared with the tasks, so that a
    // task still running when the window goes has it still.
    struct Worker;
    std::shared_ptr<Worker> worker_;
    Request pending_;  // what the serials view's newest query is to show
    uint64_t serialsAsked_ = 0, serialsShown_ = 0, failingAsked_ = 0, failingShown_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::store
