/*
 * Swaps a report's ending for another: "Run.TXT" with ".json" gives "Run.json"; a path without
 * ".txt" is just extended.
 */
#include "results/ReportFiles.hpp"

#include "common/Text.hpp"

namespace quillon {

std::string BesideReport(std::string_view reportPath, std::string_view suffix)
{
    std::string_view stem = reportPath;
    if (EndsWith(ToLowerAscii(reportPath), ".txt"))
        stem.remove_suffix(4);
    return std::string(stem) + std::string(suffix);
}

}  // namespace quillon
