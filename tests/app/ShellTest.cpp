// Start-up, the task selector's state and rules, and the orderly end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/Shell.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "state/Version.hpp"
#include "store/ResultsStore.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;
using testing::TempDir;

// Records what the core asked of the window layer.
class RecordingWindows : public Navigator, public SplashWindows
{
public:
    void ShowTaskSelector() override { calls.push_back("ShowTaskSelector"); }
    void UnloadTaskSelector() override { calls.push_back("UnloadTaskSelector"); }
    void OpenRunPicker() override { calls.push_back("OpenRunPicker"); }
    void OpenSequencePicker() override { calls.push_back("OpenSequencePicker"); }
    void OpenEditPicker() override { calls.push_back("OpenEditPicker"); }
    void OpenSequenceEditor() override { calls.push_back("OpenSequenceEditor"); }
    void OpenResultsManager() override { calls.push_back("OpenResultsManager"); }
    void ShowAbout() override { calls.push_back("ShowAbout"); }
    void ShowSplash(const frmSplash& s) override
    {
        calls.push_back("ShowSplash");
        // Keeps a copy, so a test can look at the splash texts after Main has returned.
        splash = s;
    }
    void RenderSplash(const frmSplash& s) override
    {
        // The status text goes into the recorded call, so the list shows which start-up step was
        // reached and in what order.
        calls.push_back("RenderSplash:" + s.lblStatus);
        splash = s;
    }
    void UnloadSplash() override { calls.push_back("UnloadSplash"); }

    // One list for both interfaces, so the order between splash calls and task selector calls can
    // be checked too.
    std::vector<std::string> calls;
    frmSplash splash;
};

// The first and the last character go, whatever they are: "AB" becomes empty, and a reply with a
// trailing line feed loses the line feed and keeps its closing quote. Two dots in a row give two
// underscores, and texts of one character or none give an empty result.
TEST(getRevision, DropsTheQuotesAndMakesDotsUnderscores)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\"A.01.02\"", "A_01_02"},
        {"\"B\"", "B"},
        {"\"A..1\"", "A__1"},
        {"\"\"", ""},
        {"x", ""},
        {"", ""},
        {"AB", ""},
        {"\"A.07.15\"\n", "A_07_15\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(getRevision(in), out) << in;
}

// ---- The orderly end ------------------------------------------------------------------------

const std::string kServiceBench = std::string(QUILLON_BENCH_DIR) + "/service-app.yaml";

// The state that ShutDown finds, and whether the Test Set must then receive the reboot command.
struct ShutDownCase
{
    // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    bool present;
    const char* model;
    int serviceAppMode;
    const char* activeTaPath;
    bool reboots;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShutDownCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ShutDownCase& c, std::ostream* os)
{
    *os << c.label;
}

class ShutDownTest : public ::testing::TestWithParam<ShutDownCase>
{
};

TEST_P(ShutDownTest, RestartsTheTestSetOnlyWhenTheServiceApplicationWasUsed)
{
    const ShutDownCase& c = GetParam();
    ASSERT_TRUE(sim::LoadBench(kServiceBench)) << sim::LastError();
    // Empties the log before ShutDown runs, so what is read back for address 14 afterwards was
    // sent by ShutDown.
    sim::ClearLogs();
    AppState state;
    auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
    ASSERT_TRUE(loaded.library) << loaded.error;
    state.Visa = loaded.library;
    InstrumentSlot& ts = state.InstrumentTable[kTestSet];
    // Address 14 is the one whose log is read below. The timeout starts at 500 so that the later
    // check for 2000 proves that ShutDown changed it.
    ts = {"GPIB0::14::INSTR", c.model, "Test Set", "GB44050123", c.present, 500, {}, {}};
    state.ServiceAppMode = c.serviceAppMode;
    state.ActiveTaPath = c.activeTaPath;
    // Starts on another instrument, so the check below shows that ShutDown itself switched to the
    // Test Set.
    state.CurrentInstrument = kSpectrumAnalyzer;
    FakePlatform platform;
    platform.acceptAllOk = true;
    // ShutDown does not return. With the fake platform the end of the process arrives as an
    // exception, which lets the checks below run.
    EXPECT_THROW(ShutDown(state, platform), ProcessEnded);
    const auto received = sim::Received(14);
    const bool rebootSent = std::find(received.begin(), received.end(), "pl13:inst:reboot") != received.end();
    EXPECT_EQ(rebootSent, c.reboots);
    if (c.present) {
        EXPECT_EQ(state.CurrentInstrument, kTestSet);
        EXPECT_EQ(ts.TimeoutMs, 2000);
    } else {
        // With no Test Set present nothing at all may be sent to its address, not merely no
        // reboot.
        EXPECT_TRUE(received.empty());
    }
    // acceptAllOk would answer a message box without failing the test, so the absence of messages
    // has to be checked separately.
    EXPECT_TRUE(platform.messages.empty());
    // The session used for the reboot must be closed before the process ends.
    EXPECT_EQ(sim::OpenSessions(), 0);
    sim::FollowEnvironment();
}

// The first case meets the four conditions for a reboot: a Test Set is present, its model is an
// R470, the service application mode is on, and the active TA's path is not the one under QLN.
// Each other case changes one of them, so a failure points at the condition that was lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShutDownTest,
    ::testing::Values(ShutDownCase{"service_app_in_use", true, "R470 TA/LA (GSM/GPRS/EGPRS)", 1,
                                   "/ide0/TAS/W2148/A_07_15/RELEASE", true},
                      ShutDownCase{"own_application", true, "R470 TA/LA (GSM/GPRS/EGPRS)", 0,
                                   "/ide0/TAS/W2148/A_07_15/RELEASE", false},
                      ShutDownCase{"service_app_is_the_active_ta", true, "R470 TA/LA (GSM/GPRS/EGPRS)", 1,
                                   "/ide0/TAS/QLN/A_01_00/RELEASE", false},
                      ShutDownCase{"other_test_set", true, "R6100A GCAL", 1, "/ide0/TAS/W2148/A_07_15/RELEASE", false},
                      ShutDownCase{"no_test_set", false, "R470 TA/LA (GSM/GPRS/EGPRS)", 1,
                                   "/ide0/TAS/W2148/A_07_15/RELEASE", false}),
    [](const ::testing::TestParamInfo<ShutDownCase>& p) { return std::string(p.param.label); });

// ---- The task selector ----------------------------------------------------------------------

class TaskSelectorTest : public ::testing::Test
{
protected:
    // Gives the selector an AppDir with the installed InstrInfo.txt. The library variable is set
    // again for each test because it belongs to the whole process and one test points it at a file
    // that does not exist.
    void SetUp() override
    {
        state.AppDir = dir.Path();
        // A comma, so that the later check on state.DecimalSeparator sees a value taken from the
        // platform and not a plain point.
        platform.numbers.decimalSeparator = ',';
        ::setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
        const auto instrInfo = ReadWholeFile(JoinPath(QUILLON_INSTALL_DATA_DIR, "InstrInfo.txt"));
        ASSERT_TRUE(instrInfo.has_value());
        dir.Write("InstrInfo.txt", *instrInfo);
    }
    void TearDown() override { sim::FollowEnvironment(); }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    RecordingWindows windows;
};

// The captions are compared with their ampersands. The buttons are enabled as soon as the selector
// is constructed, before Load has looked at the bus.
TEST_F(TaskSelectorTest, ButtonsCarryTheirCaptionsAndToolTips)
{
    frmTask task(state, platform, windows);
    const std::pair<frmTask::Button, std::pair<const char*, const char*>> expected[] = {
        {frmTask::cmdRun, {"&Run a single test", "Allows you to select a test and run it"}},
        {frmTask::cmdEdit,
         {"&Edit or create a test", "Allows you to edit an existing test or create one from a template"}},
        {frmTask::cmdRunSeq, {"Run a &sequence of tests", "Allows you to select a test sequence and run it"}},
        {frmTask::cmdEditSeq,
         {"Edit or &create a sequence", "Allows you to edit an existing sequence or create one from a template"}},
        {frmTask::cmdManage, {"&Manage results", "Allows you to view, print, or convert the test result files"}},
        {frmTask::cmdHelp, {"&Help", "Gives information about the program"}},
        {frmTask::cmdAbout, {"&About", "Gives license, copyright, and GPIB information"}},
        {frmTask::cmdQuit, {"&Quit", "Quits the program"}},
    };
    for (const auto& [b, texts] : expected) {
        EXPECT_EQ(task.Buttons(b).Caption, texts.first);
        EXPECT_EQ(task.Buttons(b).ToolTip, texts.second);
        EXPECT_TRUE(task.Buttons(b).Enabled);
    }
}

// The order in each list counts: the new window is opened before the selector is unloaded. The
// results manager and the About window leave the selector open.
TEST_F(TaskSelectorTest, EachButtonOpensItsWindowAndThoseThatReplaceTheSelectorUnloadIt)
{
    const std::pair<frmTask::Button, std::vector<std::string>> cases[] = {
        {frmTask::cmdRun, {"OpenRunPicker", "UnloadTaskSelector"}},
        {frmTask::cmdEdit, {"OpenEditPicker", "UnloadTaskSelector"}},
        {frmTask::cmdRunSeq, {"OpenSequencePicker", "UnloadTaskSelector"}},
        {frmTask::cmdEditSeq, {"OpenSequenceEditor", "UnloadTaskSelector"}},
        {frmTask::cmdManage, {"OpenResultsManager"}},
        {frmTask::cmdAbout, {"ShowAbout"}},
        {frmTask::cmdHelp, {}},
    };
    for (const auto& [b, calls] : cases) {
        // Each button gets a new selector and an empty list, so the calls of one click cannot leak
        // into the next case.
        windows.calls.clear();
        frmTask task(state, platform, windows);
        task.Click(b);
        EXPECT_EQ(windows.calls, calls) << task.Buttons(b).Name;
    }
    // Help goes through the platform and not through the windows, which is why its list above is
    // empty. A single element shows that no other button asked for help.
    EXPECT_EQ(platform.helpShown, std::vector<std::string>{""});
}

TEST_F(TaskSelectorTest, DisabledRunButtonsDoNothingAndQuitEndsTheProgram)
{
    frmTask task(state, platform, windows);
    task.DisableRunSingle();
    task.DisableRunSequence();
    // Clicks are sent although the buttons are disabled, because Click has to check Enabled itself
    // and not rely on the window layer to hold them back.
    task.Click(frmTask::cmdRun);
    task.Click(frmTask::cmdRunSeq);
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_FALSE(task.Buttons(frmTask::cmdRun).Enabled);
    EXPECT_FALSE(task.Buttons(frmTask::cmdRunSeq).Enabled);
    EXPECT_TRUE(task.Buttons(frmTask::cmdEdit).Enabled);
    // Quit must end the program even here, where no VISA library was ever loaded into the state.
    EXPECT_THROW(task.Click(frmTask::cmdQuit), ProcessEnded);
}

TEST_F(TaskSelectorTest, WithoutABusTheRunButtonsAreDisabledAndTheCaptionIsPlain)
{
    ::setenv("QUILLON_VISA_LIBRARY", (dir / "no-such-libvisa.so").c_str(), 1);
    // The check of the library and the scan each say that it is missing; identification then finds
    // nothing and asks whether to go on.
    platform.ExpectMessage(MsgAnswer::Ok);
    // Runs before the selector is loaded, as at start-up. The expected message above belongs to
    // this call, and the next two belong to Load.
    CheckVisaLibrary(state, platform);
    ASSERT_TRUE(state.NoBusFlag);
    platform.ExpectMessage(MsgAnswer::Ok);
    platform.ExpectMessage(MsgAnswer::Yes, "Unable to find the Spectrum Analyzer.");
    // Set beforehand so that the check after Load proves that the flag is cleared even when no bus
    // can be used.
    state.AllErrorMessages = true;
    frmTask task(state, platform, windows);
    task.Load();
    // Fails if one of the expected messages was not shown, so a scan that silently skipped its
    // warning would be noticed.
    platform.VerifyAllUsed();
    EXPECT_EQ(task.Caption, "Task Selector");
    EXPECT_FALSE(task.Buttons(frmTask::cmdRun).Enabled);
    EXPECT_FALSE(task.Buttons(frmTask::cmdRunSeq).Enabled);
    for (auto b : {frmTask::cmdEdit, frmTask::cmdEditSeq, frmTask::cmdManage, frmTask::cmdHelp, frmTask::cmdAbout,
                   frmTask::cmdQuit})
        EXPECT_TRUE(task.Buttons(b).Enabled);
    EXPECT_FALSE(state.AllErrorMessages);
    EXPECT_EQ(state.DecimalSeparator, ',');
    EXPECT_EQ(task.lblVersion, "Rev: " + ProgramRevision());
    // The bench label stays empty, since without a library there is no simulated bench to tell of.
    EXPECT_EQ(task.lblBench, "");
}

const std::string kDefaultBench = std::string(QUILLON_BENCH_DIR) + "/default.yaml";

TEST_F(TaskSelectorTest, EveryLoadScansAndIdentifiesAfresh)
{
    ASSERT_TRUE(sim::LoadBench(kDefaultBench)) << sim::LastError();
    ::setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
    // Messages are accepted here, but they are also recorded. The later checks for an empty list
    // are what prove that the scan ran without one.
    platform.acceptAllOk = true;
    CheckVisaLibrary(state, platform);
    ASSERT_FALSE(state.NoBusFlag);

    frmTask first(state, platform, windows);
    state.AllErrorMessages = true;
    first.Load();
    EXPECT_EQ(first.Caption, "Task Selector for R470 TA/LA (GSM/GPRS/EGPRS)");
    // Tells the user that the readings do not come from real instruments.
    EXPECT_EQ(first.lblBench, "Simulated bench: no real instrument is in use.");
    EXPECT_TRUE(first.Buttons(frmTask::cmdRun).Enabled);
    EXPECT_TRUE(first.Buttons(frmTask::cmdRunSeq).Enabled);
    EXPECT_FALSE(state.AllErrorMessages);
    EXPECT_TRUE(platform.messages.empty());

    // Loading the selector again scans the bus and asks the Test Set again.
    sim::ClearLogs();
    // Shares the state with the first selector, which already holds the identified instruments.
    // Load must not take those as still valid, since instruments may have been changed in the
    // meantime.
    frmTask second(state, platform, windows);
    second.Load();
    const auto received = sim::Received(14);
    // Both queries have to be in the log that was just cleared: the identification of the Test Set
    // and the question for its active TA.
    EXPECT_NE(std::find(received.begin(), received.end(), "*idn?"), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), "syst:curr:ta:mod?"), received.end());
    EXPECT_EQ(second.Caption, "Task Selector for R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_TRUE(platform.messages.empty());
}

// The user of the service-application bench: runs the tests in the service application and waits
// for the Test Set to load it.
class ServiceAppUser : public FakePlatform
{
public:
    // Answers by the wording of the question. No to the active TA keeps the service application,
    // and Yes to waiting lets its loading finish. An unknown question fails the test but still
    // returns an answer, so the code under test can run on to its end.
    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons, MsgIcon icon) override
    {
        messages.push_back({text, title, buttons});
        if (buttons == MsgButtons::Ok)
            return MsgAnswer::Ok;
        if (text.find("active TA instead?") != std::string::npos)
            return MsgAnswer::No;
        if (text.find("Keep waiting?") != std::string::npos)
            return MsgAnswer::Yes;
        ADD_FAILURE() << "unexpected question: " << text;
        return MsgAnswer::No;
    }
};

// The way in and the way out together: Load switches the Test Set to the service application and
// sets ServiceAppMode, and Quit reads that mode to decide on the reboot. ShutDownTest sets the
// same state by hand.
TEST(TaskSelectorQuit, RestartsTheTestSetIntoItsOwnApplicationAfterTheServiceApplicationWasUsed)
{
    TempDir dir;
    const auto instrInfo = ReadWholeFile(JoinPath(QUILLON_INSTALL_DATA_DIR, "InstrInfo.txt"));
    ASSERT_TRUE(instrInfo.has_value());
    dir.Write("InstrInfo.txt", *instrInfo);
    ::setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
    ASSERT_TRUE(sim::LoadBench(kServiceBench)) << sim::LastError();
    AppState state;
    state.AppDir = dir.Path();
    ServiceAppUser platform;
    RecordingWindows windows;
    CheckVisaLibrary(state, platform);
    frmTask task(state, platform, windows);
    task.Load();
    EXPECT_EQ(task.Caption, "Task Selector for R470 Service Application");
    // Stops the test here if the mode was not set, because the checks on Quit would then say
    // nothing about the reboot.
    ASSERT_NE(state.ServiceAppMode, 0);
    EXPECT_EQ(sim::DeviceState(14, "application"), "service");
    // Kept as text and only compared for a difference, so the test does not depend on how many
    // reboots came before.
    const std::string rebootsBefore = sim::DeviceState(14, "reboots");

    // Drops the traffic of Load, so a reboot command found below can only come from Quit.
    sim::ClearLogs();
    EXPECT_THROW(task.Click(frmTask::cmdQuit), ProcessEnded);
    const auto received = sim::Received(14);
    EXPECT_NE(std::find(received.begin(), received.end(), "pl13:inst:reboot"), received.end());
    EXPECT_NE(sim::DeviceState(14, "reboots"), rebootsBefore);
    EXPECT_EQ(sim::DeviceState(14, "application"), "ta");
    sim::FollowEnvironment();
}

// ---- Start-up -------------------------------------------------------------------------------

class StartupTest : public ::testing::Test
{
protected:
    // AppDir is named but not created. A test makes it a folder in use by writing into it, and
    // leaves it alone to get a first start. ServiceAppMode and ResultsDateFolder get stale values
    // that Main has to reset.
    void SetUp() override
    {
        ::setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
        state.AppDir = dir / "AppDir";
        state.ServiceAppMode = 1;
        state.ResultsDateFolder = "old";
        ASSERT_TRUE(sim::LoadBench(kDefaultBench)) << sim::LastError();
    }
    // Checks for each start-up test that the expected messages were really shown, so the tests
    // need not repeat it.
    void TearDown() override
    {
        platform.VerifyAllUsed();
        sim::FollowEnvironment();
    }

    // The same object is passed as the navigator and as the splash windows, so both kinds of call
    // land in one list.
    void Run() { Main(state, platform, windows, windows, lock, options); }

    // Builds an archive in memory with the program's own writer, so the tests hold no prepared
    // binary files.
    static std::string Cng(const std::vector<ArchiveMember>& members)
    {
        std::string bytes, error;
        EXPECT_TRUE(WriteArchive(members, bytes, error)) << error;
        return bytes;
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    RecordingWindows windows;
    // A member and not a local of Run, so it is still held after Main returns. A test that starts
    // twice must release it in between.
    InstanceLock lock;
    StartupOptions options;
};

TEST_F(StartupTest, RunsItsStepsInOrderAndUnpacksEachArchiveIntoItsFolder)
{
    // An empty InstrInfo.txt is enough to make AppDir count as in use, so no factory data is
    // looked for.
    dir.Write("AppDir/InstrInfo.txt", "");
    dir.Write("AppDir/testfiles.cng", Cng({{"Test001.txt", "t"}}));
    dir.Write("AppDir/setupfiles.cng", Cng({{"a.bmp", "BM"}}));
    dir.Write("AppDir/scriptfiles.cng", Cng({{"Script001.txt", "s"}}));
    platform.dateOrder = "MDY";
    Run();
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"ShowSplash", "RenderSplash:Installing files...",
                                        "RenderSplash:Checking instruments...", "ShowTaskSelector", "UnloadSplash"}));
    EXPECT_EQ(windows.splash.lblRevision, "Revision:  " + ProgramRevision());
    EXPECT_EQ(windows.splash.Caption, "Starting Quillon...");
    // The fake platform's date in the order MDY is 12/22/2026, and the slashes become underscores
    // because the text names a folder.
    EXPECT_EQ(state.TodayFolder, "12_22_2026");
    EXPECT_EQ(state.ServiceAppMode, 0);
    EXPECT_EQ(state.ResultsDateFolder, "");
    EXPECT_EQ(dir.Read("AppDir/Tests/Test001.txt"), "t");
    EXPECT_EQ(dir.Read("AppDir/Setups/a.bmp"), "BM");
    EXPECT_EQ(dir.Read("AppDir/Scripts/Script001.txt"), "s");
    // The archives are gone once unpacked, which leaves the instrument file and the lock file.
    EXPECT_EQ(ListFolder(state.AppDir), (std::vector<std::string>{"InstrInfo.txt", kLockFileName}));
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(state.NoBusFlag);
}

TEST_F(StartupTest, DamagedArchiveIsReportedAndTheNextOneIsStillUnpacked)
{
    dir.Write("AppDir/InstrInfo.txt", "");
    std::string damaged = Cng({{"Test001.txt", "t"}});
    // Changing the last byte is enough for the member to be reported as corrupt.
    damaged.back() = 'X';
    dir.Write("AppDir/testfiles.cng", damaged);
    dir.Write("AppDir/scriptfiles.cng", Cng({{"Script001.txt", "s"}}));
    platform.ExpectMessage(MsgAnswer::Ok, "The file Test001.txt is corrupt.");
    Run();
    // The damaged archive stays where it is, while the good one is removed after unpacking. Setups
    // is not created, since there was no archive for it.
    EXPECT_TRUE(FileExists(dir / "AppDir/testfiles.cng"));
    EXPECT_FALSE(FileExists(dir / "AppDir/scriptfiles.cng"));
    EXPECT_EQ(dir.Read("AppDir/Scripts/Script001.txt"), "s");
    EXPECT_FALSE(FolderExists(dir / "AppDir/Setups"));
}

TEST_F(StartupTest, ShortDateSlashesBecomeUnderscoresAndOtherSeparatorsStay)
{
    dir.Write("AppDir/InstrInfo.txt", "");
    platform.dateOrder = "DMY";
    platform.dateSeparator = '.';
    Run();
    // Only a slash would split the folder name, so the dots are kept: day, month and year give
    // 22.12.2026.
    EXPECT_EQ(state.TodayFolder, "22.12.2026");
}

TEST_F(StartupTest, SecondCopyIsToldAndEndsBeforeTouchingAnything)
{
    dir.Write("AppDir/testfiles.cng", Cng({{"Test001.txt", "t"}}));
    InstanceLock first;
    // The lock is taken by a second object in the same process, and Main must find it held just as
    // if another copy were running.
    ASSERT_EQ(first.Acquire(state.AppDir), InstanceLock::Result::Acquired);
    platform.ExpectMessage(MsgAnswer::Ok, "This program is already running.");
    EXPECT_THROW(Run(), ProcessEnded);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "This program is already running.");
    EXPECT_EQ(platform.messages[0].title, "Notification");
    // The list ends at the first show: the start stopped before the installing step, so the
    // archive is still there.
    EXPECT_EQ(windows.calls, std::vector<std::string>{"ShowSplash"});
    EXPECT_TRUE(FileExists(dir / "AppDir/testfiles.cng"));
}

// The windows' start ends at a VISA library that is there but cannot be used, after telling its file
// and the reason, before the task selector opens on any other library.
TEST_F(StartupTest, AVisaLibraryThatCannotBeUsedEndsTheStartWithItsReason)
{
    dir.Write("AppDir/InstrInfo.txt", "");
    const std::string broken = std::string(QUILLON_TEST_VISA_DIR) + "/missing-symbol/libvisa.so";
    ::setenv("QUILLON_VISA_LIBRARY", broken.c_str(), 1);
    platform.ExpectMessage(MsgAnswer::Ok, "The VISA library " + broken + " cannot be used: ");
    EXPECT_THROW(Run(), ProcessEnded);
    ASSERT_EQ(platform.messages.size(), 1u);
    // The reason must name the missing symbol, so that the user can tell a library that does not
    // fit from one that is absent.
    EXPECT_NE(platform.messages[0].text.find("undefined symbol: quillon_test_visa_absent_function"), std::string::npos)
        << platform.messages[0].text;
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"ShowSplash", "RenderSplash:Installing files...",
                                                       "RenderSplash:Checking instruments..."}));
    // The state must not be left pointing at a library that failed to load.
    EXPECT_TRUE(state.NoBusFlag);
    EXPECT_FALSE(state.Visa);
}

TEST_F(StartupTest, NewAppDirIsSeededFromTheFactoryDataAndItsArchivesUnpacked)
{
    dir.Write("factory/InstrInfo.txt", "instruments");
    dir.Write("factory/license.txt", "licence");
    dir.Write("factory/testfiles.cng", Cng({{"Test001.txt", "t"}}));
    // Setting this folder is what allows seeding. Main copies from it into an AppDir that has no
    // data yet and then unpacks the copied archives.
    options.FactoryDataFolder = dir / "factory";
    Run();
    EXPECT_EQ(dir.Read("AppDir/InstrInfo.txt"), "instruments");
    EXPECT_EQ(dir.Read("AppDir/Tests/Test001.txt"), "t");
    EXPECT_FALSE(FileExists(dir / "AppDir/testfiles.cng"));
    // The factory copy stays for the next new AppDir.
    EXPECT_TRUE(FileExists(dir / "factory/testfiles.cng"));
}

TEST_F(StartupTest, TemporaryFilesLeftByAKilledCopyAreRemovedAndOtherFilesKept)
{
    dir.Write("AppDir/InstrInfo.txt", "");
    // Two forms count as leftovers: .quillon- followed by six characters, and a dot, the file's
    // name and .tmp followed by six characters. They are looked for in the dated result folders as
    // well.
    const std::vector<std::string> leftovers = {"AppDir/Tests/.quillon-k1ll3d", "AppDir/Tests/.Test500.txt.tmpAb12Cd",
                                                "AppDir/Sequences/.Seq001.txt.tmpQw3rty",
                                                "AppDir/Data/12_22_2026/AnlTest/.quillon-000000"};
    // The name .quillon-notes.txt shares the prefix, but its ending is not six characters long, so
    // it has to survive. A match on the prefix alone would delete a user's file.
    const std::vector<std::string> kept = {"AppDir/Tests/Test500.txt", "AppDir/Tests/.quillon-notes.txt",
                                           "AppDir/Data/12_22_2026/AnlTest/GB44050123-001A.txt"};
    for (const auto& f : leftovers)
        dir.Write(f, "partial");
    for (const auto& f : kept)
        dir.Write(f, "keep");
    Run();
    for (const auto& f : leftovers)
        EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
    for (const auto& f : kept)
        EXPECT_EQ(dir.Read(f), "keep") << f;
}

TEST_F(StartupTest, TemporaryFilesStayWhileAnotherCopyHoldsTheLock)
{
    dir.Write("AppDir/Tests/.quillon-Wr1t3s", "being written by the running copy");
    InstanceLock first;
    ASSERT_EQ(first.Acquire(state.AppDir), InstanceLock::Result::Acquired);
    platform.ExpectMessage(MsgAnswer::Ok, "This program is already running.");
    // The clean-up may run only after the lock is obtained. Done earlier, it would delete a file
    // that the running copy is still writing.
    EXPECT_THROW(Run(), ProcessEnded);
    EXPECT_EQ(dir.Read("AppDir/Tests/.quillon-Wr1t3s"), "being written by the running copy");
}

TEST_F(StartupTest, AFirstStartFlushesTheDiskAFixedNumberOfTimesHoweverManyFiles)
{
    std::vector<size_t> flushes;
    for (const int files : {2, 80}) {
        TempDir run;
        // Each round is a first start of its own, with a new state and a new AppDir, so nothing
        // done in the round with 2 files saves flushes in the round with 80.
        state = AppState{};
        state.AppDir = run / "AppDir";
        std::vector<ArchiveMember> tests, pictures, scripts;
        for (int i = 0; i < files; ++i) {
            tests.push_back({"Test" + std::to_string(i) + ".txt", "t"});
            pictures.push_back({"pic" + std::to_string(i) + ".bmp", "BM"});
            scripts.push_back({"Script" + std::to_string(i) + ".txt", "s"});
            run.Write("factory/Sequences/Seq" + std::to_string(i) + ".txt", "q");
        }
        run.Write("factory/InstrInfo.txt", "");
        run.Write("factory/testfiles.cng", Cng(tests));
        run.Write("factory/setupfiles.cng", Cng(pictures));
        run.Write("factory/scriptfiles.cng", Cng(scripts));
        options.FactoryDataFolder = run / "factory";
        size_t count = 0;
        {
            // Counts flushes only while this block runs. The guard ends before the folders are
            // checked, and the lock taken inside is released with it.
            testing::ProbeGuard probe({{}, [&](FileLayerProbe::Flush, const std::string&) { ++count; }});
            InstanceLock own;
            Main(state, platform, windows, windows, own, options);
        }
        flushes.push_back(count);
        EXPECT_EQ(ListFolder(run / "AppDir/Tests").size(), static_cast<size_t>(files));
        EXPECT_EQ(ListFolder(run / "AppDir/Scripts").size(), static_cast<size_t>(files));
        EXPECT_EQ(ListFolder(run / "AppDir/Sequences").size(), static_cast<size_t>(files));
        EXPECT_FALSE(FileExists(run / "AppDir/testfiles.cng"));
    }
    // Equal counts show that the number does not grow with the files: 80 per kind makes 320 files,
    // so one flush per file would show at once. The upper limit of 12 is needed too, since two
    // equal but large counts would pass the first check.
    EXPECT_EQ(flushes[0], flushes[1]);
    EXPECT_LE(flushes[1], 12u);
}

TEST_F(StartupTest, AnAppDirThatCannotBeMadeIsToldAndTheStartEndsWithoutALock)
{
    dir.Write("blocker", "a file where the folder's parent should be");
    // The parent of this AppDir is a plain file, so creating the folder fails with "Not a
    // directory" whatever rights the user has.
    state.AppDir = dir / "blocker/AppDir";
    platform.ExpectMessage(MsgAnswer::Ok, "could not be created: Not a directory.");
    EXPECT_THROW(Run(), ProcessEnded);
    EXPECT_EQ(windows.calls, std::vector<std::string>{"ShowSplash"});
    EXPECT_FALSE(lock.Held());
}

// A splash window that stays in its first show until the new AppDir's factory data is in place,
// as a slow window system would: the seeding must not wait for the window.
class WindowsThatWaitForTheSeeding : public RecordingWindows
{
public:
    std::filesystem::path awaited;
    bool seededDuringTheShow = false;
    // Holds up the caller until the awaited file appears. Main therefore has to seed alongside
    // this call and not after it. The limit of 20 seconds turns a wrong order into a failed check
    // instead of a test that hangs.
    void ShowSplash(const frmSplash& s) override
    {
        RecordingWindows::ShowSplash(s);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(awaited) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Looks once more after the loop, because the loop can also end by running out of time.
        seededDuringTheShow = std::filesystem::exists(awaited);
    }
};

TEST_F(StartupTest, ANewAppDirIsSeededWhileTheSplashWindowIsFirstShown)
{
    dir.Write("factory/InstrInfo.txt", "instruments");
    dir.Write("factory/testfiles.cng", Cng({{"Test001.txt", "t"}}));
    options.FactoryDataFolder = dir / "factory";
    WindowsThatWaitForTheSeeding slow;
    // Waits for a file that comes out of an archive, so both the copying and the unpacking must be
    // finished while the window is still being shown.
    slow.awaited = dir / "AppDir/Tests/Test001.txt";
    // Calls Main directly because Run always passes the fixture's own windows.
    Main(state, platform, slow, slow, lock, options);
    EXPECT_TRUE(slow.seededDuringTheShow);
    EXPECT_EQ(dir.Read("AppDir/InstrInfo.txt"), "instruments");
    EXPECT_EQ(slow.calls.back(), "UnloadSplash");
    EXPECT_TRUE(lock.Held());
}

TEST_F(StartupTest, AFirstStartWhoseSeedingFailedIsSeededAtTheNextStart)
{
    dir.Write("factory/InstrInfo.txt", "instruments");
    dir.Write("factory/testfiles.cng", Cng({{"Test001.txt", "t"}}));
    options.FactoryDataFolder = dir / "factory";
    store::RecordingStore results;
    options.ResultsStore = &results;
    {
        // The disk is full for the factory data; the results store still makes its file after.
        testing::ProbeGuard full({[](const std::string&, size_t) {
                                      // Reports a full disk for each write that asks the probe,
                                      // with none of its bytes written.
                                      return FileLayerProbe::WriteFault{0, ENOSPC};
                                  },
                                  {}});
        platform.ExpectMessage(MsgAnswer::Ok, "could not be put in place");
        // Run returns normally: failed seeding is told to the user but does not end the start.
        Run();
    }
    // The failed start leaves an AppDir that exists and already holds the results file. The next
    // start must not take either as a sign that the factory data is in place; the missing
    // InstrInfo.txt is what shows that it is not.
    ASSERT_TRUE(FileExists(store::DefaultStorePath(state.AppDir)));
    EXPECT_FALSE(FileExists(dir / "AppDir/InstrInfo.txt"));
    // The store and the lock of the first start have to be let go before the second one. With the
    // lock still held, the second Run would end as a second copy of the program.
    results.reset();
    lock.Release();

    // The next start, with room on the disk.
    Run();
    EXPECT_EQ(dir.Read("AppDir/InstrInfo.txt"), "instruments");
    EXPECT_EQ(dir.Read("AppDir/Tests/Test001.txt"), "t");
    // Seeding an AppDir that already has a results store must leave that store in place.
    EXPECT_TRUE(FileExists(store::DefaultStorePath(state.AppDir)));
}

TEST_F(StartupTest, AppDirInUseIsNotSeededAgain)
{
    dir.Write("AppDir/InstrInfo.txt", "edited by the user");
    dir.Write("factory/InstrInfo.txt", "factory");
    options.FactoryDataFolder = dir / "factory";
    Run();
    // The file differs from the factory's, so copying again would destroy the user's changes.
    EXPECT_EQ(dir.Read("AppDir/InstrInfo.txt"), "edited by the user");
}

TEST_F(StartupTest, NewAppDirWithoutFactoryDataSaysSo)
{
    // No factory folder is set, so there is nothing to copy. The user is told, and the start still
    // goes on until the splash is unloaded.
    platform.ExpectMessage(MsgAnswer::Ok, "was not found");
    Run();
    EXPECT_EQ(windows.calls.back(), "UnloadSplash");
}

}  // namespace
}  // namespace quillon
