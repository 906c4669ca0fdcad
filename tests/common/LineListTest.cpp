#include "common/LineList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

// Empty lines have no bytes of their own: a list that told lines apart by their text alone would
// merge or lose them.
TEST(LineList, KeepsEveryLineIncludingEmptyOnesWhereverTheyStand)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {"", ""}, {"", "a"}, {"a", ""}, {"ab", "", "c", "", ""}, {"end="},
    };
    for (const auto& lines : cases) {
        LineList list;
        list.append(lines.begin(), lines.end());
        EXPECT_EQ(list, lines);
        EXPECT_EQ(list.ToVector(), lines);
        EXPECT_EQ(list.size(), lines.size());
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), lines);
    }
    EXPECT_FALSE((LineList{"", "a"} == LineList{"a", ""}));
    EXPECT_FALSE((LineList{"ab"} == LineList{"a", "b"}));
}

// A line taken from the list itself is appended whole even when the buffer moves to make room.
TEST(LineList, AppendsALineOfItsOwnWhileItGrows)
{
    LineList list{"sa=freq 935.2 mhz"};
    for (int i = 0; i < 2000; ++i)
        list.push_back(list[static_cast<size_t>(i)]);
    ASSERT_EQ(list.size(), 2001u);
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(list[i], "sa=freq 935.2 mhz") << i;
}

// A list filled again after clear holds only the new lines.
TEST(LineList, FilledAgainAfterClearHoldsOnlyTheNewLines)
{
    LineList list{"", "old one", "old two", "end="};
    list.assign(1, {});
    list.push_back("new");
    EXPECT_EQ(list, (std::vector<std::string>{"", "new"}));
    EXPECT_EQ(list.back(), "new");
    list = {"x"};
    EXPECT_EQ(list, std::vector<std::string>{"x"});
}

// A line written in place that is refused, or whose writing throws (a program end in the middle of
// a line), leaves no part of it behind: the next line starts clean.
TEST(LineList, ALineWrittenInPlaceThatFailsLeavesNothingBehind)
{
    struct Stop
    {
    };
    for (const bool throws : {false, true}) {
        LineList list{"", "kept"};
        auto half = [&](std::string& text) {
            text += "sa=freq 93";
            if (throws)
                throw Stop{};
            return false;
        };
        if (throws)
            EXPECT_THROW(list.push_back_written(half), Stop);
        else
            EXPECT_FALSE(list.push_back_written(half));
        EXPECT_TRUE(list.push_back_written([](std::string& text) {
            text += "end=";
            return true;
        }));
        EXPECT_EQ(list, (std::vector<std::string>{"", "kept", "end="})) << (throws ? "thrown" : "refused");
        EXPECT_EQ(list.Joined(), "keptend=");
    }
}

}  // namespace
}  // namespace quillon
