#pragma once
// VISA formatted I/O: the printf-style writer and scanf-style reader behind viPrintf, viScanf and
// viQueryf. Numbers are written and read with "." whatever the process locale.
#include <cstdarg>
#include <string>
#include <string_view>

#include "bus/VisaTypes.hpp"

namespace quillon::sim {

// Formats `format` with the arguments at *args into `out`. Returns VI_SUCCESS, or VI_ERROR_INV_FMT /
// VI_ERROR_NSUP_FMT for a format it cannot take (nothing is then to be sent).
visa::ViStatus FormatWrite(std::string_view format, va_list* args, std::string& out);

// Reads the values `format` asks for from one whole reply `input`, storing them through the
// pointers at *args. What the format does not consume is dropped.
visa::ViStatus FormatRead(std::string_view input, std::string_view format, va_list* args);

}  // namespace quillon::sim
