#pragma once
// A command-line option that holds text: what was typed (the terminal's UTF-8) becomes the program's
// Windows-1252 text as it is parsed, so that the reports, the records and the database hold the same
// characters; a character Windows-1252 has not is refused with the parser's usage error.
#include <CLI/CLI.hpp>
#include <string>

#include "cli/TerminalPlatform.hpp"

namespace quillon::cli {

// For `->transform(...)` of a text option; `noControls` refuses control characters as well.
inline CLI::Validator TextOption(bool noControls)
{
    return CLI::Validator([noControls](std::string& text) { return TakeTerminalText(text, noControls); }, "TEXT");
}

}  // namespace quillon::cli
