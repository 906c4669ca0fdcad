#pragma once
// SHA-256 digests of saved files, so a stored result can be matched to the report it came from.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Lower-case hex digest of `data`.
std::string Sha256Hex(std::string_view data);
// Lower-case hex digest of a whole file; nullopt when it cannot be read.
std::optional<std::string> Sha256OfFile(std::string_view path);

}  // namespace quillon
