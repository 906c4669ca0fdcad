/*
 * Replaces carets with CR LF: "A^B" becomes two lines.
 */
#include "platform/Platform.hpp"

#include "common/Text.hpp"

namespace quillon {

std::string CaretToCrLf(const std::string& text)
{
    return ReplaceAll(text, "^", "\r\n");
}

}  // namespace quillon
