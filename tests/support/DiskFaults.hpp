#pragma once
// Real disk faults for tests: a read-only folder that binds root too, a small file system that a
// test can fill, and a guard for the file layer's probe.
#include <string>

#include "common/Files.hpp"

namespace quillon::testing {

// Makes a folder read-only until destroyed. As root, whom permission bits do not stop, the folder
// is bind-mounted read-only over itself; otherwise its permission bits are taken away.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::string path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Ok() const { return ok_; }
    // Why the folder could not be made read-only, for a skip message.
    const std::string& Why() const { return why_; }
    // The error text a write into the folder gives ("Permission denied" or "Read-only file system").
    std::string WriteError() const;

private:
    std::string path_;
    bool mounted_ = false;
    bool ok_ = false;
    std::string why_;
};

// A tmpfs of `bytes` mounted on an existing empty folder until destroyed; needs root.
class SmallFileSystem
{
public:
    SmallFileSystem(std::string path, size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // Writes a filler file until the file system has no room left; gives its path.
    std::string Fill() const;

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

// Puts a probe on the file layer for one test and takes it away afterwards.
class ProbeGuard
{
public:
    explicit ProbeGuard(FileLayerProbe probe) { SetFileLayerProbe(std::move(probe)); }
    ~ProbeGuard() { SetFileLayerProbe({}); }
    ProbeGuard(const ProbeGuard&) = delete;
    ProbeGuard& operator=(const ProbeGuard&) = delete;
};

}  // namespace quillon::testing
