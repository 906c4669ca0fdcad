// The operator's main road through the real windows on the simulated default bench: task selector,
// run-test picker, run window, Run Analyzer Only; the report is saved and the test logged. Also the
// sequence picker's road and the run window's layout, splitter and Back.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/AppShell.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "data/SequenceFile.hpp"
#include "editors/qt/SelectRunWindow.hpp"
#include "editors/qt/SelectSeqWindow.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "run/qt/RunWindow.hpp"
#include "script/qt/SetupWindow.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

// The tests share one shell and run in the order they are declared. The first leaves its run
// window open for the five after it, up to the splitter test, which goes Back; the sequence test
// then expects the box height that the drag left in AppState. So a test from the middle fails when
// started alone, and a new one must leave the window as it found it.
class RunJourneyTest : public QObject
{
    Q_OBJECT

    // Starts the program on a fresh AppDir seeded from the built factory data.
    void Start()
    {
        // A failed QVERIFY returns from Start() alone, not from its caller, so initTestCase()
        // calls it last.
        QVERIFY(appDir_.isValid());
        state_ = std::make_unique<AppState>();
        // A subfolder that does not exist yet, so startup meets a first run and has to seed it.
        state_->AppDir = appDir_.path().toStdString() + "/quillon";
        platform_ = std::make_unique<QtPlatform>();
        platform_->SetHelpFolder(JoinPath(state_->AppDir, "help"));
        shell_ = std::make_unique<AppShell>(*state_, *platform_);
        shell_->Start(lock_, StartupOptions{QUILLON_BUILT_SHARE_DIR});
        QVERIFY(shell_->TaskSelector() != nullptr);
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // Events run first so that a queued change of window has happened. A null result means no
    // window or another type, which the tests also use to show that a window did not open.
    template <typename Window>
    Window* Opened()
    {
        QApplication::processEvents();
        return qobject_cast<Window*>(shell_->Opened());
    }

    // Sends a mouse event to the run window's background at y pixels, with the left button held
    // or not.
    static void Mouse(QWidget* background, QEvent::Type type, int y, bool leftHeld)
    {
        const QPointF at(20, y);
        // Qt separates the button that caused an event from the buttons held during it. A move has
        // no cause, so a drag is told from a plain move by the held state; a release names the
        // left button but no longer holds it.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, background->mapToGlobal(at), button, leftHeld ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(background, &event);
    }

private slots:
    void initTestCase()
    {
        qputenv("QUILLON_BENCH", QByteArray(QUILLON_BENCH_DIR) + "/default.yaml");
        Start();
    }

    void runASingleAnalyzerTest()
    {
        const std::string testSet = state_->RunContext.TestSetName;
        QVERIFY(!testSet.empty());
        shell_->TaskSelector()->Button(frmTask::cmdRun)->click();

        auto* picker = Opened<frmSelectRunWindow>();
        QVERIFY(picker != nullptr);
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->windowTitle(), QStringLiteral("Select Test"));
        QCOMPARE(picker->lblTestSet()->text(), ToQ(testSet));
        QVERIFY(picker->lstTest()->count() > 0);
        QCOMPARE(picker->lstTest()->currentRow(), 0);
        QVERIFY(!picker->lblBand()->text().isEmpty());
        QVERIFY(picker->lblChannels()->text().startsWith(QLatin1Char(' ')));
        const std::string test = state_->RunContext.TestNumber;
        // The first row is the current test: with TestNumber "001" it would read "Test001".
        QCOMPARE(picker->lstTest()->item(0)->text(), ToQ("Test" + test));
        picker->cmdSelect()->click();

        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        QVERIFY(run->isVisible());
        QCOMPARE(state_->RunMode, std::string("Run"));
        QCOMPARE(run->windowTitle(), ToQ("Run Tests for " + testSet));
        // Equal limits mean the window cannot be resized; the splitter is what shares out its
        // height.
        QCOMPARE(run->minimumSize(), run->maximumSize());
        QCOMPARE(run->txtResult()->geometry(), TwRect(360, 2040, 10935, 4935));
        QVERIFY(run->txtLog()->isVisible());
        QCOMPARE(run->Action("mnuOnOff")->text(), QStringLiteral("&Off"));
        QVERIFY(!run->Action("mnuOnOff")->isEnabled());
        QVERIFY(run->Action("mnuSaveAll")->isChecked());
        QVERIFY(!run->Action("mnuSaveAll")->isEnabled());
        QVERIFY(run->shpSaveAll()->isLit());
        QVERIFY(run->Action("mnuPrint")->isEnabled());
        QCOMPARE(run->Action("mnuSaveCur")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(run->Action("mnuPrintCur")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(run->cmdPause()->text(), QStringLiteral("&Pause"));
        QVERIFY(!run->cmdPause()->isEnabled());
        QVERIFY(run->cmdLoop()->isEnabled());
        QVERIFY(run->shpStopOnFail()->isLit());
        QVERIFY(!run->shpLoop()->isLit());
        QCOMPARE(run->ucStatusLabel1()->label()->text(), QStringLiteral("Select a test from the Tests menu..."));

        // The menus go dark while the run is under way.
        bool menusDarkDuringRun = false;
        // This takes the place of the window's own handler, so it must call Render() itself, and
        // before the menu is looked at, since Render() carries the core's state to the widgets. It
        // holds a reference to a local and is replaced again below.
        run->Core().Changed = [run, &menusDarkDuringRun] {
            run->Render();
            if (run->Core().Run.Running() && !run->Menu("mnuTests")->menuAction()->isEnabled())
                menusDarkDuringRun = true;
        };
        // The cabling instructions come up as they do for the operator, who presses Cont.
        int setups = 0;
        // The setup window is modal and blocks the run in its own event loop; a timer is what can
        // press Cont there.
        QTimer cont;
        connect(&cont, &QTimer::timeout, this, [&setups] {
            if (auto* setup = qobject_cast<SetupWindow*>(QApplication::activeModalWidget())) {
                ++setups;
                setup->cmdCont()->click();
            }
        });
        cont.start(20);
        run->Action("mnuRunAnlTest")->trigger();
        // The run starts once the menu's handling is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        cont.stop();
        QVERIFY(setups > 0);
        // Leaves a handler that no longer refers to the local flag, as the window lives on into
        // the next tests.
        run->Core().Changed = [run] { run->Render(); };
        QVERIFY(menusDarkDuringRun);
        QVERIFY(run->Menu("mnuTests")->menuAction()->isEnabled());
        QCOMPARE(run->ucStatusLabel1()->label()->text(), QStringLiteral("Done with test."));
        QVERIFY(run->lblMeas()->text().toInt() > 0);
        QCOMPARE(run->lblFail()->text(), QStringLiteral("0"));
        QVERIFY(run->txtResult()->toPlainText().contains(QStringLiteral("Summary: ")));
        QVERIFY(run->txtResult()->toPlainText().contains(QStringLiteral(" 0 failures.")));
        // The finished report shows from its header on.
        QApplication::processEvents();
        QCOMPARE(run->txtResult()->verticalScrollBar()->value(), 0);
        // A report longer than the box makes the position 0 above mean something; a short one
        // would be there anyway.
        QVERIFY(run->txtResult()->verticalScrollBar()->maximum() > 0);

        const std::string serial = state_->InstrumentTable[kTestSet].SerialNumber;
        // The first analyzer report of the day in a new AppDir, hence 001 and A; serial "SN1"
        // gives SN1-001A.txt.
        const std::string report =
            JoinPath(state_->AppDir, "Data/" + state_->TodayFolder + "/AnlTest/" + serial + "-001A.txt");
        QVERIFY2(FileExists(report), report.c_str());
        const auto saved = ReadWholeFile(report);
        QVERIFY(saved.has_value());
        // The file holds the result text byte for byte plus one closing line end.
        QCOMPARE(*saved, state_->ResultText + "\r\n");
        const auto log = ReadWholeFile(JoinPath(state_->AppDir, "Data/datalog.txt"));
        QVERIFY(log.has_value());
        // Log fields are joined by "^", so serial "SN1" of set "X" that passed is found as
        // X^SN1^Analyzer^Pass^.
        QVERIFY(log->find(testSet + "^" + serial + "^Analyzer^Pass^") != std::string::npos);
        QVERIFY(run->txtLog()->toPlainText().contains(QStringLiteral("Analyzer")));
    }

    // A run started from the Tests menu starts once the menu has closed. During the pause after the
    // finished test the window shows the busy pointer and takes no input: Print Current Results
    // (Ctrl+P) and Save Current Results (Ctrl+S) pressed then do nothing, neither then nor when the
    // run controls are back.
    void keysDuringThePauseAfterATestDoNothing()
    {
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        const QString pdf = appDir_.filePath(QStringLiteral("pause.pdf"));
        // A print would now leave a file that the test can look for.
        qputenv("QUILLON_PRINT_TO", pdf.toLocal8Bit());
        bool popupDuringRun = false, busyShown = false, pressed = false, printedEarly = false;
        QTimer operatorHands;
        // Runs every 10 ms, also inside the nested loops of the run and its dialogs. It answers
        // the dialogs, watches for things that must not happen while the run is going, and presses
        // the keys once in the pause. The locals it writes to are declared before the timer and so
        // outlive it.
        connect(&operatorHands, &QTimer::timeout, this, [&] {
            if (auto* setup = qobject_cast<SetupWindow*>(QApplication::activeModalWidget()))
                setup->cmdCont()->click();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->defaultButton() != nullptr ? box->defaultButton()->click() : box->buttons().first()->click();
            // An open popup here would mean the run started inside the menu's own handling.
            if (run->Core().Run.Running() && QApplication::activePopupWidget() != nullptr)
                popupDuringRun = true;
            if (QFileInfo::exists(pdf) && run->Core().Run.Running())
                printedEarly = true;
            if (run->Core().Run.PausingAfterTest() && !pressed) {
                pressed = true;
                busyShown = QApplication::overrideCursor() != nullptr &&
                            QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                QTest::keyClick(run->txtResult(), Qt::Key_P, Qt::ControlModifier);
                QTest::keyClick(run->txtResult(), Qt::Key_S, Qt::ControlModifier);
                QTest::mouseClick(run->cmdPause(), Qt::LeftButton);  // taken away: the run does not pause
            }
        });
        operatorHands.start(10);

        QMenu* tests = run->Menu("mnuTests");
        tests->popup(run->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(tests));
        QTest::keyClick(tests, Qt::Key_A);  // Run &Analyzer Only
        // The key has closed the menu and merely queued the run, so the status is still that of
        // the test before. The next call for posted events then carries out the run.
        QVERIFY(!run->Core().Run.Running());
        QCOMPARE(run->ucStatusLabel1()->label()->text(), QStringLiteral("Done with test."));
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        operatorHands.stop();
        qunsetenv("QUILLON_PRINT_TO");

        // Without this, a pause that was never met would let the checks on the keys pass
        // unnoticed.
        QVERIFY(pressed);
        QVERIFY(busyShown);
        QVERIFY(!popupDuringRun);
        QVERIFY(!printedEarly);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(run->ucStatusLabel1()->label()->text(), QStringLiteral("Done with test."));
        QCOMPARE(run->cmdPause()->text(), QStringLiteral("&Pause"));
        // Let whatever the keys could have left behind run; the window then waits for the operator.
        QTest::qWait(200);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY2(!QFileInfo::exists(pdf), "Ctrl+P pressed during the pause printed the report");
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Each lamp frame's lamps and labels stand inside the frame, below its caption, never on its
    // border.
    void lampFramesKeepTheirRowsInsideTheirBorder()
    {
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        const QList<QGroupBox*> frames = run->findChildren<QGroupBox*>();
        // Guards the loop below against passing on an empty list.
        QVERIFY(frames.size() >= 4);
        for (QGroupBox* frame : frames) {
            const QRect inside = frame->contentsRect();
            // Direct children alone, because geometry() is relative to the parent and
            // contentsRect() is in the frame's own coordinates; a grandchild's numbers would not
            // compare.
            for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(inside.contains(child->geometry()),
                         qPrintable(frame->objectName() + QStringLiteral(" ") + child->objectName()));
        }
    }

    // A red reason longer than its room is cut short with "…" before the "Measurements:" caption,
    // so neither runs over the other; the whole reason is the tool tip. A short one shows whole.
    void aLongStatusEndsBeforeTheMeasurementsCaptionWithTheWholeTextAsToolTip()
    {
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        auto* caption = run->findChild<QLabel*>(QStringLiteral("lblMeasCaption"));
        QVERIFY(caption != nullptr);
        RunControl& core = run->Core().Run;
        // The window is shared with later tests, so the caption and status are put back at the
        // end.
        const std::string before = core.ucStatusLabel1.Text();
        const int beforeStatus = core.ucStatusLabel1.status();
        struct Case
        {
            const char* name;
            std::string text;
            bool cut;
        };
        // The short text must fit whole; the other two overflow, one with spaces to break at and
        // one of 120 letters with none.
        const Case cases[] = {
            {"short", "Done with test.", false},
            {"a reason why a test stopped",
             "The Signal Generator failed on \"pow -136 dBm\": it refused the command (-222,\"Data out of range\"). "
             "The test was stopped.",
             true},
            {"one long word", std::string(120, 'W'), true},
        };
        for (const Case& c : cases) {
            core.SetStatusCaption(c.text);
            core.SetStatus(1);
            QApplication::processEvents();
            QLabel* label = run->ucStatusLabel1()->label();
            const QString whole = ToQ(c.text);
            QVERIFY2(run->ucStatusLabel1()->geometry().right() < caption->geometry().left(), c.name);
            // One pixel of slack is allowed for rounding of the text width.
            QVERIFY2(label->sizeHint().width() <= label->width() + 1, c.name);
            QCOMPARE(label->text().endsWith(QStringLiteral("…")), c.cut);
            QCOMPARE(label->toolTip(), c.cut ? whole : QString());
            // The ellipsis is taken off before comparing: "Done wi…" must match the start as "Done
            // wi". So cutting may drop the end and nothing else.
            QVERIFY2(whole.startsWith(c.cut ? label->text().chopped(1) : label->text()), c.name);
            // QUILLON_SHOT_DIR=dir saves the window with the cut reason, and holds it on screen for
            // 3 s so the whole screen can be taken too (import -window root under Xvfb).
            if (c.cut && !qEnvironmentVariableIsEmpty("QUILLON_SHOT_DIR") && c.text.find(' ') != std::string::npos) {
                run->grab().save(qEnvironmentVariable("QUILLON_SHOT_DIR") + QStringLiteral("/run-status.png"));
                QTest::qWait(3000);
            }
        }
        core.SetStatusCaption(before);
        core.SetStatus(beforeStatus);
    }

    // The help opens centred on the screen.
    void helpOpensCentred()
    {
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        run->Action("mnuContents")->trigger();
        QWidget* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Quillon Help"))
                help = w;
        QVERIFY(help != nullptr);
        const QPoint centre = help->frameGeometry().center();
        const QPoint screen = help->screen()->availableGeometry().center();
        // Halves are rounded when a size is odd, so one pixel off in both directions, a sum of 2,
        // still counts as centred.
        QVERIFY2((centre - screen).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("help centred at %1,%2").arg(centre.x()).arg(centre.y())));
        help->close();
    }

    void splitterMovesTheBoxesAndBackReturns()
    {
        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        QWidget* background = run->Background();
        const int logTop = run->txtLog()->geometry().top();
        // The two boxes are 300 twips apart, 20 pixels, so 10 pixels above the log is the middle
        // of the gap between them.
        const int strip = logTop - 10;  // 150 twips above the log box
        Mouse(background, QEvent::MouseMove, strip, false);
        QCOMPARE(background->cursor().shape(), Qt::SizeVerCursor);
        Mouse(background, QEvent::MouseButtonPress, strip, true);
        // Dragging to the top edge stops at the least height of the result box, 900 twips or 60
        // pixels.
        Mouse(background, QEvent::MouseMove, 0, true);
        QCOMPARE(run->txtResult()->height(), Tw(900));
        // The height follows from the distance to the press and not from the last move: 40 pixels
        // up is 600 twips, so 4935 becomes 4335 although the pointer was at 0 in between.
        Mouse(background, QEvent::MouseMove, strip - 40, true);
        QCOMPARE(run->txtResult()->height(), Tw(4935 - 600));
        // Top of the result box, its new height and the gap: 6675 twips, or 445 pixels.
        QCOMPARE(run->txtLog()->geometry().top(), Tw(2040 + 4335 + 300));
        Mouse(background, QEvent::MouseButtonRelease, strip - 40, false);
        Mouse(background, QEvent::MouseMove, 30, false);
        QCOMPARE(background->cursor().shape(), Qt::ArrowCursor);

        run->Action("mnuBack")->trigger();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector() != nullptr);
        QVERIFY(shell_->TaskSelector()->isVisible());
        QVERIFY(shell_->Opened() == nullptr);
        // The height is kept in twips in AppState, where it outlasts the window; the next test
        // reads it back through a new one.
        QCOMPARE(state_->RunWindow.ResultBoxHeight, 4335);
    }

    void runASequenceFromTheSequencePicker()
    {
        shell_->TaskSelector()->Button(frmTask::cmdRunSeq)->click();
        auto* picker = Opened<frmSelectSeqWindow>();
        QVERIFY(picker != nullptr);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Select Test Sequence"));
        QVERIFY(picker->lstSeq()->count() > 0);
        QVERIFY(!picker->lblDescr()->text().isEmpty());
        picker->cmdSelect()->click();

        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        QCOMPARE(state_->RunMode, std::string("Run Seq"));
        QVERIFY(!run->Menu("mnuShowScript")->menuAction()->isEnabled());
        QVERIFY(!run->Menu("mnuCableCal")->menuAction()->isEnabled());
        QVERIFY(!run->Action("mnuRunSysTest")->isEnabled());
        QVERIFY(run->Action("mnuRunAnlTest")->isEnabled());
        QVERIFY(!run->Core().Run.SequenceTests.empty());
        // The dragged splitter stays where it was left.
        QCOMPARE(run->txtResult()->height(), Tw(4335));

        run->Action("mnuBack")->trigger();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // Both run pickers: a double-click on an entry while Select is disabled moves no highlight,
    // leaves the picker open and opens no run window.
    void aDoubleClickWhileSelectIsDisabledKeepsThePicker_data()
    {
        // The button travels as an int, and QFETCH must name the same type as this column.
        QTest::addColumn<int>("button");
        QTest::newRow("run-test picker") << static_cast<int>(frmTask::cmdRun);
        QTest::newRow("sequence picker") << static_cast<int>(frmTask::cmdRunSeq);
    }

    void aDoubleClickWhileSelectIsDisabledKeepsThePicker()
    {
        QFETCH(int, button);
        // A second sequence of the same Test Set, so that the double-click aims at another entry.
        for (int n = 0; n < kSequenceCount; ++n) {
            // Looks for the first sequence file present and copies it as 298, before the picker
            // opens and reads its list. The second data row finds the copy already there, and the
            // check for it comes first because copy_file throws on an existing target.
            const std::string from = SequenceFilePath(state_->AppDir, Num3(n));
            if (FileExists(from)) {
                const std::string to = SequenceFilePath(state_->AppDir, "298");
                QVERIFY(FileExists(to) || std::filesystem::copy_file(from, to));
                break;
            }
        }
        shell_->TaskSelector()->Button(static_cast<frmTask::Button>(button))->click();
        // Cast to plain QWidget, as the two rows open different pickers.
        QWidget* picker = Opened<QWidget>();
        QVERIFY(picker != nullptr);
        QListWidget* list = nullptr;
        if (auto* run = qobject_cast<frmSelectRunWindow*>(picker)) {
            // The core holds the state and Render() carries it to the button, so both steps are
            // needed.
            run->Core().cmdSelect.Enabled = false;
            run->Render();
            list = run->lstTest();
            QVERIFY(!run->cmdSelect()->isEnabled());
        } else if (auto* seq = qobject_cast<frmSelectSeqWindow*>(picker)) {
            seq->Core().cmdSelect.Enabled = false;
            seq->Render();
            list = seq->lstSeq();
            QVERIFY(!seq->cmdSelect()->isEnabled());
        }
        // With a single entry the last row would be the highlighted one and the check below could
        // not fail.
        QVERIFY(list != nullptr && list->count() > 1);
        const int highlighted = list->currentRow();
        QCOMPARE(highlighted, 0);
        emit list->itemDoubleClicked(list->item(list->count() - 1));
        QApplication::processEvents();
        QCOMPARE(list->currentRow(), highlighted);
        QCOMPARE(shell_->Opened(), picker);
        QVERIFY(picker->isVisible());
        QVERIFY(Opened<frmRunWindow>() == nullptr);

        // The type of the picker is not fixed here, so Back is found by its object name and its
        // click slot called by name.
        QMetaObject::invokeMethod(picker->findChild<QPushButton*>(QStringLiteral("cmdBack")), "click");
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    void pickerBackReturnsToTheTaskSelector()
    {
        shell_->TaskSelector()->Button(frmTask::cmdRun)->click();
        auto* picker = Opened<frmSelectRunWindow>();
        QVERIFY(picker != nullptr);
        picker->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->Opened() == nullptr);
        QVERIFY(shell_->TaskSelector() != nullptr);
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

private:
    // Members are destroyed from the last to the first, so the shell goes before the platform, the
    // state and the lock, and the temporary folder is removed last.
    QTemporaryDir appDir_;
    InstanceLock lock_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QtPlatform> platform_;
    std::unique_ptr<AppShell> shell_;
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::RunJourneyTest)
#include "RunJourneyTest.moc"
