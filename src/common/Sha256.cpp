#include "common/Sha256.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <array>

#include "common/Files.hpp"

namespace quillon {

namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library's file name below is that of OpenSSL 3");
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

// libcrypto is loaded when a digest is first made rather than linked: it is a large library with
// thousands of symbols to bind, and a start that saves no report needs none of it. Both
// functions or neither.
struct Crypto
{
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

const Crypto& LoadCrypto()
{
    static const Crypto loaded = [] {
        Crypto c;
        // Kept loaded for the program's life.
        void* handle = ::dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return c;
        c.digest = reinterpret_cast<decltype(&::EVP_Digest)>(::dlsym(handle, "EVP_Digest"));
        c.sha256 = reinterpret_cast<decltype(&::EVP_sha256)>(::dlsym(handle, "EVP_sha256"));
        if (c.digest == nullptr || c.sha256 == nullptr)
            c = {};
        return c;
    }();
    return loaded;
}

}  // namespace

std::string Sha256Hex(std::string_view data)
{
    const Crypto& crypto = LoadCrypto();
    if (crypto.digest == nullptr)
        return {};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (crypto.digest(data.data(), data.size(), digest.data(), &size, crypto.sha256(), nullptr) != 1)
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
    const auto data = ReadWholeFile(path, nullptr, kResultFileLimit);
    if (!data)
        return std::nullopt;
    return Sha256Hex(*data);
}

}  // namespace quillon
