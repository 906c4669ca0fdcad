#pragma once
// Replaying a saved test: its bus transcript as the bench, its JSON record naming the test, the new
// report compared with the saved one (quillon replay, ReplayCommand.cpp).
#include <string>
#include <vector>

#include "cli/Commands.hpp"

namespace quillon::cli {

struct ReplayOutcome
{
    enum KindT { Same, Differs, Diverged, Refused };
    KindT Kind = Refused;
    std::string Transcript;
    std::string Report;       // the saved report compared with
    std::string Diff;         // Differs: the unified diff, saved report first
    std::string Divergence;   // Diverged: where the run left the transcript, in full
    std::string Message;      // Diverged, Refused: what the command says
    std::string RunMessages;  // what the replayed run said on its terminal
};

// Runs the test of `transcriptPath` (the record X.json beside the report names it) in a scratch
// copy of the AppDir, with the transcript as the bench, and compares its report with
// `reportPath` (X.txt beside the transcript when empty). `timing`: wait the recorded durations.
ReplayOutcome ReplayTranscript(const std::string& transcriptPath, const std::string& reportPath,
                               const CommandContext& context, bool timing);

// A report line that names the date and time of its test ("<date> at HH:MM:SS").
bool IsDateTimeLine(const std::string& line);
// A report's lines as compared: without line ends, date and time lines and trailing empty lines.
std::vector<std::string> ComparableLines(const std::string& report);
// The lines of `a` against those of `b` as a unified diff with three lines of context; empty when
// they are the same.
std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::string& nameA,
                        const std::string& nameB);

}  // namespace quillon::cli
