/*
 * Reduces a change of a text box to one replaced stretch and rebuilds the text from what the key
 * rules accept. DescriptionBox sees a key first through Key, then the resulting text through
 * Change. The two share backspacing_, which Key sets and Change uses up, so that a deletion by
 * Backspace does not mark the editor changed.
 */
#include "editors/BoxEdit.hpp"

#include <utility>

namespace quillon {

BoxEdit ChangeBetween(const std::string& before, const std::string& after)
{
    size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    // The common end is searched only behind the common start, so no character counts for both:
    // "aa" to "aaa" gives start 2, end 0 and "a" inserted at 2.
    size_t end = 0;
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
    for (const char c : edit.inserted)
        if (takes(c, edit.kept.size() + taken.size()))
            taken += c;
    caret = edit.at + taken.size();
    return edit.kept.substr(0, edit.at) + taken + edit.kept.substr(edit.at);
}

bool DescriptionBox::Takes(char c, size_t length) const
{
    // With maxLength_ 84, a character arriving at length 84 is taken and becomes the 85th; at
    // length 85 the next is refused.
    return c != '\r' && c != '\n' && length <= maxLength_;
}

bool DescriptionBox::Key(char key, const std::string& text, bool& changed, bool open)
{
    backspacing_ = false;
    if (!open)
        return false;
    if (key == '\b') {
        // Backspace in an empty box alters no text, so the flag stays off rather than waiting for
        // some later change.
        backspacing_ = !text.empty();
        return true;
    }
    changed = true;
    return Takes(key, text.size());
}

size_t DescriptionBox::Change(std::string& text, const std::string& edited, bool& changed, bool open)
{
    const bool byBackspace = std::exchange(backspacing_, false);
    if (edited == text)
        return text.size();
    const BoxEdit edit = ChangeBetween(text, edited);
    // Every change but the one Backspace makes marks the editor changed, also when the rules let
    // nothing of it in, as every key but Backspace does.
    if (open && !(byBackspace && edit.inserted.empty()))
        changed = true;
    size_t caret = 0;
    text = ApplyEdit(
        edit, [this, open](char c, size_t length) { return open && Takes(c, length); }, caret);
    return caret;
}

}  // namespace quillon
