// Results management through its real windows on the offscreen platform: the questions and the
// date prompt, the file selector's kinds and list, the viewer's view, print to PDF, convert, back
// and delete.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "common/Files.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "results/DateFolder.hpp"
#include "state/AppState.hpp"
#include "store/qt/ResultsWindows.hpp"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Answers message boxes from a queue (Yes/No/OK) and records them; fills in and confirms the date
// prompt with `date`.
class Answerer : public QObject
{
public:
    // The modal dialogs run their own event loops inside the call that opened them, so a 20 ms
    // timer is what reaches them; an Answerer must exist before that call.
    Answerer()
    {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }
    // Used up from the front, one per message box. With none left the answer is OK, so a Yes/No
    // question needs its entry here or it stays open.
    QList<QMessageBox::StandardButton> answers;
    QStringList messages;
    QStringList dates;

private:
    // Handles at most one dialog per tick. A box is recorded before it is clicked, as "title:
    // text", so the order of messages is the order in which the boxes came up.
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->windowTitle() + QStringLiteral(": ") + box->text();
            const auto answer = answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
            // A box without the chosen button is answered with its OK; one that has neither stays
            // open and is met again, and recorded again, at the next tick.
            QAbstractButton* b = box->button(answer);
            if (b == nullptr)
                b = box->button(QMessageBox::Ok);
            if (b != nullptr)
                b->click();
            return;
        }
        if (auto* prompt = qobject_cast<qt::frmSetResultsPathWindow*>(modal)) {
            // Out of dates: the user closes the prompt by its close box.
            if (dates.isEmpty()) {
                prompt->reject();
                return;
            }
            prompt->txtGetPath()->setText(dates.takeFirst());
            // Queued: a refusal's message box runs its own loop, where this timer is not called again
            // until this call returns.
            QMetaObject::invokeMethod(prompt->cmdSetPath(), &QAbstractButton::click, Qt::QueuedConnection);
        }
    }
    QTimer timer_;
};

}  // namespace

// Each test gets its own copy of the fixture and its own platform from init(), so the tests may
// change and delete files and do not depend on their order. HandOverIn(opened_) ties the window
// that OpenResultsManagement opens to opened_, where Selector() finds it and where Back must leave
// null.
class ResultsJourneyTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    AppState state_;
    std::unique_ptr<qt::QtPlatform> platform_;
    std::unique_ptr<QWidget> opened_;

    // The date folders of the fixture, named as the process locale names them.
    std::string today_, yesterday_;

    // Null when nothing was handed over or the window is of another type.
    qt::frmResultsWindow* Selector() const { return qobject_cast<qt::frmResultsWindow*>(opened_.get()); }
    // With today_ as "12_22_2026", Today("AnlTest") names data/12_22_2026/AnlTest under AppDir.
    std::string Today(const std::string& rel) const { return JoinPath(state_.AppDir, "data/" + today_ + "/" + rel); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // state_ outlives a single test, so it is set back to defaults before the new AppDir goes
        // in.
        state_ = AppState{};
        state_.AppDir = dir_->path().toStdString();
        fs::copy(QUILLON_TEST_DATA_DIR "/fixtures/print/appdir", state_.AppDir, fs::copy_options::recursive);
        platform_ = std::make_unique<qt::QtPlatform>();
        // The saver names date folders after the system's short date; so does the browser.
        today_ = DateFolderName(*platform_, {2026, 12, 22});
        yesterday_ = DateFolderName(*platform_, {2026, 12, 21});
        // The fixture's folders carry fixed names; where the locale orders or separates the date
        // differently, the browser would not find them without this rename.
        fs::rename(JoinPath(state_.AppDir, "data/12_22_2026"), JoinPath(state_.AppDir, "data/" + today_));
        fs::rename(JoinPath(state_.AppDir, "data/12_21_2026"), JoinPath(state_.AppDir, "data/" + yesterday_));
        state_.TodayFolder = today_;
    }

    void cleanup()
    {
        // The window was opened on state_ and platform_, so it goes first, along with widgets
        // waiting for deletion; the folder on disk goes last.
        opened_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform_.reset();
        dir_.reset();
    }

    void theDatePromptLeadsToTheFileSelector()
    {
        Answerer answers;
        answers.answers = {QMessageBox::Yes, QMessageBox::Yes};
        // The first date has no folder and brings the second question; Yes to it brings the prompt
        // back for the second date, which finds today_.
        answers.dates = {QStringLiteral("01/01/2020"), QStringLiteral("12/22/2026")};
        qt::OpenResultsManagement(state_, *platform_, qt::HandOverIn(opened_));
        // Comparing the whole list also shows that no further box came up.
        QCOMPARE(answers.messages,
                 QStringList({QStringLiteral("Question: Would you like to specify a location to view results files"),
                              QStringLiteral("Question: There are no test results for this date.  Would you like to "
                                             "try another date?")}));
        QCOMPARE(state_.ResultsDateFolder, today_);
        qt::frmResultsWindow* selector = Selector();
        QVERIFY(selector != nullptr);
        QVERIFY(selector->isVisible());
        QCOMPARE(selector->windowTitle(), QStringLiteral("File Selector"));
        QVERIFY(!(selector->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(selector->lblDirectory()->text(),
                 QStringLiteral("Directory:\n") + QString::fromStdString(Today("AnlTest")));
        const char* captions[] = {"Analyzer Tests", "Generator Tests", "Cable Calibration", "System Test"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(selector->opt(i)->text(), QString::fromLatin1(captions[i]));
        QVERIFY(selector->opt(0)->isChecked());
        QCOMPARE(selector->lst1()->count(), 2);
        // The star marks a report that already has its .csv.
        QCOMPARE(selector->lst1()->item(1)->text(), QStringLiteral("SN2-002A.txt*"));
        QCOMPARE(selector->cmdBack()->toolTip(), QStringLiteral("Goes back to the Task Selector"));

        // Choosing another kind refills the list at once, from the Generator Tests of the same
        // date.
        selector->opt(1)->click();
        QCOMPARE(selector->lst1()->count(), 1);
        QCOMPARE(selector->lst1()->item(0)->text(), QStringLiteral("SN2-001G.txt"));

        selector->cmdBack()->click();
        // The window closed by Back is destroyed by deferred deletion, which has to run before
        // opened_ is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(opened_ == nullptr);
    }

    // The date as the system writes it finds the folder as well as the prompt's MM/DD/YYYY does; a
    // text that is no date, or would lead out of Data, is refused and the prompt stays open.
    void theSystemsShortDateFindsTheFolderAndOtherTextsAreRefused()
    {
        Answerer answers;
        answers.answers = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok};
        // Tried in this order: a path that climbs out, a date without its year, then the accepted
        // short date. The prompt stays open over both refusals, so one Yes and two OKs are all the
        // answers needed.
        answers.dates = {QStringLiteral("..\\.."), QStringLiteral("12/21"),
                         QString::fromStdString(platform_->ShortDate({2026, 12, 21}))};
        qt::OpenResultsManagement(state_, *platform_, qt::HandOverIn(opened_));
        QCOMPARE(answers.messages.size(), 3);
        QVERIFY2(answers.messages[1].startsWith(QStringLiteral("Notification: \"..\\..\" is not a date: it holds")),
                 qPrintable(answers.messages[1]));
        QVERIFY2(answers.messages[2].startsWith(QStringLiteral("Notification: \"12/21\" is not a date. Enter the "
                                                               "test date as MM/DD/YYYY")),
                 qPrintable(answers.messages[2]));
        QCOMPARE(state_.ResultsDateFolder, yesterday_);
        QVERIFY(Selector() != nullptr);
        Selector()->opt(3)->click();
        QCOMPARE(Selector()->lst1()->count(), 1);
        QCOMPARE(Selector()->lst1()->item(0)->text(), QStringLiteral("001S.txt"));
        // No kind folder was made directly under AppDir on the way.
        QVERIFY(!fs::exists(JoinPath(state_.AppDir, "AnlTest")));
    }

    void declinedDatesOpenNothing()
    {
        Answerer answers;
        answers.answers = {QMessageBox::Yes, QMessageBox::No};
        answers.dates = {QStringLiteral("01/01/2020")};
        qt::OpenResultsManagement(state_, *platform_, qt::HandOverIn(opened_));
        // No to another date ends the call with nothing handed over.
        QVERIFY(opened_ == nullptr);
        QCOMPARE(answers.messages.size(), 2);
    }

    void theViewerShowsPrintsConvertsAndDeletes()
    {
        Answerer answers;
        answers.answers = {QMessageBox::No};
        // A folder left from earlier browsing. No to the first question must set it aside: the
        // file label below shows data/AnlTest/002A.txt, not data/stale/AnlTest/002A.txt.
        state_.ResultsDateFolder = "stale";
        // Browsing the kind folders under Data: put a real report there.
        const std::string report =
            std::string(45, ' ') + "Lower               Upper\r\nMeasurement Name\r\n====\r\n" +
            "Output power                                 -10.5     -9.87     -8.5      dBm\r\n" +
            "\r\nSummary: 1 measurements made, 0 failures.\r\n";
        QVERIFY(WriteFileAtomic(JoinPath(state_.AppDir, "data/AnlTest/002A.txt"), report).ok);
        qt::OpenResultsManagement(state_, *platform_, qt::HandOverIn(opened_));
        qt::frmResultsWindow* selector = Selector();
        QVERIFY(selector != nullptr);
        // One report from the fixture and the one just written, which sorts second.
        QCOMPARE(selector->lst1()->count(), 2);

        QListWidgetItem* item = selector->lst1()->item(1);
        // Emitting the signal stands in for the click; the viewer is there as soon as it returns.
        selector->lst1()->itemClicked(item);
        qt::frmViewerWindow* viewer = selector->Viewer();
        QVERIFY(viewer != nullptr);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Test Results Viewer"));
        // Sizes are in twips, 15 to a pixel: 11790 by 8250 twips is 786 by 550 pixels.
        QCOMPARE(viewer->size(), QSize(qt::Tw(11910 - 120), qt::Tw(8670 - 420)));
        const char* captions[] = {"&Back", "&Print", "&Delete", "&Convert"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(viewer->cmd(i)->text(), QString::fromLatin1(captions[i]));
        QCOMPARE(viewer->cmd(0)->toolTip(), QStringLiteral("Goes back to the File Selector"));
        QCOMPARE(viewer->cmd(1)->toolTip(), QStringLiteral("Prints the test results"));
        QCOMPARE(viewer->cmd(3)->toolTip(), QStringLiteral("Converts the file to the .csv format"));
        QVERIFY(viewer->cmd(3)->isEnabled());
        QVERIFY(!viewer->lblDone()->isVisible());
        QCOMPARE(viewer->lblDone()->text(), QStringLiteral("Done with .csv conversion."));
        QCOMPARE(viewer->txtResult()->font().family(), QStringLiteral("Courier New"));
        QCOMPARE(viewer->txtResult()->font().pointSizeF(), 9.75);
        QVERIFY(viewer->txtResult()->isReadOnly());
        QVERIFY(viewer->txtResult()->toPlainText().contains(QStringLiteral("Summary: 1 measurements made")));
        QCOMPARE(viewer->lblFile()->text(),
                 QStringLiteral("File: ") + QString::fromStdString(JoinPath(state_.AppDir, "data/AnlTest/002A.txt")));

        // Print goes to the PDF named by QUILLON_PRINT_TO.
        const QString pdf = dir_->filePath(QStringLiteral("viewer.pdf"));
        // Set around this one click, so that later prints in the process do not land in the same
        // file.
        qputenv("QUILLON_PRINT_TO", pdf.toLocal8Bit());
        viewer->cmd(1)->click();
        qunsetenv("QUILLON_PRINT_TO");
        QVERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY(!viewer->ucPrinter1()->isLit());

        viewer->cmd(3)->click();
        QVERIFY(FileExists(JoinPath(state_.AppDir, "data/AnlTest/002A.csv")));
        // The new .csv disables Convert; the label is not showing once click() has returned.
        QVERIFY(!viewer->cmd(3)->isEnabled());
        QVERIFY(!viewer->lblDone()->isVisible());

        viewer->cmd(0)->click();
        // After this the old viewer pointer is dangling, which is why it is fetched again below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(selector->Viewer() == nullptr);
        QCOMPARE(selector->lst1()->item(1)->text(), QStringLiteral("002A.txt*"));

        selector->lst1()->itemClicked(selector->lst1()->item(1));
        viewer = selector->Viewer();
        QVERIFY(viewer != nullptr);
        // A viewer opened on a report that already has its .csv starts with Convert disabled.
        QVERIFY(!viewer->cmd(3)->isEnabled());
        // The first No was used up when the selector opened; the delete question needs its own
        // entry.
        answers.answers = {QMessageBox::Yes};
        viewer->cmd(2)->click();
        // The question names both files and leaves out the star of the list entry.
        QCOMPARE(answers.messages.last(),
                 QStringLiteral("Question: Are you sure you want to delete 002A.txt and .csv?"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(selector->Viewer() == nullptr);
        QVERIFY(!FileExists(JoinPath(state_.AppDir, "data/AnlTest/002A.txt")));
        QVERIFY(!FileExists(JoinPath(state_.AppDir, "data/AnlTest/002A.csv")));
        QCOMPARE(selector->lst1()->count(), 1);
    }

    // A transcript belongs to a report by its name: 003A.scpi.log beside 003A.txt.
    void theViewerOpensTheTranscriptOfTheReportItShows()
    {
        Answerer answers;
        answers.answers = {QMessageBox::No};
        const std::string folder = JoinPath(state_.AppDir, "data/AnlTest");
        QVERIFY(WriteFileAtomic(JoinPath(folder, "003A.txt"), "Summary: 0 measurements made, 0 failures.\r\n").ok);
        const std::string transcript = "# Bus transcript of 003A.txt\n         5 ts GPIB0::14::INSTR write \"*cls\"\n";
        QVERIFY(WriteFileAtomic(JoinPath(folder, "003A.scpi.log"), transcript).ok);
        qt::OpenResultsManagement(state_, *platform_, qt::HandOverIn(opened_));
        qt::frmResultsWindow* selector = Selector();
        QVERIFY(selector != nullptr);
        // The transcript is not listed; only the reports are.
        QCOMPARE(selector->lst1()->count(), 2);
        selector->lst1()->itemClicked(selector->lst1()->item(1));
        qt::frmViewerWindow* viewer = selector->Viewer();
        QVERIFY(viewer != nullptr);
        QVERIFY(viewer->cmdTranscript()->isEnabled());
        viewer->cmdTranscript()->click();
        QDialog* window = viewer->transcriptWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Bus Transcript: 003A.txt"));
        auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("txtTranscript"));
        QVERIFY(text != nullptr);
        // Shown as stored, with no reformatting.
        QCOMPARE(text->toPlainText(), QString::fromStdString(transcript));
        window->reject();
        // The window goes away through the event loop, so the check is repeated until it holds or
        // the time limit ends.
        QTRY_VERIFY(viewer->transcriptWindow() == nullptr);
        // The core's flag must follow the closed window too, not just the pointer.
        QVERIFY(!viewer->Core().TranscriptShown);
    }
};

QTEST_MAIN(ResultsJourneyTest)
#include "ResultsJourneyTest.moc"
