#pragma once
// The system locale's short date and number separators as Qt reads them. Needs no application
// object, so the command line formats exactly as the windows do without a display.
#include <string>

#include "platform/Platform.hpp"

namespace quillon::qt {

std::string LocaleShortDate(const LocalTime& t);
NumberLocale LocaleNumbers();

}  // namespace quillon::qt
