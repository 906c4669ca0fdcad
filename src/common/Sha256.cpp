#include "common/Sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "common/Files.hpp"

namespace quillon {

std::string Sha256Hex(std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::optional<std::string> Sha256OfFile(std::string_view path)
{
    const auto data = ReadWholeFile(path);
    if (!data)
        return std::nullopt;
    return Sha256Hex(*data);
}

}  // namespace quillon
