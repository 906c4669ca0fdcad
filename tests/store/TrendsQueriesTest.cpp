// The trends window's queries away from the window's thread, on both engines: they show what the
// same queries run at once show; meanwhile the window is busy and shows what it showed; a result of
// a query that a newer choice superseded is never shown, and the newer query still does what the
// superseded one was to do; a database that cannot be read is told once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "FakePlatform.hpp"
#include "StoreFixtures.hpp"
#include "common/Numbers.hpp"
#include "store/Schema.hpp"
#include "store/Trends.hpp"

namespace quillon {
namespace {

using namespace store;
using Task = frmTrends::Task;

// Runs of two Test Sets: GB-A measures "Level 1" and "Level 2" three times (the last run failing
// "Level 2"), GB-B measures "Power 1" and "Power 2" twice.
RunRecord TrendRunRecord(int n, const std::string& serial, const std::vector<std::string>& names, bool failing)
{
    // Adding 10 keeps the suffix at two digits and the id at its full length: run 1 ends in 0211.
    // No measurements are asked for, because the loop below adds its own. The outcome stays the
    // sample's Fail, even for a run in which nothing failed.
    RunRecord r = testing::SampleRecord("00000000-0000-4000-8000-0000000002" + std::to_string(10 + n), 0, serial);
    // The number is the last digit of the day, so it must be 1 to 9: run 3 starts on 2026-12-23.
    // Higher numbers are later runs.
    r.StartUtc = "2026-12-2" + std::to_string(n) + "T09:00:00.000Z";
    r.Failures = 0;
    int order = 0;
    for (const std::string& name : names) {
        MeasurementRecord m;
        m.Order = ++order;
        m.Channel = 62;
        m.Name = name;
        m.Lower = -1;
        // Differs by run and by place in the run, so a point taken from the wrong one shows up in
        // a comparison: the second measurement of run 5 reads 3.25, the first of run 1 reads 1.25.
        m.Reading = 0.25 * n + order;
        m.Upper = 10;
        m.Unit = "dB";
        // Only the last name can fail, and by the flag alone, since the readings used here lie
        // within the limits.
        m.Passed = !(failing && name == names.back());
        r.Failures += m.Passed ? 0 : 1;
        r.Measurements.push_back(m);
    }
    r.MeasurementsMade = order;
    return r;
}

// Everything the window shows, as text.
std::string Shown(const frmTrends& t)
{
    // Two windows are compared through this text, so a field left out of it is not compared. The
    // serials must stay alone on the first line, because one test cuts the text at its first line
    // break.
    std::string s = "serials:";
    for (const std::string& x : t.Serials)
        s += " " + x;
    s += "\nserial: " + t.Serial + "\nruns:";
    // The ids have 36 characters, so this keeps the last six, such as 000211 for run 1.
    for (const TrendRun& r : t.Runs)
        s += " " + r.RunId.substr(30) + "/" + r.Outcome;
    s += "\nmeasurements:";
    for (const std::string& m : t.Measurements)
        s += " [" + m + "]";
    s += "\nmeasurement: " + t.Measurement + " (" + t.Unit + ")\npoints:";
    for (const TrendPoint& p : t.Points)
        s += " " + FormatNumber(p.Reading) + (p.Passed ? "" : "!");
    // Each entry reads failures/measured/Test Sets: "[Level 2] 1/3/1" is one failure in three
    // measurements on one Test Set.
    s += "\nmost failing:";
    for (const FailingMeasurement& f : t.MostFailing)
        s += " [" + f.Name + "] " + std::to_string(f.Failures) + "/" + std::to_string(f.Measured) + "/" +
             std::to_string(f.TestSets);
    return s + "\nstatus: " + t.lblStatus + "\n";
}

// Tasks held until the test runs them, in the order it chooses.
struct HeldTasks
{
    // The first list stands in for the query thread, the second for the window's own thread.
    // Nothing moves from one to the other until a test runs a task.
    std::vector<Task> aside, back;
    void Attach(frmTrends& t)
    {
        // Both callbacks hold a pointer to this object, so it must stay where it is while the
        // window can still post tasks.
        t.RunQueriesAside([this](Task task) { aside.push_back(std::move(task)); },
                          [this](Task task) { back.push_back(std::move(task)); });
    }
    // Every query run, then every result handed back, in the order they came.
    void Settle()
    {
        // The size is read again on each pass, so a task added meanwhile is run too. A range-based
        // loop would keep iterators that a growing vector invalidates.
        for (size_t i = 0; i < aside.size(); ++i)
            aside[i]();
        aside.clear();
        // A query started by one of these results waits in the first list until the next call.
        for (size_t i = 0; i < back.size(); ++i)
            back[i]();
        back.clear();
    }
};

// Fills a migrated database with five runs before each test and gives the tests a platform that
// records the messages shown.
class TrendsQueries : public testing::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The base's early return does not stop this function. Without the check a skipped
        // PostgreSQL test would go on to use a server that was never started.
        if (IsSkipped() || HasFatalFailure())
            return;
        db_ = Migrated("trends");
        ASSERT_TRUE(db_);
        // The two Test Sets take turns by date, so a query that forgot to filter by serial would
        // mix their runs. Level 2 fails in one of three runs, Power 2 in one of two.
        const std::vector<RunRecord> runs = {
            TrendRunRecord(1, "GB-A", {"Level 1", "Level 2"}, false),
            TrendRunRecord(2, "GB-B", {"Power 1", "Power 2"}, false),
            TrendRunRecord(3, "GB-A", {"Level 1", "Level 2"}, false),
            TrendRunRecord(4, "GB-B", {"Power 1", "Power 2"}, true),
            TrendRunRecord(5, "GB-A", {"Level 1", "Level 2"}, true),
        };
        for (const RunRecord& r : runs)
            ASSERT_EQ(WriteRun(*db_, r), WriteResult::Written) << db_->Error();
        platform_.acceptAllOk = true;
    }

    std::unique_ptr<Database> db_;
    testing::FakePlatform platform_;
};

// Takes two windows through the same choices, one with held queries and one without, and compares
// their text after each step.
TEST_P(TrendsQueries, QueriesAsideShowWhatQueriesAtOnceShowAndTheWindowMeanwhileWhatItShowed)
{
    struct Case
    {
        const char* what;
        std::function<void(frmTrends&)> choose;
    };
    // The order matters: both windows are kept from case to case, so each choice starts from what
    // the one before it left.
    const Case cases[] = {
        {"opened", [](frmTrends& t) { t.Load(); }},
        {"opened on a Test Set", [](frmTrends& t) { t.Load("GB-B"); }},
        {"opened on a Test Set not there", [](frmTrends& t) { t.Load("GB-Z"); }},
        {"another measurement chosen", [](frmTrends& t) { t.SelectMeasurement("Level 2"); }},
        {"another Test Set chosen", [](frmTrends& t) { t.SelectSerial("GB-B"); }},
        {"the most failing", [](frmTrends& t) { t.ShowMostFailing(); }},
        {"the most failing, one", [](frmTrends& t) { t.ShowMostFailing(1); }},
    };
    // The first window is given no callbacks, so its queries are done when the call returns and
    // its text is the expected result.
    frmTrends atOnce(*db_, platform_), aside(*db_, platform_);
    HeldTasks tasks;
    tasks.Attach(aside);
    int changed = 0, busyChanged = 0;
    aside.Changed = [&] { ++changed; };
    aside.BusyChanged = [&] { ++busyChanged; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose(atOnce);
        const std::string before = Shown(aside);
        changed = busyChanged = 0;
        c.choose(aside);
        // Going busy is announced once, but nothing shown may change until the result is handed
        // back.
        EXPECT_TRUE(aside.Busy());
        EXPECT_EQ(busyChanged, 1);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(Shown(aside), before);
        tasks.Settle();
        EXPECT_FALSE(aside.Busy());
        // One result makes one change notice, so the window is not redrawn halfway through a new
        // state.
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(Shown(aside), Shown(atOnce));
    }
    // What the last steps showed, so that the comparison above is of something.
    EXPECT_NE(Shown(aside).find("most failing: [Level 2] 1/3/1"), std::string::npos) << Shown(aside);
    // GB-B has two runs, so its chosen measurement has two points. Both of its names have as many,
    // and the first in order is the one chosen.
    EXPECT_EQ(aside.Serial, "GB-B");
    EXPECT_EQ(aside.Measurement, "Power 1");
    EXPECT_EQ(aside.Points.size(), 2u);
    // Opening on GB-Z, which has no runs, must not bring up a message either.
    EXPECT_TRUE(platform_.messages.empty());
}

// Starts three choices before any result is back, so results 0 and 1 are out of date and only
// result 2 may be shown.
TEST_P(TrendsQueries, ALateResultOfASupersededChoiceIsNeverShown)
{
    // The order in which the two queries' results come back.
    struct Case
    {
        const char* what;
        std::vector<int> order;
    };
    const Case cases[] = {{"the older first", {0, 1}}, {"the newer first", {1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmTrends trends(*db_, platform_);
        HeldTasks tasks;
        tasks.Attach(trends);
        trends.Load("GB-A");
        tasks.Settle();
        ASSERT_EQ(trends.Serial, "GB-A");
        trends.SelectSerial("GB-B");
        trends.SelectSerial("GB-A");
        // Chosen while GB-A is still being read, so this last query has to bring both the Test Set
        // and the measurement.
        trends.SelectMeasurement("Level 2");
        // Each query on its own, the results coming back in the case's order.
        for (Task& task : tasks.aside)
            task();
        // A superseded query still hands its result back. It is dropped on arrival, not before it
        // runs.
        ASSERT_EQ(tasks.back.size(), 3u);
        std::vector<Task> back = std::move(tasks.back);
        const std::string before = Shown(trends);
        for (const int i : c.order) {
            back[static_cast<size_t>(i)]();
            EXPECT_EQ(Shown(trends), before) << "a superseded result was shown";
            // An old result must not end the busy state either, as the newest query is still
            // outstanding.
            EXPECT_TRUE(trends.Busy());
        }
        back[2]();
        EXPECT_FALSE(trends.Busy());
        EXPECT_EQ(trends.Serial, "GB-A");
        EXPECT_EQ(trends.Measurement, "Level 2");
        EXPECT_EQ(trends.Runs.size(), 3u);
    }
}

// A choice made while an earlier one is read also does what the earlier one was to do.
TEST_P(TrendsQueries, ANewerChoiceDoesWhatTheSupersededOneWasToDo)
{
    // The serials field is the expected first line of the shown text. When it is empty, the window
    // is already open on GB-A before the choice, and its list must stay untouched.
    struct Case
    {
        const char* what;
        std::function<void(frmTrends&)> choose;
        std::string serials, serial, measurement;
        size_t runs;
    };
    const Case cases[] = {
        {"a measurement chosen while a Test Set is read",
         [](frmTrends& t) {
             t.SelectSerial("GB-B");
             t.SelectMeasurement("Power 2");
         },
         "", "GB-B", "Power 2", 2},
        {"a measurement of the Test Set before, while another is read",
         [](frmTrends& t) {
             // Level 2 is not a measurement of GB-B, so the window falls back to that Test Set's
             // own first choice, Power 1.
             t.SelectSerial("GB-B");
             t.SelectMeasurement("Level 2");
         },
         "", "GB-B", "Power 1", 2},
        {"a Test Set chosen while the window opens",
         [](frmTrends& t) {
             // The second choice supersedes the opening, yet the list of serials that the opening
             // was to read must still be filled.
             t.Load();
             t.SelectSerial("GB-B");
         },
         "serials: GB-A GB-B", "GB-B", "Power 1", 2},
        {"a measurement chosen while the window opens",
         [](frmTrends& t) {
             // The measurement query takes over the whole opening: the serials, the three runs of
             // GB-A and then the points of Level 2.
             t.Load("GB-A");
             t.SelectMeasurement("Level 2");
         },
         "serials: GB-A GB-B", "GB-A", "Level 2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmTrends trends(*db_, platform_);
        HeldTasks tasks;
        tasks.Attach(trends);
        if (c.serials.empty()) {
            trends.Load("GB-A");
            tasks.Settle();
            // A marker that no query could return. If choosing a Test Set read the list again, the
            // marker would be gone.
            trends.Serials = {"(as before)"};
        }
        c.choose(trends);
        tasks.Settle();
        EXPECT_FALSE(trends.Busy());
        EXPECT_EQ(Shown(trends).substr(0, Shown(trends).find('\n')),
                  c.serials.empty() ? "serials: (as before)" : c.serials);
        EXPECT_EQ(trends.Serial, c.serial);
        EXPECT_EQ(trends.Measurement, c.measurement);
        EXPECT_EQ(trends.Runs.size(), c.runs);
        // Each run measures each name once, so there are as many points as runs.
        EXPECT_EQ(trends.Points.size(), c.runs);
    }
}

// Choosing GB-B supersedes the opening on GB-A but must leave the most-failing query alone, so
// both results are shown at the end.
TEST_P(TrendsQueries, TheMostFailingAndATestSetAreReadSideBySide)
{
    frmTrends trends(*db_, platform_);
    HeldTasks tasks;
    tasks.Attach(trends);
    trends.Load("GB-A");
    trends.ShowMostFailing();
    trends.SelectSerial("GB-B");
    tasks.Settle();
    EXPECT_FALSE(trends.Busy());
    EXPECT_EQ(trends.Serial, "GB-B");
    ASSERT_EQ(trends.MostFailing.size(), 2u);
    EXPECT_EQ(trends.MostFailing[0].Name, "Level 2");
    EXPECT_EQ(trends.MostFailing[1].Name, "Power 2");
}

// The queries' own connection fails: the window says why, tells it once, and is not left busy.
TEST_P(TrendsQueries, ADatabaseThatCannotBeReadAsideIsToldOnce)
{
    frmTrends trends(*db_, platform_);
    HeldTasks tasks;
    tasks.Attach(trends);
    trends.Load("GB-A");
    tasks.Settle();
    // Makes the most-failing query fail on both engines while the connection itself stays open.
    ASSERT_TRUE(db_->Exec("DROP TABLE measurement_totals")) << db_->Error();
    for (int i = 0; i < 2; ++i) {
        trends.ShowMostFailing();
        tasks.Settle();
        EXPECT_FALSE(trends.Busy());
        EXPECT_TRUE(trends.MostFailing.empty());
        EXPECT_NE(trends.lblStatus.find("The results database " + db_->Where() + " cannot be read: "),
                  std::string::npos)
            << trends.lblStatus;
    }
    // Two failed rounds, one message: the status line is set each time, but the user is
    // interrupted only once.
    ASSERT_EQ(platform_.messages.size(), 1u);
    EXPECT_EQ(platform_.messages[0].text, trends.lblStatus);
}

// On a real thread, as the window runs them: the results come back to the thread that asked.
TEST_P(TrendsQueries, QueriesOnAThreadOfTheirOwnComeBackToTheWindowsThread)
{
    // This mutex guards both queues and the stop flag, which the worker and the test thread share.
    std::mutex m;
    std::condition_variable cv;
    std::deque<Task> queue, back;
    bool stop = false;
    std::thread worker([&] {
        for (;;) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            // Stop ends the worker only once the queue is empty, so queries already posted are
            // still run.
            if (queue.empty())
                return;
            Task task = std::move(queue.front());
            queue.pop_front();
            // The task posts its result through the callback below, which locks the same mutex.
            // Running it with the lock held would deadlock.
            lock.unlock();
            task();
        }
    });
    frmTrends atOnce(*db_, platform_), aside(*db_, platform_);
    aside.RunQueriesAside(
        [&](Task task) {
            const std::lock_guard<std::mutex> lock(m);
            queue.push_back(std::move(task));
            cv.notify_all();
        },
        [&](Task task) {
            // Called on the worker thread, so it only queues the result. The window's data is
            // touched when the test thread runs it.
            const std::lock_guard<std::mutex> lock(m);
            back.push_back(std::move(task));
        });
    const auto settle = [&] {
        // The time limit turns a lost result into a failed expectation instead of a test that
        // hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (aside.Busy() && std::chrono::steady_clock::now() < until) {
            std::deque<Task> ready;
            {
                const std::lock_guard<std::mutex> lock(m);
                // Takes the results out under the lock and runs them after releasing it, so a
                // result that asks for a new query can lock the mutex again.
                ready.swap(back);
            }
            for (Task& task : ready)
                task();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The loop below ends with i = 19, which is odd and loads GB-B, so that is the state to
    // compare with.
    atOnce.Load("GB-B");
    atOnce.ShowMostFailing();
    for (int i = 0; i < 20; ++i) {
        aside.Load(i % 2 == 0 ? "GB-A" : "GB-B");
        aside.ShowMostFailing();
    }
    settle();
    EXPECT_FALSE(aside.Busy());
    EXPECT_EQ(Shown(aside), Shown(atOnce));
    {
        // Set under the lock, so the worker cannot miss the notice between testing its condition
        // and starting to wait.
        const std::lock_guard<std::mutex> lock(m);
        stop = true;
        cv.notify_all();
    }
    // The worker uses the locals above, and destroying a thread that was not joined ends the
    // program. The checks before this are EXPECTs, since an ASSERT would return past the join.
    worker.join();
}

// Runs each test of the fixture once per engine, with the engine's name at the end of the test's
// name.
INSTANTIATE_TEST_SUITE_P(BothEngines, TrendsQueries,
                         ::testing::Values(testing::Engine::Sqlite, testing::Engine::Postgres), testing::EngineName);

}  // namespace
}  // namespace quillon
