#include "data/ChanData.hpp"

#include "common/Files.hpp"

namespace quillon {

std::string TestFilePath(std::string_view appDir, std::string_view number)
{
    return JoinPath(JoinPath(appDir, "Tests"), "Test" + std::string(number) + ".txt");
}

std::string PlatformFilePath(std::string_view appDir)
{
    return JoinPath(appDir, "PlatformData.txt");
}

bool clsChanData::GetChanInfo(std::string_view, Platform&)
{
    return false;
}

std::optional<std::vector<std::string>> PlatformTestSets(std::string_view, Platform&)
{
    return std::nullopt;
}

std::optional<std::string> SystemTestScript(std::string_view, std::string_view, Platform&)
{
    return std::nullopt;
}

}  // namespace quillon
