/*
 * Gives every test based on EditorTest its own temporary copy of the fixture folder and points
 * state.AppDir at it, so windows may write and delete files while the fixtures stay as they are.
 * Windows are built on the state, platform and navigator held here, and tests read the results
 * from them.
 */
#pragma once
// What the editor tests share: an AppDir seeded with the editor fixtures and a navigator that
// records where the windows lead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CountingNavigator.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "controls/Navigator.hpp"
#include "state/AppState.hpp"

namespace quillon::editortest {

inline constexpr const char* kAlpha = "Alpha (GSM)";
inline const std::string kFixtures = QUILLON_TEST_DATA_DIR "/fixtures/editors";

using testing::CountingNavigator;

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string,
// the same as an empty file.
inline std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        std::filesystem::copy(kFixtures + "/appdir", dir.Path(), std::filesystem::copy_options::recursive);
        state.AppDir = dir.Path();
    }
    // Runs after each test, so an announced message that never came is noticed without a call in
    // the test itself.
    ~EditorTest() override { platform.VerifyAllUsed(); }

    std::string TestPath(const std::string& number) const { return dir / ("Tests/Test" + number + ".txt"); }
    std::string SequencePath(const std::string& number) const { return dir / ("Sequences/Sequence" + number + ".txt"); }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
    std::string Expected(const std::string& name) const { return ReadBytes(kFixtures + "/expected/" + name); }

    testing::TempDir dir;
    AppState state;
    testing::FakePlatform platform;
    CountingNavigator navigator;
};

}  // namespace quillon::editortest
