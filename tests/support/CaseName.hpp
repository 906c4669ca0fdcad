#pragma once
// Test names for tables of cases: GoogleTest takes letters, digits and "_" only.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace quillon::testing {

// The text with every character that is not a letter or a digit made "_".
inline std::string TestNameOf(std::string text)
{
    for (char& ch : text) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return text;
}

// GoogleTest prints a parameter it has no printer for as its bytes ("GetParam() = 104-byte object
// <38-1E ...>"), which differ between builds. Written after a case type, in its namespace, this
// makes GoogleTest print the case as `text` (an expression of the case `c`) instead:
//     QUILLON_PRINT_CASE_AS(SendCase, c.name)
#define QUILLON_PRINT_CASE_AS(Case, text)                                 \
    [[maybe_unused]] inline void PrintTo(const Case& c, std::ostream* os) \
    {                                                                     \
        *os << (text);                                                    \
    }

// Test names from a case table's `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& p)
{
    return TestNameOf(p.param.name);
}

}  // namespace quillon::testing
