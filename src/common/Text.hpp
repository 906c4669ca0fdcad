#pragma once
// Text helpers shared by every reader and writer of the program's key=value files.
// Texts are single-byte Windows-1252 held in std::string; positions are byte positions.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The text after the first "=", trimmed of spaces; a line without "=" gives the whole line trimmed.
std::string ValueOf(std::string_view line);
// The text before the first "=", trimmed of spaces; a line without "=" gives the line unchanged.
std::string KeyOf(std::string_view line);

// Removes leading and trailing space characters (only ' '; tabs stay).
std::string TrimSpaces(std::string_view s);

// Splits a whole file at CR LF; a bare LF also ends a line, a bare CR does not. Every line end closes
// one line, so "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"}, "a\r\n\r\n" gives {"a", ""}, and an
// empty text gives no lines. JoinLinesCrLf is its inverse for texts whose every line ends in CR LF.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into `text`.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// The pieces of a text between its separators, in order, empty ones kept: n separators give n + 1
// pieces, so "a,,b" gives {"a", "", "b"} and an empty text gives {""}.
std::vector<std::string> SplitAt(std::string_view text, char separator);

// Joins lines, each followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// The width of a line the program adds to a report (why a test stopped, a note on cable factors,
// an instrument's error): the 86 columns of a result line, which a printed line keeps.
inline constexpr size_t kReportWidth = 86;
// The blanks that begin every line after the first of a wrapped report text, so a reader (the CSV
// conversion) can tell a continuation from a line of its own.
inline constexpr std::string_view kReportContinuation = "  ";

// A text the program adds to a report as lines of at most kReportWidth characters, each ended by
// CR LF. A text that fits comes back as it is, followed by CR LF. A longer one is broken at the last
// blank that keeps the line within the width (the blanks at the break are dropped); each line after
// the first begins with kReportContinuation; a word too long for a line is cut at the width. A line
// break inside the text (CR LF or LF) ends a line there, and the next begins without the indent.
std::string WrapReportText(std::string_view text);

// ASCII-only case mapping (Windows-1252 letters above 127 are left as they are).
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

// Replaces every occurrence of `from` (not empty) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// A text from outside the program (an instrument's reply) made fit to show or to keep in a line of
// text: every control character is written as an escape, NUL as \0, tab, line feed and carriage
// return as \t, \n and \r, the others (the rest of C0, DEL, and the five bytes Windows-1252 leaves
// undefined, which stand for C1 controls) as \xHH. With `keepLines`, line feeds and tabs stay as
// they are. Other characters, the backslash too, are left as they are.
std::string EscapeControls(std::string_view text, bool keepLines = false);
// True for a byte that EscapeControls(text, false) writes as an escape.
bool IsControlByte(unsigned char c);

// Windows-1252 <-> UTF-8, for the boundary with the windowing toolkit and the terminal.
std::string Cp1252ToUtf8(std::string_view s);
// Characters with no Windows-1252 form become "?".
std::string Utf8ToCp1252(std::string_view s);
// UTF-8 from outside (the command line, the terminal) as the program's Windows-1252 text, refusing
// what it cannot hold: false, with `refused` saying which character (`"✓" (U+2713)`) or which byte
// is not UTF-8, when a character has no Windows-1252 form or the text is not UTF-8. The inverse of
// Cp1252ToUtf8 for every text it gives.
bool Utf8ToCp1252Exact(std::string_view utf8, std::string& out, std::string& refused);

// ISO 8601 in UTC with milliseconds: "2026-12-22T09:24:26.123Z".
std::string UtcText(std::chrono::system_clock::time_point t);

}  // namespace quillon
