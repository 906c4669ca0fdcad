// A saved report converted to CSV, as the results viewer does for any report file it lists.
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "results/ResultsBrowser.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string report(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto csv = ReportToCsv(report, why);
    if (!csv) {
        if (why.empty())
            fuzz::Broken("a report refused without a reason");
        return 0;
    }
    if (!csv->empty() && !EndsWith(*csv, "\r\n"))
        fuzz::Broken("the CSV text does not end with a row end");
    return 0;
}
