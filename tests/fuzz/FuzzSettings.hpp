#pragma once
// The seed and time budget every fuzz test runs with: QUILLON_FUZZ_SEED replays a seed,
// QUILLON_FUZZ_MS runs longer (or shorter) than the default two seconds.
#include <cstdint>
#include <cstdlib>

namespace quillon::testing {

struct FuzzSettings
{
    uint32_t seed;
    long budgetMs;
};

inline FuzzSettings FuzzSettingsFromEnvironment()
{
    const char* seedText = std::getenv("QUILLON_FUZZ_SEED");
    const char* msText = std::getenv("QUILLON_FUZZ_MS");
    return {seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261222u,
            msText ? std::strtol(msText, nullptr, 10) : 2000};
}

}  // namespace quillon::testing
