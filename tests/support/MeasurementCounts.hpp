/*
 * Each pair of queries reads the same figures twice, once from a table of kept counts and once by
 * aggregating the measurement rows. Both results are flattened to text and compared, and the first
 * difference or failed query ends the check.
 */
#pragma once
// Whether the counts the results database keeps of each measurement (how often it was made and
// failed, in all and on each Test Set) are those its measurement rows give, counted afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Database.hpp"

namespace quillon::testing {

inline std::string RowsText(const std::vector<store::Row>& rows)
{
    std::string text;
    for (const store::Row& row : rows) {
        // The bar closes each value, so 1 and 23 give "1|23|" and cannot be confused with 12 and
        // 3.
        for (const store::Value& v : row)
            text +=
                (std::holds_alternative<int64_t>(v) ? std::to_string(std::get<int64_t>(v)) : store::AsText(v)) + "|";
        text += "\n";
    }
    return text;
}

inline ::testing::AssertionResult CountsAgreeWithRows(store::Database& db)
{
    // Both queries of a pair must give the same columns in the same order, as the text is compared
    // whole. Kept rows with two zeros are left out because GROUP BY yields no row for a name
    // without measurements.
    const std::pair<const char*, const char*> pairs[] = {
        {"SELECT name, measured, failures FROM measurement_totals WHERE measured <> 0 OR failures <> 0 ORDER BY name",
         "SELECT name, COUNT(*), SUM(CASE WHEN passed = 0 THEN 1 ELSE 0 END) FROM measurements GROUP BY name ORDER BY "
         "name"},
        {"SELECT test_set_serial, name, measured, failures FROM measurement_serials WHERE measured <> 0 OR failures "
         "<> 0 ORDER BY test_set_serial, name",
         "SELECT r.test_set_serial, m.name, COUNT(*), SUM(CASE WHEN m.passed = 0 THEN 1 ELSE 0 END) FROM measurements "
         "m JOIN runs r ON r.run_id = m.run_id WHERE r.test_set_serial IS NOT NULL GROUP BY r.test_set_serial, m.name "
         "ORDER BY r.test_set_serial, m.name"},
    };
    for (const auto& [keptSql, countedSql] : pairs) {
        std::vector<store::Row> kept, counted;
        if (!db.Exec(keptSql, {}, &kept) || !db.Exec(countedSql, {}, &counted))
            return ::testing::AssertionFailure() << db.Error();
        // Shows both listings, so the differing name or serial can be found from the test output.
        if (RowsText(kept) != RowsText(counted))
            return ::testing::AssertionFailure() << "kept:\n"
                                                 << RowsText(kept) << "counted from the rows:\n"
                                                 << RowsText(counted);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quillon::testing
