#pragma once
// Text reaches the editors' boxes by typing, by paste (keys, menu, middle button), by drag and drop
// and from input methods. The box reports its new text after each change; the editor sees the
// change as the part the box kept at each end, the part it took out between them and the part it
// put in, and lets only the characters its key rules take stay.
#include <cstddef>
#include <functional>
#include <string>

namespace quillon {

struct BoxEdit
{
    std::string kept;      // the text before the change, without the part taken out ...
    size_t at = 0;         // ... which stood at this position; what was put in goes here
    std::string inserted;  // what was put in
    bool removed = false;  // some of the text before was taken out
};

// The smallest change that turns `before` into `after`: the longest common start, then the longest
// common end of what is left.
BoxEdit ChangeBetween(const std::string& before, const std::string& after);

// Puts in the inserted characters that `takes` lets through, one by one, each judged with the length
// the box would have before it (as when each is typed). Gives the box's new text; `caret` is where
// the last character taken stands after.
std::string ApplyEdit(const BoxEdit& edit, const std::function<bool(char c, size_t length)>& takes, size_t& caret);

}  // namespace quillon
