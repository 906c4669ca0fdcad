#pragma once
// Reading a whole file into memory, bounded: only a regular file is read (a device such as
// /dev/zero, a pipe or a socket would never end, or block the reader), and never more than a size
// that suits the kind of file. Shared by the program and the simulated bench.
#include <cstddef>
#include <optional>
#include <string>

namespace quillon {

// The largest file of each kind the program reads whole. None of the files the program or its
// factory data writes comes near its bound; a larger file is refused unread rather than filling
// the memory.
inline constexpr size_t kMiB = size_t{1} << 20;
// Instrument list, platform data, tests, sequences, scripts, calibration factors, licence text.
inline constexpr size_t kDataFileLimit = 16 * kMiB;
// A simulated bench's file.
inline constexpr size_t kBenchFileLimit = 4 * kMiB;
// Saved reports and their transcripts and records: for the viewer, printing, conversion, import.
inline constexpr size_t kResultFileLimit = 64 * kMiB;
// The pass/fail log, which grows by a line a test for the life of a bench.
inline constexpr size_t kLogFileLimit = 256 * kMiB;
// The factory data archives and the files copied into a new AppDir.
inline constexpr size_t kArchiveFileLimit = 256 * kMiB;

// The whole of the regular file at `path` (as given, no case-blind resolving), when it holds at
// most `limit` bytes. nullopt with `error` set to a text fit to follow "cannot be read: " when it
// cannot be opened or read, is a folder ("Is a directory"), is no regular file, or is larger.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t limit, std::string& error);

// Why what lies at `path` is no regular file (a device, a pipe, a socket, a folder), as a text fit to
// follow "cannot be opened: "; empty when it is a regular file or when nothing is there.
std::string NotAFileProblem(const std::string& path);

}  // namespace quillon
