#pragma once
// Text made safe for the dashboard's pages: every text from the results database (serials,
// descriptions, comments, bench names) goes into a page as text, never as markup or script.
#include <string>
#include <string_view>

namespace quillon::serve {

// `text` with &, <, >, " and ' written as character references: safe between tags and inside a
// quoted attribute value.
std::string Escape(std::string_view text);

// `text` %-encoded for one part of a URL's path or query (everything but letters, digits and -._~).
std::string UrlEncode(std::string_view text);
// Bytes that are not UTF-8 replaced by U+FFFD, so that a page or a JSON text never carries them.
std::string ValidUtf8(std::string_view text);

}  // namespace quillon::serve
