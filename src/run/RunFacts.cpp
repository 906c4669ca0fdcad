/*
 * Gathers a run's identity, times and names from the operating system, each through a separate
 * function that keeps nothing between calls. Both time functions end in UtcText, so a file's time
 * and the clock's have one form. The host, operator and file lookups answer a failure with empty
 * text.
 */
#include "run/RunFacts.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>

#include "common/Files.hpp"

namespace quillon {

std::string NewRunId()
{
    // std::random_device reads the kernel's random source on Linux.
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    // Each draw fills four bytes, lowest first: the word 0x11223344 is stored as 44 33 22 11.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned int word = source();
        for (size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0f];
    }
    return id;
}

std::string UtcNow()
{
    return UtcText(std::chrono::system_clock::now());
}

std::string FileModifiedUtc(std::string_view path)
{
    struct stat st
    {
    };
    if (::stat(ResolvePath(path).c_str(), &st) != 0)
        return {};
    const auto since =
        std::chrono::seconds(st.st_mtim.tv_sec) +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    return UtcText(std::chrono::system_clock::time_point(since));
}

std::string StationName()
{
    std::array<char, 256> name{};
    // The last byte is held back and stays zero, so a name cut short still ends.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

std::string OperatorName()
{
    if (const char* login = ::getlogin(); login != nullptr && *login != '\0')
        return login;
    std::array<char, 4096> buffer{};
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    // Without a session login the effective user's account names the operator.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return {};
}

}  // namespace quillon
