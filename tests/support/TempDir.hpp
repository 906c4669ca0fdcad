#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace quillon::testing {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    // Writes a file (folders created) with exactly these bytes.
    void Write(const std::string& rel, const std::string& bytes) const;
    std::string Read(const std::string& rel) const;

private:
    std::string path_;
};

}  // namespace quillon::testing
