/*
 * Splits a change of text into what stayed and what was put in, so that inserted characters can be
 * filtered one by one before the text is rebuilt.
 */
#include "editors/BoxEdit.hpp"

namespace quillon {

BoxEdit ChangeBetween(const std::string& before, const std::string& after)
{
    size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    size_t end = 0;
    // The common end may not reach into the common start: "aa" to "aaa" gives start 2, end 0 and
    // "a" inserted at 2.
    while (end < before.size() - start && end < after.size() - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    BoxEdit edit;
    edit.kept = before.substr(0, start) + before.substr(before.size() - end);
    edit.at = start;
    edit.inserted = after.substr(start, after.size() - start - end);
    edit.removed = before.size() - start - end > 0;
    return edit;
}

std::string ApplyEdit(const BoxEdit& edit, const std::function<bool(char c, size_t length)>& takes, size_t& caret)
{
    std::string taken;
    // Refused characters do not count towards the length that takes is given next.
    for (const char c : edit.inserted)
        if (takes(c, edit.kept.size() + taken.size()))
            taken += c;
    caret = edit.at + taken.size();
    return edit.kept.substr(0, edit.at) + taken + edit.kept.substr(edit.at);
}

}  // namespace quillon
