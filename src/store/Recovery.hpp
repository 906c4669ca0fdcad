#pragma once
// Finishing the records of tests that a killed (or faulted) run left incomplete. The end of every
// test keeps a pending file in its report's folder until all its records are written
// (results/PendingRecord); what such a file names and is missing is written here from what was
// saved, with the test's own run id: the pass/fail log line, the report (a new numbered file with
// the text kept), the JSON record and the database row. A bus transcript cannot be made again:
// a record whose transcript was not written names none and says why it is incomplete.
#include <string>
#include <vector>

namespace quillon::store {

class ResultsStore;

struct RecoverySummary
{
    int Completed = 0;               // tests whose records were made whole
    std::vector<std::string> Notes;  // one line for each test still waiting, with the reason
};

// Finishes every pending file under the Data folder of `appDir` (its date and kind folders), in
// the order the tests ended. `store` takes the database rows (null: recording is off). A test whose
// writes fail again keeps its pending file for the next try. Call it while holding the instance
// lock, before any test runs.
RecoverySummary RecoverRecords(const std::string& appDir, ResultsStore* store);

// What the recovery did, in a line or a few for the user; empty when it found nothing.
std::string DescribeRecovery(const RecoverySummary& summary);

}  // namespace quillon::store
