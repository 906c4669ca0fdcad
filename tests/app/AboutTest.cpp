// The About box pages, the program revision and the error-message switch.
#include <gtest/gtest.h>

#include <cstdio>

#include "TempDir.hpp"
#include "app/About.hpp"
#include "run/RunWindow.hpp"
#include "state/Version.hpp"

namespace quillon {
namespace {

using testing::TempDir;

// The first number is a character code: 67 is C and 65 is A. The other two are padded to two
// digits but not cut, so 3 becomes 03 while 123 stays 123.
TEST(Revision, LetterThenMinorAndRevisionWithAtLeastTwoDigits)
{
    EXPECT_EQ(RevisionLabel({67, 3, 4}), "C.03.04");
    EXPECT_EQ(RevisionLabel({67, 12, 4}), "C.12.04");
    EXPECT_EQ(RevisionLabel({65, 0, 123}), "A.00.123");
    EXPECT_EQ(ProgramRevision(), RevisionLabel(kProgramVersion));
}

// One version for the program and its package: the revision is the package version's letter form
// (major 1 is A), and --version names both.
TEST(Revision, IsThePackageVersionInItsLetterForm)
{
    int major = 0, minor = 0, patch = 0;
    // All three numbers must be read before going on; otherwise the checks below would compare
    // against the zeros set above.
    ASSERT_EQ(std::sscanf(QUILLON_VERSION, "%d.%d.%d", &major, &minor, &patch), 3) << QUILLON_VERSION;
    // Major 3 gives 'A' - 1 + 3, which is 67, the letter C.
    EXPECT_EQ(kProgramVersion.Major, 'A' - 1 + major);
    EXPECT_EQ(kProgramVersion.Minor, minor);
    EXPECT_EQ(kProgramVersion.Revision, patch);
    EXPECT_EQ(PackageVersion(), QUILLON_VERSION);
    EXPECT_EQ(VersionLine(), "Quillon " + PackageVersion() + " (revision " + ProgramRevision() + ")");
}

// The list holds three entries but the count says two, so the blank third one lies beyond the
// devices found. Tests change the count alone to see which of the two the page obeys.
AppState StateWithDevices()
{
    AppState s;
    s.GpibDeviceList = {{7, "GPIB0", true, {}, {}}, {19, "GPIB0", false, {}, {}}, {0, "", false, {}, {}}};
    s.GpibDeviceCount = 2;
    s.VisaLibraryInfo = {"/usr/lib/libvisa.so.7", "Bench Maker", "VISA 7.0", "1.2.3"};
    return s;
}

// Compared byte for byte, tabs and CRLF included. The page puts the version before the product
// name, the reverse of their order in the initializer above.
const char* const kVisaBlock =
    "VISA Library Information\r\n\r\n"
    "\tVISA Library Path:\t\t/usr/lib/libvisa.so.7\r\n"
    "\tVISA Library Manufacturer:\tBench Maker\r\n"
    "\tVISA Library ProductVersion:\t1.2.3\r\n"
    "\tVISA Library Product Name:\tVISA 7.0\r\n";

// The bench's name, and what named it, follow the VISA library's block.
TEST(AboutGpibPage, NamesTheBenchAndWhatNamedIt)
{
    AppState s = StateWithDevices();
    s.Station = "Bench 7";
    s.StationFrom = "QUILLON_STATION";
    const std::string page = GpibPageText(s);
    // One search string spans both blocks, so the test fails if anything comes between them.
    EXPECT_NE(page.find(std::string(kVisaBlock) +
                        "\r\nBench\r\n\r\n\tBench Name:\t\tBench 7\r\n\tNamed By:\t\tQUILLON_STATION\r\n"),
              std::string::npos)
        << page;
}

TEST(AboutGpibPage, ListsTheDevicesTheScanFoundButNotTheSpareEntry)
{
    const AppState s = StateWithDevices();
    // The whole page is compared. Numbering starts at 1 in list order, and as the state has no
    // Station set, no bench section may follow the library block.
    EXPECT_EQ(GpibPageText(s), std::string("\r\nDevices on GPIB\r\n\r\n"
                                           "\tDevice Number:\t\t1\r\n"
                                           "\tDevice Address:\t\t7\r\n"
                                           "\tInterface Port:\t\tGPIB0\r\n"
                                           "\tDevice Used:\t\tYes\r\n\r\n"
                                           "\tDevice Number:\t\t2\r\n"
                                           "\tDevice Address:\t\t19\r\n"
                                           "\tInterface Port:\t\tGPIB0\r\n"
                                           "\tDevice Used:\t\tNo\r\n\r\n") +
                                   kVisaBlock);
}

TEST(AboutGpibPage, NoDevicesGivesTheHeadingThenTheLibraryBlock)
{
    AppState s = StateWithDevices();
    // The list still holds its entries: a count of zero alone must keep them off the page.
    s.GpibDeviceCount = 0;
    EXPECT_EQ(GpibPageText(s), std::string("\r\nDevices on GPIB\r\n\r\n") + kVisaBlock);
}

TEST(AboutGpibPage, CountBeyondTheListShowsOnlyWhatTheListHolds)
{
    AppState s = StateWithDevices();
    // The smaller of count and list size decides: with 10 and 3, the third entry is shown, blank
    // as it is, and no fourth is read past the end.
    s.GpibDeviceCount = 10;
    const std::string t = GpibPageText(s);
    EXPECT_NE(t.find("\tDevice Number:\t\t3\r\n"), std::string::npos);
    EXPECT_EQ(t.find("\tDevice Number:\t\t4\r\n"), std::string::npos);
}

TEST(AboutGpibPage, WithoutAVisaLibraryItSaysNoScanTookPlace)
{
    AppState s = StateWithDevices();
    // The flag must win although the count still says two devices. The library block stays on the
    // page, with nothing after its labels.
    s.NoBusFlag = true;
    s.VisaLibraryInfo = {};
    const std::string t = GpibPageText(s);
    EXPECT_EQ(t.find("Device Number"), std::string::npos);
    EXPECT_NE(t.find("No bus scan could take place"), std::string::npos);
    EXPECT_NE(t.find("\tVISA Library Path:\t\t\r\n"), std::string::npos);
}

TEST(AboutBox, OpensOnTheLicencePageAndBuildsEachPageAfresh)
{
    TempDir dir;
    dir.Write("license.txt", "Licence line 1\r\nLine 2\r\n");
    AppState s = StateWithDevices();
    s.AppDir = dir.Path();
    frmAbout about(s);
    about.Load();
    EXPECT_EQ(about.Caption, "About Quillon");
    EXPECT_EQ(about.Selected, frmAbout::License);
    // The page puts a line break before the file's text and leaves the rest unchanged.
    EXPECT_EQ(about.txtLicense, "\r\nLicence line 1\r\nLine 2\r\n");

    about.Select(frmAbout::Gpib);
    EXPECT_NE(about.txtLicense.find("Device Address:\t\t19"), std::string::npos);
    // A scan in between (say the task selector was loaded again) shows on the next choice.
    s.GpibDeviceList[1].Address = 22;
    // Leaving the page and coming back makes Gpib a new choice. The new address can show only if
    // the page text is built from the state again rather than kept.
    about.Select(frmAbout::Copyright);
    about.Select(frmAbout::Gpib);
    EXPECT_NE(about.txtLicense.find("Device Address:\t\t22"), std::string::npos);

    // The licence file, too, must be read again on each choice, not just at Load.
    dir.Write("license.txt", "New licence");
    about.Select(frmAbout::License);
    EXPECT_EQ(about.txtLicense, "\r\nNew licence");
}

TEST(AboutBox, CopyrightPageNamesCompanyProductRevisionAndNotice)
{
    // The expected text uses the program's own constants, so this pins the labels, their order and
    // the tabs, not the wording of the values.
    EXPECT_EQ(CopyrightPageText(), std::string("\r\nCompany:\t\t") + kCompanyName + "\r\nApplication:\t" +
                                       kProductName + "\r\nRevision:\t\t" + ProgramRevision() +
                                       "\r\nCopyright Notice:\t" + kCopyrightNotice);
}

TEST(AboutBox, MissingLicenceFileIsSaidPlainly)
{
    TempDir dir;
    AppState s;
    s.AppDir = dir.Path();
    const std::string t = LicensePageText(s);
    // rfind from position 0 can match only at the very start, which makes this a starts-with test.
    // The file name is looked for separately because the temporary folder's path varies.
    EXPECT_EQ(t.rfind("\r\nThe licence text could not be shown: the file ", 0), 0u);
    EXPECT_NE(t.find("license.txt"), std::string::npos);
}

TEST(ErrorMessageSwitch, EachClickInvertsTheFlagAndTheCaption)
{
    // A new state has the switch off, so the first click turns it on; the caption for off is the
    // empty string.
    AppState s;
    EXPECT_EQ(ToggleAllErrorMessages(s), "All error messages enabled");
    EXPECT_TRUE(s.AllErrorMessages);
    EXPECT_EQ(ToggleAllErrorMessages(s), "");
    EXPECT_FALSE(s.AllErrorMessages);
    EXPECT_STREQ(kErrMsgToolTip, "Click here to enable all error messages.");
}

}  // namespace
}  // namespace quillon
