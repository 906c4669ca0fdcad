#include "data/SequenceFile.hpp"

#include "common/Files.hpp"

namespace quillon {

std::string SequenceFilePath(std::string_view appDir, std::string_view number)
{
    return JoinPath(JoinPath(appDir, "Sequences"), "Sequence" + std::string(number) + ".txt");
}

std::optional<SequenceFileData> ParseSequenceFile(const std::vector<std::string>&, std::string& error)
{
    error = "not read yet";
    return std::nullopt;
}

std::optional<SequenceFileData> ReadSequenceFile(std::string_view, std::string_view, Platform&)
{
    return std::nullopt;
}

std::vector<std::string> SequenceFileLines(const SequenceFileData&)
{
    return {};
}

bool WriteSequence(std::string_view, std::string_view, const SequenceFileData&, Platform&)
{
    return false;
}

std::vector<std::string> SelectedTests(const std::vector<std::string>&)
{
    return {};
}

std::optional<std::string> NewSequenceNumber(std::string_view, Platform&)
{
    return std::nullopt;
}

std::optional<std::string> SaveSequence(std::string_view, Platform&, const std::vector<std::string>&, std::string_view,
                                        std::string_view, std::string_view)
{
    return std::nullopt;
}

}  // namespace quillon
