#include "data/TestFile.hpp"

namespace quillon {

std::vector<std::string> TestFileData::Channels() const
{
    std::vector<std::string> out;
    for (const TestRecord& r : Records) {
        if (r.Offset == 0)
            out.push_back(r.Channel);
    }
    return out;
}

std::optional<TestFileData> ParseTestFile(const std::vector<std::string>&, std::string& error)
{
    error = "not read yet";
    return std::nullopt;
}

std::optional<TestFileData> ReadTestFile(std::string_view, std::string_view, Platform&)
{
    return std::nullopt;
}

std::vector<std::string> TestFileLines(const TestFileData&)
{
    return {};
}

bool WriteTestFile(std::string_view, const TestFileData&, Platform&)
{
    return false;
}

TestFileData MakeTestFile(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
                          const std::vector<std::string>&)
{
    return {};
}

bool SaveTest(std::string_view, Platform&, std::string_view, std::string_view, std::string_view, std::string_view,
              std::string_view, const std::vector<std::string>&, bool)
{
    return false;
}

std::optional<std::string> NewTestNumber(std::string_view, Platform&)
{
    return std::nullopt;
}

}  // namespace quillon
