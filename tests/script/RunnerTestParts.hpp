/*
 * Stands in for the two interfaces the script runner works through, so tests can run scripts
 * without instruments or windows. A test fills the reply tables and hooks first, runs the code,
 * and then reads what was recorded. TableBus shares the AppState with the code under test: it
 * reads the selected instrument to label each command, and it replaces the prepared script when
 * the test supplies lines. RecordingCallbacks keeps plain public fields that tests may also set
 * directly.
 */
#pragma once
// Parts the runner's tests share: a bus that answers from tables (the instrument command layer is
// not available to these tests) with real script preparation, and run callbacks that record.
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/PrepareScript.hpp"
#include "script/ScriptRunner.hpp"
#include "state/AppState.hpp"

namespace quillon::testing {

// Keeps references to the state and the platform, so both must outlive it.
class TableBus : public RunBus
{
public:
    TableBus(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

    struct QueryCall
    {
        std::string query, preCommand;
        int16_t checkErrors = 0;
    };

    // Replies per query, used in turn; the last one keeps answering. No entry: no reply.
    std::map<std::string, std::deque<std::string>> replies;
    std::set<std::string> refused;  // commands whose write fails
    std::string loopbackReply = "0,0.1";
    std::vector<std::string> sent;  // "sa:", "sg:" or "ts:" and each command, query and pre-command
    std::vector<QueryCall> queries;
    // Runs inside Send, after the command is recorded and before its result is returned, so a test
    // can change things in the middle of a script. Queries and their pre-commands do not trigger
    // it.
    std::function<void(const std::string&)> onSend;

    bool Send(const std::string& command) override
    {
        sent.push_back(Role() + command);
        if (onSend)
            onSend(command);
        // The whole command text must match an entry. A refused command is still listed in `sent`.
        return refused.count(command) == 0;
    }
    std::string Query(const std::string& query, const std::string& preCommand, int16_t checkErrors) override
    {
        // The pre-command is listed first, in the order an instrument would get the two.
        if (!preCommand.empty())
            sent.push_back(Role() + preCommand);
        sent.push_back(Role() + query);
        queries.push_back({query, preCommand, checkErrors});
        auto it = replies.find(query);
        if (it == replies.end() || it->second.empty())
            return {};
        // Copied before the pop, which would destroy it. With "0", "0", "+1" the first two are
        // used up and "+1" answers from then on.
        std::string reply = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return reply;
    }
    std::string CheckLoopback(const std::string&) override { return loopbackReply; }
    PrepareOutcome Prepare(const std::string& scriptName, int16_t procedure) override
    {
        // Recorded for both ways of preparing, for example "Script001.txt/2".
        prepared.push_back(scriptName + "/" + std::to_string(procedure));
        if (!preparedLines.empty()) {
            // The empty entry 0 keeps line numbers counting from 1, as the runner expects.
            state_.PreparedScript = {""};
            state_.PreparedScript.append(preparedLines.begin(), preparedLines.end());
            return {};
        }
        return PrepareScript(state_, platform_, scriptName, procedure);
    }
    std::vector<std::string> prepared;
    // When set, preparation gives these lines in place of the script file's.
    std::vector<std::string> preparedLines;

private:
    std::string Role() const
    {
        // The order has to follow the instrument indexes 0 to 2. The label is taken at the moment
        // of the call, so `sent` also shows which instrument was selected.
        static const char* const names[] = {"sa:", "sg:", "ts:"};
        return state_.CurrentInstrument >= 0 && state_.CurrentInstrument < 3 ? names[state_.CurrentInstrument] : "?:";
    }
    AppState& state_;
    Platform& platform_;
};

class RecordingCallbacks : public RunCallbacks
{
public:
    int32_t status = 4;
    std::string caption;
    int pauses = 0;
    int endRunControls = 0;
    int32_t calFacType = 1;
    bool stopOnFailure = false;
    std::string resultBox;
    // Holds the changes made through SetStatus; a test that assigns `status` directly leaves no
    // entry here.
    std::vector<int32_t> statuses;

    std::function<void()> onPause;
    void TogglePause() override
    {
        ++pauses;
        // The count is raised first, so the hook can tell from `pauses` which pause it is in.
        if (onPause)
            onPause();
    }
    void EndRunControls() override { ++endRunControls; }
    int32_t Status() const override { return status; }
    void SetStatus(int32_t value) override
    {
        status = value;
        statuses.push_back(value);
    }
    void SetStatusCaption(const std::string& text) override { caption = text; }
    bool StopOnFailureLit() const override { return stopOnFailure; }
    int32_t CalFacType() const override { return calFacType; }
    void ShowResultTail() override {}
    void ShowResultText(const std::string& text) override { resultBox = text; }
    int eventsRun = 0;
    void LetEventsRun() override { ++eventsRun; }
    void CountersChanged() override {}
    void EnableStopOnFailure() override {}
    void EndSingleStep() override {}
    int setupShown = 0;
    std::function<void(frmSetup&)> onSetup;
    // Without a hook the window is continued at once, so a run does not hang on it. A hook has to
    // answer the window itself.
    void ShowSetupModal(frmSetup& window) override
    {
        ++setupShown;
        if (onSetup)
            onSetup(window);
        else
            window.Cont();
    }
    // Must not return, so it throws; a test can catch the exception to see that the shutdown was
    // reached.
    [[noreturn]] void ShutDown() override { throw std::runtime_error("shut down"); }
    std::vector<MeasurementRecord> measurements;
    void MeasurementRecorded(MeasurementRecord measurement) override { measurements.push_back(std::move(measurement)); }
};

}  // namespace quillon::testing
