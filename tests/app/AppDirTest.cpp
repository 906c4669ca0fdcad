// Choosing AppDir and filling a new one from the factory data.
#include <gtest/gtest.h>

#include "TempDir.hpp"
#include "app/AppDir.hpp"
#include "app/InstanceLock.hpp"
#include "common/Files.hpp"

namespace quillon {
namespace {

using testing::TempDir;

TEST(AppDir, ChoiceFollowsTheEnvironment)
{
    struct Case
    {
        const char* appDir;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data/lab", "/x", "/home/u", "/data/lab"},
        {"", "/x", "/home/u", "/x/quillon"},
        {nullptr, "/x/", "/home/u", "/x/quillon"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/quillon"},
        {nullptr, "", "/home/u", "/home/u/.local/share/quillon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseAppDir(c.appDir, c.xdg, c.home), c.expected);
}

TEST(AppDir, FactoryDataIsFoundBesideOrAboveTheProgramBeforeTheInstalledFolder)
{
    TempDir dir;
    dir.Write("build/share/quillon/InstrInfo.txt", "x");
    dir.Write("usr/share/quillon/InstrInfo.txt", "x");
    EXPECT_EQ(FindFactoryDataFolder(dir / "build/tests/prog", dir / "usr/share/quillon"), dir / "build/share/quillon");
    EXPECT_EQ(FindFactoryDataFolder(dir / "elsewhere/prog", dir / "usr/share/quillon"), dir / "usr/share/quillon");
    EXPECT_EQ(FindFactoryDataFolder(dir / "elsewhere/prog", dir / "usr/share/none"), "");
}

TEST(AppDir, MissingOrEmptyFolderNeedsSeedingAndAnyContentDoesNot)
{
    TempDir dir;
    EXPECT_TRUE(AppDirNeedsSeeding(dir / "new"));
    EXPECT_TRUE(AppDirNeedsSeeding(dir.Path()));
    dir.Write(kLockFileName, "1\n");
    EXPECT_TRUE(AppDirNeedsSeeding(dir.Path()));
    dir.Write("Data/x.txt", "");
    EXPECT_FALSE(AppDirNeedsSeeding(dir.Path()));
}

TEST(AppDir, SeedingCopiesTheFactoryEntriesAndNothingElse)
{
    TempDir factory, target;
    factory.Write("InstrInfo.txt", "@Instruments\r\n");
    factory.Write("PlatformData.txt", "pd");
    factory.Write("license.txt", "licence");
    factory.Write("help/index.html", "<p>help</p>");
    factory.Write("help/img/a.png", std::string("\x89PNG\0", 5));
    factory.Write("testfiles.cng", std::string("\0\0", 2));
    factory.Write("scriptfiles.cng", "s");
    factory.Write("Sequences/Sequence001.txt", "seq");
    factory.Write("benches/default.yaml", "not for AppDir");
    std::string error;
    ASSERT_TRUE(SeedAppDir(target / "AppDir", factory.Path(), error)) << error;
    EXPECT_EQ(target.Read("AppDir/InstrInfo.txt"), "@Instruments\r\n");
    EXPECT_EQ(target.Read("AppDir/license.txt"), "licence");
    EXPECT_EQ(target.Read("AppDir/help/img/a.png"), std::string("\x89PNG\0", 5));
    EXPECT_EQ(target.Read("AppDir/testfiles.cng"), std::string("\0\0", 2));
    EXPECT_EQ(ListFolder(target / "AppDir"),
              (std::vector<std::string>{"InstrInfo.txt", "PlatformData.txt", "license.txt", "scriptfiles.cng",
                                        "testfiles.cng"}));
    EXPECT_EQ(target.Read("AppDir/Sequences/Sequence001.txt"), "seq");
    EXPECT_EQ(ListFolder(target / "AppDir", true), (std::vector<std::string>{"Sequences", "help"}));
}

TEST(AppDir, SeedingIntoAPlaceThatCannotBeAFolderFails)
{
    TempDir factory, target;
    factory.Write("license.txt", "l");
    target.Write("file", "x");
    std::string error;
    EXPECT_FALSE(SeedAppDir(target / "file/AppDir", factory.Path(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quillon
