// The pass/fail log: a datalog.txt of any content as the log box shows it, and each of its records
// as a table line.
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "results/Logger.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string table = LogTextFromFile(content);
    if (!StartsWith(table, LogHeader()))
        quillon::fuzz::Broken("the log box does not begin with its header");
    for (const auto& line : SplitLines(content)) {
        const std::string row = LogRecordLine(line);
        if (!EndsWith(row, "\r\n"))
            quillon::fuzz::Broken("a log table line without its line end");
    }
    return 0;
}
