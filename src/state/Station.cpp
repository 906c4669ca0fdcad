/*
 * Picks the name that a bench's records carry and checks a given name before it is used.
 * ChooseStation takes the first source that holds any text, first the variable and then the
 * Station line of the file, and that source alone decides: a refused variable leads to the host
 * name, not to the file. The reason for the refusal travels in Problem beside the name chosen
 * instead.
 */
#include "state/Station.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {

std::string CheckStationName(const std::string& given, bool utf8)
{
    const std::string name = TrimSpaces(given);
    if (name.empty())
        return "a bench name must not be empty";
    const std::string text = utf8 ? Utf8ToCp1252(name) : name;
    // A character without a place in Windows-1252 does not survive the way there and back, so a
    // difference shows it.
    if (utf8 && Cp1252ToUtf8(text) != name)
        return "the bench name \"" + name + "\" holds a character the program's texts (Windows-1252) do not have";
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a bench name must not hold control characters";
    // Counted on the converted text, one byte per character: 64 accented letters pass, though
    // their UTF-8 form takes 128 bytes.
    if (text.size() > kStationMaxLength)
        return "the bench name \"" + name + "\" is longer than " + std::to_string(kStationMaxLength) + " characters";
    return {};
}

std::string StationOfAppDir(const std::string& appDir)
{
    const auto text = ReadWholeFile(JoinPath(appDir, kStationFile));
    if (!text)
        return {};
    size_t from = 0;
    while (from < text->size()) {
        size_t end = text->find('\n', from);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first Station line decides, even with an empty value; later ones are not read.
        if (line.find('=') != std::string::npos && EqualsNoCase(TrimSpaces(KeyOf(line)), "Station"))
            return ValueOf(line);
        from = end + 1;
    }
    return {};
}

std::string HostName()
{
    // Zero-filled, with the last byte held back from gethostname, so a cut-off name still ends in
    // a null.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

StationChoice ChooseStation(const char* variable, const std::string& appDir)
{
    StationChoice choice;
    // A variable of spaces only counts as given and is refused as empty.
    if (variable != nullptr && *variable != '\0') {
        choice.Problem = CheckStationName(variable, true);
        if (choice.Problem.empty())
            return {Utf8ToCp1252(TrimSpaces(variable)), kStationVariable, {}};
        choice.Problem = std::string(kStationVariable) + ": " + choice.Problem;
    } else if (const std::string file = StationOfAppDir(appDir); !file.empty()) {
        const std::string path = JoinPath(appDir, kStationFile);
        choice.Problem = CheckStationName(file, false);
        if (choice.Problem.empty())
            return {file, path, {}};
        choice.Problem = path + ": " + choice.Problem;
    }
    choice.Name = HostName();
    choice.From = "the host name";
    return choice;
}

StationChoice ChooseStation(const std::string& appDir)
{
    return ChooseStation(std::getenv(kStationVariable), appDir);
}

}  // namespace quillon
