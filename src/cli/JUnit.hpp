#pragma once
// The JUnit XML file of `quillon run --junit FILE`, for CI systems: a test suite per finished test,
// a test case per measurement, a failure element (limits and reading) on each failing one.
#include <string>
#include <vector>

#include "results/RunRecord.hpp"

namespace quillon::cli {

std::string JUnitXml(const std::vector<RunRecord>& records);

}  // namespace quillon::cli
