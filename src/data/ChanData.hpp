#pragma once
// The band and channel data of the selected test: the test file's header and channel list joined
// with the band's channel plan from PlatformData.txt. The program holds one object of this class
// (AppState::ChanData).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class Platform;

class clsChanData
{
public:
    // Set by the caller before GetChanInfo: the test number, three digits ("001", "512").
    std::string Test;

    // From the test file. Texts exactly as read (values trimmed of spaces).
    std::string Script;    // three characters: Scripts/Script<Script>.txt
    std::string SeqSetup;  // three characters
    std::string TestSet;
    std::string Band;
    std::string Descr;
    // Channel numbers in file order in slots 1..n; slot 0 is always there and empty.
    std::vector<std::string> Channels{std::string()};

    // From the band record of PlatformData.txt.
    std::string BandCode;
    std::string OffsetFreq;  // MHz
    // Per channel range r in slots 1..N; slot 0 is empty.
    std::vector<std::string> ChanSpacing{std::string()};  // MHz
    std::vector<std::string> MinChan{std::string()};
    std::vector<std::string> MaxChan{std::string()};
    std::vector<std::string> MinSGFreq{std::string()};  // MHz

    // The number of channels (upper bound of Channels) and of ranges (upper bound of the range lists).
    int ChannelCount() const { return static_cast<int>(Channels.size()) - 1; }
    int RangeCount() const { return static_cast<int>(MinSGFreq.size()) - 1; }

    // Reads AppDir/Tests/Test<Test>.txt and AppDir/PlatformData.txt and sets every property but Test.
    // A missing or malformed file, or a Test Set or band that the platform file does not list, is
    // reported by a message box (title "Notification") that names the file and the fault; the
    // result is then false and every property keeps its previous value. Never writes a file.
    bool GetChanInfo(std::string_view appDir, Platform& platform);
};

// AppDir/Tests/Test<number>.txt and AppDir/PlatformData.txt.
std::string TestFilePath(std::string_view appDir, std::string_view number);
std::string PlatformFilePath(std::string_view appDir);

// The values of the "@TestSet" lines of PlatformData.txt up to its first "@End" line, in file
// order, as written (pickers drop "All" and empty ones). A missing file or one without "@End" is
// reported (title "Notification") and gives nullopt.
std::optional<std::vector<std::string>> PlatformTestSets(std::string_view appDir, Platform& platform);

// The system-test script number of a Test Set's section: the value of the second line after
// "@TestSet=" + testSet, less its first six characters ("Script001" gives "001"). A missing file,
// section or line is reported (title "Notification") and gives nullopt.
std::optional<std::string> SystemTestScript(std::string_view appDir, std::string_view testSet, Platform& platform);

// Where the lines of PlatformData.txt name a Test Set's system-test script: the index of the second
// line after the first "@TestSet=" + testSet line (it may lie past the end), or nullopt when there
// is no such line. Shared by the readers above and by script preparation, which report their own
// faults.
std::optional<size_t> SystemTestLineIndex(const std::vector<std::string>& lines, std::string_view testSet);

}  // namespace quillon
