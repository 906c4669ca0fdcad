// The operator's road from a run to its results, through the real windows on the simulated default
// bench: Run Analyzer Only, Print Current Results into a PDF (QUILLON_PRINT_TO) that holds the
// report's lines in order; then Manage results for today, the saved file in the analyzer list, its
// viewer, Convert (one measurement per row) and Delete.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "RunOperator.hpp"
#include "ShellStart.hpp"
#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/AppShell.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "editors/qt/SelectRunWindow.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "run/qt/RunWindow.hpp"
#include "script/qt/SetupWindow.hpp"
#include "state/AppState.hpp"
#include "store/qt/ResultsWindows.hpp"

namespace quillon::qt {

// One shell, started once, serves the single test, and the stages of the test stand on one
// another: the run fills ResultText and saves the report, the list must then hold that one file,
// and Delete must empty it again. The count of measurements taken from the run window is held
// against the rows of the converted file.
class PrintPdfRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir appDir_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QtPlatform> platform_;
    // Declared after state_ and platform_, so it would be destroyed before them even without the
    // reset in cleanupTestCase.
    std::unique_ptr<AppShell> shell_;
    InstanceLock lock_;

    // Pending events run first, so a window change that is still queued has taken effect; the
    // result is null when no window is open or it is of another type, so callers check it before
    // use.
    template <typename Window>
    Window* Opened()
    {
        QApplication::processEvents();
        return qobject_cast<Window*>(shell_->Opened());
    }

private slots:
    void initTestCase() { StartShellOnDefaultBench(appDir_, lock_, state_, platform_, shell_); }

    void cleanupTestCase()
    {
        // The shell goes while the lock is still held, and widgets left to deleteLater are
        // destroyed here, while the application object still exists.
        shell_.reset();
        lock_.Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void aRunPrintsItsReportAndItsResultsAreManaged()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        Operator op;
        shell_->TaskSelector()->Button(frmTask::cmdRun)->click();
        auto* picker = Opened<frmSelectRunWindow>();
        QVERIFY(picker != nullptr);
        picker->cmdSelect()->click();
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        run->Action("mnuRunAnlTest")->trigger();
        // The run starts once the menu's handling is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(state_->ResultText.find("Summary: ") != std::string::npos);
        QVERIFY(run->Action("mnuPrintCur")->isEnabled());
        const int measured = run->lblMeas()->text().toInt();
        QVERIFY(measured > 0);

        const QString pdf = appDir_.filePath(QStringLiteral("report.pdf"));
        qputenv("QUILLON_PRINT_TO", pdf.toLocal8Bit());
        run->Action("mnuPrintCur")->trigger();
        qunsetenv("QUILLON_PRINT_TO");
        QVERIFY(QFileInfo::exists(pdf));
        QStringList expected;
        // Runs of spaces shrink to one and blank lines drop out, so column padding does not count:
        // "Gain     1.0   dB" is expected as "Gain 1.0 dB". Comparing whole lists still catches a
        // line lost, added or out of order.
        for (const std::string& line : SplitLines(state_->ResultText))
            if (!TrimSpaces(line).empty())
                expected << ToQ(line).simplified();
        QCOMPARE(PdfLines(pdf), expected);

        // Back at the task selector: Manage results, today, the analyzer list.
        run->Action("mnuBack")->trigger();
        QApplication::processEvents();
        shell_->TaskSelector()->Button(frmTask::cmdManage)->click();
        auto* selector = Opened<frmResultsWindow>();
        QVERIFY(selector != nullptr);
        QCOMPARE(state_->ResultsDateFolder, state_->TodayFolder);
        const std::string serial = state_->InstrumentTable[kTestSet].SerialNumber;
        const QString name = ToQ(serial + "-001A.txt");
        QCOMPARE(selector->lst1()->count(), 1);
        QCOMPARE(selector->lst1()->item(0)->text(), name);

        selector->lst1()->itemClicked(selector->lst1()->item(0));
        frmViewerWindow* viewer = selector->Viewer();
        QVERIFY(viewer != nullptr);
        // The text box separates lines with "\n" alone, and the saved file has one line end more
        // than ResultText.
        QCOMPARE(viewer->txtResult()->toPlainText(), ToQ(ReplaceAll(state_->ResultText, "\r\n", "\n") + "\n"));

        viewer->cmd(3)->click();
        const std::string csvPath = viewer->Core().CsvPath();
        const auto csv = ReadLines(csvPath);
        QVERIFY(csv.has_value());
        // One row per measurement: its name and its reading in their own fields.
        int measurementRows = 0;
        for (const std::string& row : *csv) {
            // Splitting at the quote-comma-quote between fields leaves the opening quote on the
            // first one: "Gain","1","2","3","4","5" gives six fields, the first still starting
            // with its quote. That is why the header is matched with a quote and why an empty name
            // has size 1.
            const QStringList fields = ToQ(row).split(QStringLiteral("\",\""));
            if (fields.size() == 6 && fields[0] != QStringLiteral("\"Measurement Name") && fields[0].size() > 1 &&
                !fields[2].isEmpty())
                ++measurementRows;
        }
        QCOMPARE(measurementRows, measured);

        viewer->cmd(0)->click();
        QApplication::processEvents();
        QCOMPARE(selector->lst1()->item(0)->text(), name + QStringLiteral("*"));
        selector->lst1()->itemClicked(selector->lst1()->item(0));
        viewer = selector->Viewer();
        QVERIFY(viewer != nullptr);
        // Kept as a copy, since the viewer may be gone once Delete has run.
        const std::string reportPath = viewer->Core().FilePath();
        viewer->cmd(2)->click();
        QVERIFY(op.messages.contains(QStringLiteral("Are you sure you want to delete ") + name +
                                     QStringLiteral(" and .csv?")));
        QVERIFY(!FileExists(reportPath));
        QVERIFY(!FileExists(csvPath));
        QCOMPARE(selector->lst1()->count(), 0);
        selector->cmdBack()->click();
        QApplication::processEvents();
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::PrintPdfRunTest)
#include "PrintPdfRunTest.moc"
