// Journeys through the real windows of the application shell, on the offscreen platform and the
// simulated bench: start-up to the task selector, a second copy refused, the About box, the
// windows the task selector leads to.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/InstanceLock.hpp"
#include "app/qt/AboutWindow.hpp"
#include "app/qt/AppShell.hpp"
#include "app/qt/PlaceholderWindow.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/qt/HelpWindow.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "state/Version.hpp"

using namespace quillon;

namespace {

// Runs the application shell through its real windows, one journey per test slot. Before each slot
// a temporary folder, a state, a platform and a shell are built; the slot then starts the shell,
// clicks buttons and compares both the windows and the state behind them. A modal box blocks the
// call that opened it, so a timer-driven answerer has to exist before that call and works from
// inside the box's own event loop. The end of the process arrives as a thrown exit code, which the
// tests that expect an end catch.
struct ProcessEnded
{
    int code;
};

// The real platform, except that the end of the process becomes an exception the test catches.
class TestPlatform : public qt::QtPlatform
{
public:
    // Callers rely on this not returning, so it has to leave by throwing. The exception unwinds
    // through the shell's code to the test, which works only when the shell was called directly:
    // Qt does not support exceptions that pass through its signal or event delivery.
    [[noreturn]] void EndProcess(int code) override
    {
        ended = true;
        throw ProcessEnded{code};
    }
    bool ended = false;
};

// Answers every modal message box as it appears (OK, or Yes to go on) and records its text; runs
// `onDialog` for any other modal window.
class ModalAnswerer : public QObject
{
public:
    // The timer fires only while an event loop runs. A modal box's exec() provides one, so the
    // answers come while the test itself is still waiting inside the call that opened the box.
    explicit ModalAnswerer(std::function<void(QWidget*)> onDialog = {}) : onDialog_(std::move(onDialog))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }
    QStringList messages;
    QStringList titles;

private:
    // Handles at most one window per tick. When a click opens a further box, a later tick finds
    // that one as the new active modal widget.
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        // Message boxes are dealt with here and never reach onDialog_, so a callback need not
        // expect them.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            titles << box->windowTitle();
            QAbstractButton* b = box->button(QMessageBox::Yes);
            // button() gives null when the box lacks that standard button, so the choice falls
            // from Yes to OK to the box's default. A Yes/No box gets Yes, a plain notice gets OK.
            // A box with none of the three stays open and its text is recorded again at each tick.
            if (b == nullptr)
                b = box->button(QMessageBox::Ok);
            if (b == nullptr)
                b = box->defaultButton();
            if (b != nullptr)
                b->click();
            return;
        }
        // Called again every 20 ms for as long as the window stays modal, so the callback has to
        // close the window or tolerate being repeated.
        if (onDialog_)
            onDialog_(modal);
    }
    QTimer timer_;
    std::function<void(QWidget*)> onDialog_;
};

// The shell, noting what the splash window showed at each change of its status.
class SplashWatchingShell : public qt::AppShell
{
public:
    using qt::AppShell::AppShell;
    // The base class renders first, so the labels read afterwards hold the new texts. Each render
    // adds one entry to statuses, even if the text did not change, while revision and title keep
    // the latest value.
    void RenderSplash(const frmSplash& splash) override
    {
        qt::AppShell::RenderSplash(splash);
        statuses << Splash()->lblStatus()->text();
        revision = Splash()->lblRevision()->text();
        title = Splash()->windowTitle();
        // Once false it stays false, so a single render with a hidden splash is enough to fail the
        // test at the end.
        visible = visible && Splash()->isVisible();
    }
    QStringList statuses;
    QString revision;
    QString title;
    bool visible = true;
};

}  // namespace

class AppShellTest : public QObject
{
    Q_OBJECT

private:
    // The shell is given references to the state and the platform, so both have to outlive it. The
    // declaration order ensures that too, as members are destroyed in reverse.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<qt::AppShell> shell_;
    InstanceLock lock_;

    // Can leave with ProcessEnded when start-up ends the process; a test that expects this wraps
    // the call in a try block.
    void StartUp() { shell_->Start(lock_, StartupOptions{QUILLON_BUILT_SHARE_DIR}); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        state_ = std::make_unique<AppState>();
        // Only names the folder. It does not exist yet, so a start-up in it is a first start that
        // has to bring in the factory data.
        state_->AppDir = JoinPath(dir_->path().toStdString(), "AppDir");
        platform_ = std::make_unique<TestPlatform>();
        platform_->SetHelpFolder(JoinPath(state_->AppDir, "help"));
        shell_ = std::make_unique<qt::AppShell>(*state_, *platform_);
    }

    // The shell goes first, while the state and platform it refers to still exist. Windows
    // scheduled with deleteLater would otherwise wait for an event loop, so their deletion is
    // forced before those two are destroyed. The temporary folder goes last, after the lock in it
    // is released.
    void cleanup()
    {
        shell_.reset();
        lock_.Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform_.reset();
        state_.reset();
        dir_.reset();
    }

    void startUpReachesTheTaskSelectorOnTheDefaultBench()
    {
        ModalAnswerer answers;
        StartUp();
        qt::frmTaskWindow* task = shell_->TaskSelector();
        QVERIFY(task != nullptr);
        QVERIFY(task->isVisible());
        QCOMPARE(shell_->Splash(), nullptr);
        QCOMPARE(task->windowTitle(), QStringLiteral("Task Selector for R470 TA/LA (GSM/GPRS/EGPRS)"));
        QVERIFY(task->Button(frmTask::cmdRun)->isEnabled());
        QVERIFY(task->Button(frmTask::cmdRunSeq)->isEnabled());
        QCOMPARE(task->Button(frmTask::cmdRun)->text(), QStringLiteral("&Run a single test"));
        QCOMPARE(task->Button(frmTask::cmdQuit)->toolTip(), QStringLiteral("Quits the program"));
        QCOMPARE(task->lblVersion()->text(), QStringLiteral("Rev: ") + QString::fromStdString(ProgramRevision()));
        QCOMPARE(task->lblBench()->text(), QStringLiteral("Simulated bench: no real instrument is in use."));
        QVERIFY(task->lblBench()->isVisibleTo(task));
        // The answerer would have dismissed a start-up warning unnoticed, so its record is
        // checked: a normal start on this bench asks and reports nothing.
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.messages.join(QStringLiteral(" | "))));
        // The new AppDir got the factory data and the archives were unpacked and removed.
        QVERIFY(FileExists(JoinPath(state_->AppDir, "InstrInfo.txt")));
        QVERIFY(!ListFolder(JoinPath(state_->AppDir, "Tests")).empty());
        QVERIFY(!ListFolder(JoinPath(state_->AppDir, "Scripts")).empty());
        QVERIFY(!FileExists(JoinPath(state_->AppDir, "testfiles.cng")));
        QVERIFY(!state_->TodayFolder.empty());
        // The date serves as a single folder name. A slash in it, as in 12/22/2026, would turn it
        // into three nested folders.
        QVERIFY(state_->TodayFolder.find('/') == std::string::npos);
    }

    void splashShowsTheRevisionAndEachStepWhileStartUpWorks()
    {
        ModalAnswerer answers;
        // A second shell on the fixture's state and platform; the fixture's own shell is never
        // started in this test. Being local, it is destroyed before cleanup takes those two away.
        SplashWatchingShell shell(*state_, *platform_);
        shell.Start(lock_, StartupOptions{QUILLON_BUILT_SHARE_DIR});
        QCOMPARE(shell.statuses,
                 (QStringList{QStringLiteral("Installing files..."), QStringLiteral("Checking instruments...")}));
        QCOMPARE(shell.revision, QStringLiteral("Revision:  ") + QString::fromStdString(ProgramRevision()));
        QCOMPARE(shell.title, QStringLiteral("Starting Quillon..."));
        QVERIFY(shell.visible);
        QCOMPARE(shell.Splash(), nullptr);
        QVERIFY(shell.TaskSelector() != nullptr);
    }

    void secondCopyIsRefused()
    {
        // The lock file lives in the AppDir, which init names but does not create.
        QVERIFY(MakeFolders(state_->AppDir).ok);
        // Plays the copy that is already running. It has to stay in scope until StartUp has been
        // refused.
        InstanceLock first;
        QCOMPARE(first.Acquire(state_->AppDir), InstanceLock::Result::Acquired);
        ModalAnswerer answers;
        bool ended = false;
        try {
            StartUp();
        } catch (const ProcessEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(answers.messages, QStringList{QStringLiteral("This program is already running.")});
        QCOMPARE(answers.titles, QStringList{QStringLiteral("Notification")});
        // It ended before touching anything: no task selector, nothing unpacked.
        QCOMPARE(shell_->TaskSelector(), nullptr);
        QVERIFY(!FileExists(JoinPath(state_->AppDir, "InstrInfo.txt")));
    }

    void aboutBoxShowsItsThreePages()
    {
        ModalAnswerer startAnswers;
        StartUp();
        qt::frmTaskWindow* task = shell_->TaskSelector();
        QVERIFY(task != nullptr);
        QString caption, licence, copyright, gpib;
        bool licenceFirst = false;
        // Runs inside the click on cmdAbout below, which returns only after cmdBack has closed the
        // box; the captured strings are therefore filled by the time they are compared. The first
        // answerer is still polling too, but without a callback it ignores the About box.
        ModalAnswerer about([&](QWidget* modal) {
            auto* box = qobject_cast<qt::frmAboutWindow*>(modal);
            if (box == nullptr)
                return;
            caption = box->windowTitle();
            licenceFirst = box->Option(frmAbout::License)->isChecked();
            licence = box->txtLicense()->toPlainText();
            // All three pages share one text box, so each text has to be read before the next
            // option is clicked.
            box->Option(frmAbout::Copyright)->click();
            copyright = box->txtLicense()->toPlainText();
            box->Option(frmAbout::Gpib)->click();
            gpib = box->txtLicense()->toPlainText();
            box->cmdBack()->click();
        });
        task->Button(frmTask::cmdAbout)->click();
        QCOMPARE(caption, QStringLiteral("About Quillon"));
        QVERIFY(licenceFirst);
        const auto licenceFile = ReadWholeFile(JoinPath(state_->AppDir, "license.txt"));
        QVERIFY(licenceFile.has_value());
        // The box shows the file after one leading line break and with plain line feeds: a file
        // holding "a\r\nb" is expected as "\na\nb".
        QCOMPARE(licence, qt::ToQ("\n" + ReplaceAll(*licenceFile, "\r\n", "\n")));
        QVERIFY(copyright.contains(QStringLiteral("Revision:\t\t") + QString::fromStdString(ProgramRevision())));
        QVERIFY(gpib.startsWith(QStringLiteral("\nDevices on GPIB\n\n\tDevice Number:\t\t1\n")));
        QVERIFY(gpib.contains(QStringLiteral("\tVISA Library Path:\t\t") + qt::ToQ(state_->VisaLibraryInfo.Path)));
        QVERIFY(!state_->VisaLibraryInfo.Path.empty());
        // The About box leaves the task selector loaded.
        QCOMPARE(shell_->TaskSelector(), task);
    }

    // Each window that replaces the task selector unloads it; coming back (every Back shows the task
    // selector) loads it afresh, which scans the bus again.
    void windowsThatReplaceTheTaskSelectorUnloadItAndComingBackLoadsItAfresh()
    {
        ModalAnswerer answers;
        StartUp();
        for (frmTask::Button b : {frmTask::cmdRun, frmTask::cmdEdit, frmTask::cmdRunSeq, frmTask::cmdEditSeq}) {
            qt::frmTaskWindow* before = shell_->TaskSelector();
            QVERIFY(before != nullptr);
            before->Button(b)->click();
            QCOMPARE(shell_->TaskSelector(), nullptr);
            QVERIFY(shell_->Opened() != nullptr);
            QVERIFY(shell_->Opened()->isVisible());
            // Carries out pending deleteLater calls, so an unloaded selector awaiting deletion is
            // gone before a new one is loaded. From here on the pointer `before` must not be used.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            // What the load steps set shows that they ran again.
            state_->AllErrorMessages = true;
            // These values differ from what loading leaves behind: the flag has to turn false
            // again and the device count has to go from 0 back to 3, which would not happen if the
            // old window were merely shown again.
            state_->RunContext.TestSetName.clear();
            state_->GpibDeviceCount = 0;
            shell_->ShowTaskSelector();
            qt::frmTaskWindow* again = shell_->TaskSelector();
            QVERIFY(again != nullptr);
            QVERIFY(again->isVisible());
            QCOMPARE(again->windowTitle(), QStringLiteral("Task Selector for R470 TA/LA (GSM/GPRS/EGPRS)"));
            QVERIFY(!state_->AllErrorMessages);
            QCOMPARE(state_->GpibDeviceCount, size_t{3});
        }
    }

    // A window that is not built yet says so and its Back returns to the task selector.
    void placeholderSaysSoAndGoesBack()
    {
        ModalAnswerer answers;
        StartUp();
        qt::PlaceholderWindow placeholder(QStringLiteral("frmExample"), QStringLiteral("Example"),
                                          [this] { shell_->ShowTaskSelector(); });
        placeholder.show();
        QVERIFY(placeholder.Message()->text().contains(QStringLiteral("not part of this version")));
        placeholder.cmdBack()->click();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    void resultsManagementLeavesTheTaskSelectorLoaded()
    {
        // Yes to choosing a date; the date prompt keeps today's date, which has a results folder.
        ModalAnswerer answers([](QWidget* dialog) {
            // Looks the button up by its object name, so a modal window without a cmdSetPath
            // button is left alone.
            if (auto* setPath = dialog->findChild<QPushButton*>(QStringLiteral("cmdSetPath")))
                setPath->click();
        });
        StartUp();
        // Has to come after StartUp, which sets TodayFolder, and before the click, since the
        // prompt is confirmed with today's date and needs that folder to exist.
        QVERIFY(MakeFolders(JoinPath(JoinPath(state_->AppDir, "Data"), state_->TodayFolder)).ok);
        qt::frmTaskWindow* task = shell_->TaskSelector();
        task->Button(frmTask::cmdManage)->click();
        QCOMPARE(shell_->TaskSelector(), task);
        QVERIFY(shell_->Opened() != nullptr);
        // Showing it again runs no load steps.
        state_->AllErrorMessages = true;
        // Loading would reset the flag to false, as the test of the replacing windows shows. That
        // it is still true below proves the selector was only shown.
        shell_->ShowTaskSelector();
        QCOMPARE(shell_->TaskSelector(), task);
        QVERIFY(state_->AllErrorMessages);
    }

    void helpOpensTheHelpWindow()
    {
        ModalAnswerer answers;
        StartUp();
        shell_->TaskSelector()->Button(frmTask::cmdHelp)->click();
        qt::HelpWindow* help = nullptr;
        // Searches the application's top-level windows and skips hidden ones, so a help window
        // that exists but was not opened does not count.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<qt::HelpWindow*>(w); h != nullptr && h->isVisible())
                help = h;
        QVERIFY(help != nullptr);
        QVERIFY(!help->Browser()->toPlainText().contains(QStringLiteral("is not installed")));
        help->close();
    }

    // The real program: it starts, opens its window and ends cleanly on the smoke-test timer; a second
    // copy on the same AppDir ends on its own while the first runs on.
    void theProgramStartsEndsCleanlyAndRefusesASecondCopy()
    {
        const QString program = QStringLiteral(QUILLON_BUILT_SHARE_DIR "/../../quillon");
        QVERIFY2(QFileInfo::exists(program), qPrintable(program));
        const QString appDir = qt::ToQ(state_->AppDir);
        // Both copies get the same QUILLON_APPDIR, which makes them compete for one lock, and the
        // offscreen platform lets them run without a display. Returns false if the process has not
        // started within five seconds.
        auto start = [&](QProcess& p, int exitAfterMs) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUILLON_APPDIR"), appDir);
            env.insert(QStringLiteral("QUILLON_EXIT_AFTER_MS"), QString::number(exitAfterMs));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.start(program, {});
            return p.waitForStarted(5000);
        };
        QProcess first;
        // The first copy's 6000 ms have to cover the wait for its lock and the whole life of the
        // second, or the check that it is still running fails.
        QVERIFY(start(first, 6000));
        const std::string lockFile = JoinPath(state_->AppDir, kLockFileName);
        // Waits until the lock file has content, which shows that the first copy got that far.
        // Starting the second earlier would leave it open which of them is refused.
        QTRY_VERIFY_WITH_TIMEOUT(FileExists(lockFile) && !ReadWholeFile(lockFile).value_or("").empty(), 5000);
        QProcess second;
        QVERIFY(start(second, 800));
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Has to be checked before waiting for the first copy to finish: it shows that the second
        // ended without disturbing it.
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // The first start seeded the new AppDir and unpacked the archives; the lock is gone with it.
        QVERIFY(!ListFolder(JoinPath(state_->AppDir, "Tests")).empty());
        QVERIFY(!FileExists(lockFile));
    }

    void quitEndsTheProgram()
    {
        ModalAnswerer answers;
        StartUp();
        bool ended = false;
        try {
            // Calls the window's core instead of clicking the push button, so that the exception
            // does not have to cross Qt's signal delivery on its way to the catch below.
            shell_->TaskSelector()->Core().Click(frmTask::cmdQuit);
        } catch (const ProcessEnded& e) {
            // Quitting has to report success: any exit code other than 0 leaves `ended` false and
            // fails the test.
            ended = e.code == 0;
        }
        QVERIFY(ended);
    }
};

QTEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
