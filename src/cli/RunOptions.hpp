#pragma once
// What `quillon run` is asked to do, and running it: for the run command and for the replay, which
// runs a saved test again the way the run command does.
#include <string>

#include "cli/Commands.hpp"

namespace quillon::cli {

struct RunOptions
{
    std::string test;
    std::string sequence;
    bool analyzer = false;
    bool generator = false;
    bool both = false;
    std::string cal;
    bool system = false;
    int loops = 1;
    // The number of the first loop pass (the replay of a later pass runs that pass alone).
    int firstLoopPass = 1;
    bool stopOnFailure = false;
    bool noSave = false;
    bool print = false;
    std::string comment;
    bool noPrompt = false;
    std::string junit;
    bool quiet = false;
    bool json = false;
    std::string serial;
    bool yes = false;
    bool no = false;
};

// Runs the tests as `quillon run` does (scan, identification, the run, its reports and records, the
// summary on the context's terminal); gives the exit code.
int RunTests(const RunOptions& options, const CommandContext& context);

}  // namespace quillon::cli
