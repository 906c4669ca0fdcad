#pragma once
// The one wording for a data file that cannot be used, shared by the readers of this folder.
#include <string>
#include <string_view>

#include "platform/Platform.hpp"

namespace quillon {

// Shows "The <kind> <path> cannot be used." and the fault on the next line (title "Notification").
inline void ReportBadFile(Platform& platform, std::string_view kind, std::string_view path, std::string_view fault)
{
    platform.MessageBox(
        "The " + std::string(kind) + " " + std::string(path) + " cannot be used.\r\n" + std::string(fault),
        "Notification", MsgButtons::Ok, MsgIcon::Information);
}

// True when `s` is exactly three decimal digits.
inline bool IsThreeDigits(std::string_view s)
{
    return s.size() == 3 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9';
}

}  // namespace quillon
