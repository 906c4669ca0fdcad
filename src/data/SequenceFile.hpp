#pragma once
// Sequence files: AppDir/Sequences/Sequence<NNN>.txt, numbers 000 to 299.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class Platform;

struct SequenceFileData
{
    std::string Number;  // three digits, 000..299
    std::string TestSet;
    std::string Descr;               // trimmed when read; written as given
    std::vector<std::string> Tests;  // three-digit test numbers in file order
};

inline constexpr int kSequenceCount = 300;  // Sequence000 to Sequence299

// AppDir/Sequences/Sequence<number>.txt
std::string SequenceFilePath(std::string_view appDir, std::string_view number);

// Parses the lines of a sequence file. On a fault gives nullopt with `error` set. Shows nothing.
std::optional<SequenceFileData> ParseSequenceFile(const std::vector<std::string>& lines, std::string& error);

// Reads AppDir/Sequences/Sequence<number>.txt; a missing or malformed file, or a number outside
// 000..299, is reported by a message box (title "Notification") naming the file, and gives nullopt.
std::optional<SequenceFileData> ReadSequenceFile(std::string_view appDir, std::string_view number, Platform& platform);

// The stored lines: "@General Information", SequenceFile, TestSet, Description, the TestFile
// lines, one empty line, "@End" (the last line).
std::vector<std::string> SequenceFileLines(const SequenceFileData& data);

// Writes the sequence file of `name` ("Sequence" + number text) atomically, creating the Sequences
// folder when missing. A failure is reported by a message box naming the file; gives false.
bool WriteSequence(std::string_view appDir, std::string_view name, const SequenceFileData& data, Platform& platform);

// The test numbers of the editor's test list entries that end with "X" ("Test012  X" gives "012"),
// top to bottom.
std::vector<std::string> SelectedTests(const std::vector<std::string>& testListEntries);

// The lowest sequence number from 000 to 299 with no file. When all 300 are taken, says so in a
// message box and gives nullopt.
std::optional<std::string> NewSequenceNumber(std::string_view appDir, Platform& platform);

// The editor's Save. With fewer than two selected entries shows "There must be at least two tests
// selected to make a sequence." and writes nothing. `editName` empty: create mode (a new number);
// otherwise the sequence of that name is rewritten. Gives the name written, or nullopt.
std::optional<std::string> SaveSequence(std::string_view appDir, Platform& platform,
                                        const std::vector<std::string>& testListEntries, std::string_view descr,
                                        std::string_view testSet, std::string_view editName);

}  // namespace quillon
