#pragma once
// A copy of the small application folder under fixtures/data/appdir for one test, and a record of
// every file's bytes so a test can show that reading changed nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "CaseName.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"

namespace quillon::testing {

inline std::string DataFixture(const std::string& rel)
{
    return ReadWholeFile(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/data/" + rel).value_or("<missing fixture>");
}

class FixtureAppDir
{
public:
    FixtureAppDir()
    {
        std::filesystem::copy(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/data/appdir", dir_.Path(),
                              std::filesystem::copy_options::recursive);
    }
    const std::string& Path() const { return dir_.Path(); }
    void Write(const std::string& rel, const std::string& bytes) const { dir_.Write(rel, bytes); }
    std::string Read(const std::string& rel) const { return dir_.Read(rel); }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(dir_ / rel); }
    void Remove(const std::string& rel) const { std::filesystem::remove(dir_ / rel); }

    // Every file below the folder with its bytes (names of temporary files included).
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            if (e.is_regular_file()) {
                const std::string rel = std::filesystem::relative(e.path(), dir_.Path()).string();
                out[rel] = dir_.Read(rel);
            }
        }
        return out;
    }

private:
    TempDir dir_;
};

}  // namespace quillon::testing
