#pragma once
// The one wording for a data file that cannot be used, read or written, and the small text rules,
// shared by the readers and writers of this folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Files.hpp"
#include "platform/Platform.hpp"

namespace quillon {

// Shows "The <kind> <path> cannot be used." and the fault on the next line (title "Notification").
inline void ReportBadFile(Platform& platform, std::string_view kind, std::string_view path, std::string_view fault)
{
    platform.MessageBox(
        "The " + std::string(kind) + " " + std::string(path) + " cannot be used.\r\n" + std::string(fault),
        "Notification", MsgButtons::Ok, MsgIcon::Information);
}

// The lines of a data file; one that cannot be read is reported as above ("It cannot be read: ...")
// and gives nullopt.
inline std::optional<std::vector<std::string>> ReadDataFileLines(Platform& platform, std::string_view kind,
                                                                 const std::string& path)
{
    std::string why;
    auto lines = ReadLines(path, &why);
    if (!lines)
        ReportBadFile(platform, kind, path, "It cannot be read: " + why + ".");
    return lines;
}

// Replaces a data file in one step (its folder made first), so a failed write leaves the old file
// whole; a failure shows "The <kind> <path> could not be written." and the reason (title
// "Notification") and gives false.
inline bool WriteDataFileLines(Platform& platform, std::string_view kind, const std::string& folder,
                               const std::string& path, const std::vector<std::string>& lines)
{
    FileResult result = MakeFolders(folder);
    if (result)
        result = WriteLinesAtomic(path, lines);
    if (!result) {
        platform.MessageBox("The " + std::string(kind) + " " + path + " could not be written.\r\n" + result.error,
                            "Notification", MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    return true;
}

// "Line <n>" for the line at a 0-based index, as fault texts name it.
inline std::string LineNo(size_t index)
{
    return "Line " + std::to_string(index + 1);
}

// Texts written on one line may not carry a line break of their own.
inline std::string OneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// True when `s` is exactly three decimal digits.
inline bool IsThreeDigits(std::string_view s)
{
    return s.size() == 3 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9';
}

}  // namespace quillon
