#pragma once
// Test names for tables of cases: GoogleTest takes letters, digits and "_" only.
#include <gtest/gtest.h>

#include <cctype>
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

// Test names from a case table's `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& p)
{
    return TestNameOf(p.param.name);
}

}  // namespace quillon::testing
