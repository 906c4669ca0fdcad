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

// The description box of the test and sequence editors: one line (Enter and line feeds stay out)
// that takes one character past `maxLength`, as typing did. Every key and every change but
// Backspace's marks the editor changed. An editor that is not `open` (a test it could not read)
// takes nothing and is not changed.
class DescriptionBox
{
public:
    explicit DescriptionBox(size_t maxLength) : maxLength_(maxLength) {}

    // A character typed into the box showing `text`; true when the box takes it.
    bool Key(char key, const std::string& text, bool& changed, bool open = true);
    // The box's text after any change to it, from `text` to `edited`: what was put in keeps only
    // the characters the rules take; `text` becomes what the box is to show. Gives where the caret
    // goes.
    size_t Change(std::string& text, const std::string& edited, bool& changed, bool open = true);

private:
    bool Takes(char c, size_t length) const;

    size_t maxLength_;
    bool backspacing_ = false;  // the next change is Backspace's
};

}  // namespace quillon
