#pragma once
// The seed and time budget every seeded random driver runs with: QUILLON_FUZZ_SEED replays a seed,
// QUILLON_FUZZ_MS runs longer (or shorter) than the default two seconds. The budget is the only
// bound on a run. A setting that is not a whole number in range is refused with its name, so a
// mistyped value never runs silently with a different one.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quillon::testing {

struct FuzzSettings
{
    uint32_t seed = 20261222u;
    long budgetMs = 2000;
};

namespace fuzzsettings_detail {

template <typename T>
std::optional<T> WholeNumber(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace fuzzsettings_detail

// The settings from these texts (null: not set). Gives nullopt and sets `error` to a sentence that
// names the setting when a text is not a number: the seed must be 0..4294967295, the budget a
// whole number of milliseconds above 0.
inline std::optional<FuzzSettings> ParseFuzzSettings(const char* seedText, const char* msText, std::string& error)
{
    FuzzSettings settings;
    if (seedText != nullptr) {
        const auto seed = fuzzsettings_detail::WholeNumber<uint32_t>(seedText);
        if (!seed) {
            error = "QUILLON_FUZZ_SEED=\"" + std::string(seedText) +
                    "\" is not a seed (a whole number from 0 to 4294967295)";
            return std::nullopt;
        }
        settings.seed = *seed;
    }
    if (msText != nullptr) {
        const auto ms = fuzzsettings_detail::WholeNumber<long>(msText);
        if (!ms || *ms <= 0) {
            error = "QUILLON_FUZZ_MS=\"" + std::string(msText) +
                    "\" is not a time budget (a whole number of milliseconds above 0, no unit)";
            return std::nullopt;
        }
        settings.budgetMs = *ms;
    }
    return settings;
}

inline std::optional<FuzzSettings> FuzzSettingsFromEnvironment(std::string& error)
{
    return ParseFuzzSettings(std::getenv("QUILLON_FUZZ_SEED"), std::getenv("QUILLON_FUZZ_MS"), error);
}

}  // namespace quillon::testing
