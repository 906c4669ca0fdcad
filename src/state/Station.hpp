#pragma once
// The bench's name: the station every record of a test names (its JSON file, its database row, an
// import of its saved reports), so that the runs of several benches in one lab database are told
// apart. Chosen from the first of: the command line's --station, QUILLON_STATION, the line
// "Station=NAME" of AppDir's Station.txt, the host name.
#include <string>

namespace quillon {

inline constexpr const char* kStationVariable = "QUILLON_STATION";
inline constexpr const char* kStationFile = "Station.txt";

struct StationChoice
{
    std::string Name;     // in the program's texts (Windows-1252)
    std::string From;     // "--station", "QUILLON_STATION", the Station.txt path, or "the host name"
    std::string Problem;  // a name given that cannot be used (told; the host name is used instead)
};

// Why `name` (UTF-8 when `utf8`, as the terminal and the environment give it, else the program's
// Windows-1252) cannot name a bench, or empty when it can: empty, longer than kStationMaxLength
// characters, holding a control character or a character Windows-1252 does not have.
inline constexpr size_t kStationMaxLength = 64;
std::string CheckStationName(const std::string& name, bool utf8);

// The name that AppDir's Station.txt gives (trimmed), empty when there is none.
std::string StationOfAppDir(const std::string& appDir);

// The bench's name for `appDir`, from `variable` (QUILLON_STATION's value, which --station sets),
// Station.txt, or the host name.
StationChoice ChooseStation(const char* variable, const std::string& appDir);
StationChoice ChooseStation(const std::string& appDir);

std::string HostName();

}  // namespace quillon
