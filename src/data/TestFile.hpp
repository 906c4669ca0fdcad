#pragma once
// Test definition files: AppDir/Tests/Test<NNN>.txt. Reading, writing byte for byte in the stored
// format, the editor's Save, and the numbering of new user tests.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class Platform;

// One five-line record of a test file ("@Index=", "Offset=", "Channel=", "CalFactor=", empty).
struct TestRecord
{
    int Offset = 0;               // 0: generator path (FreqSG), 1: analyzer path (FreqSA)
    std::string Channel;          // decimal, 0..32767
    std::string CalFactor = "0";  // dB with "."; "0" means no custom factor measured
};

// The whole content of a test file. Values are held as read (trimmed of spaces).
struct TestFileData
{
    std::string Number;    // three digits; written on the TestFile line
    std::string Script;    // three characters, from "ScriptFile=Script<Script>.txt"
    std::string SeqSetup;  // three characters, from "SeqSetupFile=Script<SeqSetup>.txt"
    std::string TestSet;
    std::string Band;
    std::string Descr;
    // Records 1..2N in file order: N with Offset 0, then the same N channels with Offset 1.
    std::vector<TestRecord> Records;

    // The channels of the Offset 0 records, in file order (no empty slot 0).
    std::vector<std::string> Channels() const;
};

// Lowest and highest numbers of user tests.
inline constexpr int kFirstUserTest = 500;
inline constexpr int kLastUserTest = 999;
// Most channels a test can have: the run numbers a test's channels with 16-bit indices.
inline constexpr size_t kMaxTestChannels = 32767;
// Longest description the editor writes.
inline constexpr size_t kMaxTestDescription = 150;

// Parses the lines of a test file (as SplitLines gives them). On a fault gives nullopt and sets
// `error` to a short account of what is wrong ("it has no line \"@End\""). Shows nothing.
std::optional<TestFileData> ParseTestFile(const std::vector<std::string>& lines, std::string& error);

// Reads AppDir/Tests/Test<number>.txt. A missing, unreadable or malformed file, or a number that is
// not three digits, is reported by a message box (title "Notification") naming the file and the
// fault, and gives nullopt. Never writes.
std::optional<TestFileData> ReadTestFile(std::string_view appDir, std::string_view number, Platform& platform);

// The lines of the file for `data`, exactly as stored (CR LF is added per line by the writer; the
// last line is the empty one after "@End").
std::vector<std::string> TestFileLines(const TestFileData& data);

// Writes AppDir/Tests/Test<data.Number>.txt atomically (temporary file and rename), creating the
// Tests folder when missing. A failure is reported by a message box naming the file; gives false.
bool WriteTestFile(std::string_view appDir, const TestFileData& data, Platform& platform);

// A test as the editor saves it: TestFile <number>, ScriptFile and SeqSetupFile both naming
// `script`, the first 150 characters of `descr`, records Offset 0 then Offset 1 for `channels` in
// the order given, every CalFactor "0".
TestFileData MakeTestFile(std::string_view number, std::string_view script, std::string_view testSet,
                          std::string_view band, std::string_view descr, const std::vector<std::string>& channels);

// The editor's Save: with no channels shows "You need to enter at least one channel." and writes
// nothing; otherwise writes the file of MakeTestFile atomically and shows the created or the saved
// message (`created`: the first save after Create). Gives true when the file was written.
bool SaveTest(std::string_view appDir, Platform& platform, std::string_view number, std::string_view script,
              std::string_view testSet, std::string_view band, std::string_view descr,
              const std::vector<std::string>& channels, bool created);

// The lowest number from 500 to 999 with no test file, as three digits. When every number is taken,
// says so in a message box and gives nullopt.
std::optional<std::string> NewTestNumber(std::string_view appDir, Platform& platform);

}  // namespace quillon
