// The editors' road through the real windows on the simulated default bench: the edit picker opens
// the test editor on a factory template, a channel is typed and added, Create saves Test500, Back
// loads the task selector again, and the run-test picker offers the new test. Then a sequence is
// made from it in the sequence editor, which keeps the test from being deleted; the sequence runs
// to the end, and once it is deleted the test can go too.
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/AppShell.hpp"
#include "common/Files.hpp"
#include "editors/qt/SelectEditWindow.hpp"
#include "editors/qt/SelectRunParts.hpp"
#include "editors/qt/SelectRunWindow.hpp"
#include "editors/qt/SelectSeqWindow.hpp"
#include "editors/qt/SequenceEditorWindow.hpp"
#include "editors/qt/TestEditorWindow.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "run/qt/RunWindow.hpp"
#include "script/qt/SetupWindow.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

// Answers every modal message box as it appears (Yes, else OK) and records its text; goes on from
// every cabling picture.
class MessageAnswerer : public QObject
{
public:
    // The timer is served by the event loop, including the nested one a modal box runs, so a
    // click() that opens a box can still come back. An answerer works only while it lives: it is
    // made just before the step that needs it and must exist before the click.
    MessageAnswerer()
    {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }
    QStringList messages;
    QStringList setups;

private:
    // Deals with at most one window per tick, the active modal one; a box that follows another is
    // met on a later tick.
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The cabling pictures of a run: the cables are in place, go on.
        if (auto* setup = qobject_cast<SetupWindow*>(modal)) {
            // The title is taken before the click, as the click may close the window.
            setups << setup->windowTitle();
            setup->cmdCont()->click();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return;
        messages << box->text();
        // button() gives null when the box lacks that standard button. Yes comes first, so a
        // question is confirmed; a box with neither Yes nor OK is recorded on each tick and stays
        // open.
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (b == nullptr)
            b = box->button(QMessageBox::Ok);
        if (b != nullptr)
            b->click();
    }
    QTimer timer_;
};

class EditorJourneyTest : public QObject
{
    Q_OBJECT

    template <typename Window>
    Window* Opened()
    {
        // Pending events are handled first, so a window change that was only queued by a click has
        // taken place. The cast yields null when no window or one of another type is open, which
        // is why callers check the result.
        QApplication::processEvents();
        return qobject_cast<Window*>(shell_->Opened());
    }

    // Compares the whole text and returns the first match, or -1. A test marked as selected in the
    // sequence editor reads "Test500  X" and is no longer found as "Test500".
    static int RowOf(QListWidget* list, const QString& text)
    {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == text)
                return i;
        }
        return -1;
    }

    // Copies the texts, so a list can be compared with what it held before a change.
    static QStringList Entries(QListWidget* list)
    {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->item(i)->text();
        return entries;
    }

private slots:
    // Qt Test runs this once before the test slots, then the slots in the order they are declared.
    // They share one shell and one application folder: Test500 and the sequence made by earlier
    // slots are what the later ones run and delete, so the slots can be neither reordered nor run
    // singly.
    void initTestCase()
    {
        QVERIFY(appDir_.isValid());
        // Set before the program's objects are made, so whatever reads the environment while they
        // are built or started finds the default bench and the temporary folder.
        qputenv("QUILLON_BENCH", QByteArray(QUILLON_BENCH_DIR) + "/default.yaml");
        qputenv("QUILLON_APPDIR", appDir_.path().toUtf8());
        state_ = std::make_unique<AppState>();
        state_->AppDir = appDir_.path().toStdString();
        platform_ = std::make_unique<QtPlatform>();
        shell_ = std::make_unique<AppShell>(*state_, *platform_);
        // Lives through Start, so a message box at startup is answered instead of holding up the
        // test.
        MessageAnswerer answers;
        shell_->Start(lock_, StartupOptions{QUILLON_BUILT_SHARE_DIR});
        QVERIFY(shell_->TaskSelector() != nullptr);
        // Later slots look up this name in the test set lists, so an empty one would make them
        // fail far from the cause.
        QVERIFY(!state_->RunContext.TestSetName.empty());
    }

    // Follows the whole edit on screen and then in the files: the template must stay as it was,
    // and Test500.must hold both the added channel and the changed description.
    void createATestFromATemplate()
    {
        const QString testSet = ToQ(state_->RunContext.TestSetName);
        shell_->TaskSelector()->Button(frmTask::cmdEdit)->click();
        auto* picker = Opened<frmSelectEditWindow>();
        QVERIFY(picker != nullptr);
        QVERIFY(picker->isVisible());
        // The task selector is gone while another window is open; it exists again only after Back,
        // as the end of this slot checks.
        QCOMPARE(shell_->TaskSelector(), nullptr);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Select Test"));
        QVERIFY(!Entries(picker->lstTestSet()).contains(QStringLiteral("All")));
        const int setRow = RowOf(picker->lstTestSet(), testSet);
        QVERIFY(setRow >= 0);
        picker->lstTestSet()->setCurrentRow(setRow);
        // Choosing the set fills the test list and makes its first test current, so no test has to
        // be clicked.
        QVERIFY(picker->lstTest()->count() > 0);
        QCOMPARE(picker->lstTest()->currentRow(), 0);
        QVERIFY(!picker->cmdDelete()->isEnabled());  // factory tests are never deleted
        QVERIFY(picker->cmdSelect()->isEnabled());
        QCOMPARE(picker->lblInfo()->text(),
                 QStringLiteral("This test cannot be edited but can be used as a template for creating a new test."));
        // Number and bytes are taken before the editor opens, to compare the template with them
        // after Create.
        const std::string templateNumber = state_->RunContext.TestNumber;
        const auto templateBytes = ReadWholeFile(TestFilePath(state_->AppDir, templateNumber));
        picker->cmdSelect()->click();

        auto* editor = Opened<frmEditWindow>();
        QVERIFY(editor != nullptr);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->windowTitle(), QStringLiteral("Edit or Create a Test"));
        QCOMPARE(editor->lblTest()->text(), ToQ("Test" + templateNumber));
        QCOMPARE(editor->lblTestSet()->text(), testSet);
        // A template can be the source of a new test but not be saved over, so only Create is
        // enabled. Add waits for a channel to be typed.
        QVERIFY(!editor->cmdSave()->isEnabled());
        QVERIFY(editor->cmdCreate()->isEnabled());
        QVERIFY(!editor->cmdAdd()->isEnabled());
        QVERIFY(!editor->lblChans()->text().isEmpty());

        // The lowest channel of the first range that the test does not hold yet.
        const clsChanData& chan = state_->ChanData;
        // Counts up until the number is not in the list. With a lowest channel of 1 and a list of
        // 1, 2 and 5, the loop passes 1 and 2 and stops at 3.
        long long channel = std::stoll(chan.MinChan[1]);
        const QStringList before = Entries(editor->lstChan());
        while (before.contains(QString::number(channel)))
            ++channel;
        // Types more than digits on purpose: for channel 3 the keys are "x-3." and the box must
        // keep just "3", dropping the letter, the minus sign and the full stop.
        QTest::keyClicks(editor->txtChan(), QStringLiteral("x-") + QString::number(channel) + QStringLiteral("."));
        QCOMPARE(editor->txtChan()->text(), QString::number(channel));
        QVERIFY(editor->cmdAdd()->isEnabled());
        editor->cmdAdd()->click();
        QCOMPARE(editor->txtChan()->text(), QString());
        QVERIFY(!editor->cmdAdd()->isEnabled());
        // A widget can have the focus only in the active window. Where the desktop does not
        // activate the editor, the focus cannot be judged and the check passes.
        QVERIFY(editor->txtChan()->hasFocus() || !editor->isActiveWindow());
        const QStringList after = Entries(editor->lstChan());
        QCOMPARE(after.size(), before.size() + 1);
        // The strict comparison asks for rising order and rules out duplicates at once. It
        // compares numbers, since as text "10" would come before "9".
        for (int i = 1; i < after.size(); ++i)
            QVERIFY(after[i - 1].toLongLong() < after[i].toLongLong());

        // The cursor goes to the end so the typed words are appended; the later checks look for
        // them at the end of the description.
        editor->txtDescr()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->txtDescr(), QStringLiteral(" (journey)"));
        // Return must add nothing: the text still ends in " (journey)" and not in a line break, so
        // the description stays on one line of the test file.
        QTest::keyClick(editor->txtDescr(), Qt::Key_Return);
        QVERIFY(editor->txtDescr()->toPlainText().endsWith(QStringLiteral(" (journey)")));

        // The message is checked right after click() returns, so the box has to be opened and
        // answered within that click.
        MessageAnswerer answers;
        editor->cmdCreate()->click();
        QVERIFY(!answers.messages.isEmpty());
        QVERIFY(answers.messages.last().startsWith(QStringLiteral("The test has been created as Test500.")));
        // The editor now holds the new test instead of the template, which is why Save becomes
        // available.
        QCOMPARE(editor->lblTest()->text(), QStringLiteral("Test500"));
        QVERIFY(editor->cmdSave()->isEnabled());
        QCOMPARE(ReadWholeFile(TestFilePath(state_->AppDir, templateNumber)), templateBytes);
        const auto created = ReadWholeFile(TestFilePath(state_->AppDir, "500"));
        QVERIFY(created.has_value());
        // The line end belongs to the search: without it, "Channel=3" would also be found in
        // "Channel=30".
        QVERIFY(created->find("Channel=" + std::to_string(channel) + "\r\n") != std::string::npos);
        QVERIFY(created->find(" (journey)\r\n") != std::string::npos);

        editor->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->Opened() == nullptr);
        QVERIFY(shell_->TaskSelector() != nullptr);
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // Finds the test by its name and its description by the words typed in the editor, so the
    // label must come from the new test and not from the template. Back leaves the picker without
    // choosing a test, and the next slot starts from the task selector again.
    void theNewTestIsOfferedForRunning()
    {
        shell_->TaskSelector()->Button(frmTask::cmdRun)->click();
        auto* picker = Opened<frmSelectRunWindow>();
        QVERIFY(picker != nullptr);
        const int row = RowOf(picker->lstTest(), QStringLiteral("Test500"));
        QVERIFY(row >= 0);
        picker->lstTest()->setCurrentRow(row);
        QVERIFY(picker->lblDescr()->text().endsWith(QStringLiteral(" (journey)")));
        picker->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // The run picker's Channels label shows a list that fits as it is, with no tool tip; a list too
    // long for the label ends in "…" after the last entry that fits, with the whole list as its tool
    // tip, and what it shows stays inside the label.
    void aLongChannelListIsCutWithAnEllipsisAndTheWholeListAsToolTip()
    {
        shell_->TaskSelector()->Button(frmTask::cmdRun)->click();
        auto* picker = Opened<frmSelectRunWindow>();
        QVERIFY(picker != nullptr);
        QLabel* label = picker->lblChannels();
        QStringList many;
        for (int channel = 1; channel <= 124; ++channel)
            many << QString::number(channel);
        // The name is shown when a check fails, to tell which case it was. The last case has no
        // separator at all, so there is no place between entries to cut.
        const struct
        {
            const char* name;
            QString list;
            bool cut;
        } cases[] = {
            {"short list", QStringLiteral("1, 62, 124"), false},
            {"empty", QString(), false},
            {"124 channels", many.join(QStringLiteral(", ")), true},
            {"one entry longer than the label", QString(400, QLatin1Char('9')), true},
        };
        for (const auto& c : cases) {
            // Called directly with made-up lists, so no test with 124 channels has to exist.
            ShowListInLabel(label, c.list);
            const QString shown = label->text();
            // Measures the shown text wrapped at the label's width. The height of 1 << 20 pixels
            // is in effect no limit, so the result is the height really needed. The width is
            // checked too, because a long word without a break is not wrapped and can stick out at
            // the side.
            const QRect needed =
                label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, shown);
            QVERIFY2(needed.height() <= label->height() && needed.width() <= label->width(), c.name);
            if (c.cut) {
                QVERIFY2(shown.endsWith(QStringLiteral("…")), c.name);
                QCOMPARE(label->toolTip(), c.list);
                // Without its last character, the "…", the shown text must be the beginning of the
                // list: "1, 2, 3…" gives "1, 2, 3". A lone "…" passes too, as every text starts
                // with the empty one.
                QVERIFY2(c.list.startsWith(shown.chopped(1)), c.name);
            } else {
                QCOMPARE(shown, c.list);
                QVERIFY2(label->toolTip().isEmpty(), c.name);
            }
        }
        // The list of a real test is shown whole after that.
        picker->lstTest()->setCurrentRow(picker->lstTest()->currentRow() == 0 ? 1 : 0);
        QApplication::processEvents();
        QVERIFY(!label->text().endsWith(QStringLiteral("…")));
        // Saves a picture of the picker with a cut list for looking at; without the variable
        // nothing is written, and no check depends on it.
        if (!qEnvironmentVariableIsEmpty("QUILLON_SHOT_DIR")) {
            ShowListInLabel(label, many.join(QStringLiteral(", ")));
            picker->grab().save(qEnvironmentVariable("QUILLON_SHOT_DIR") + QStringLiteral("/run-picker.png"));
        }
        picker->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // Selects two tests, one by the button and one by a double click, and saves them as a
    // sequence. Then it tries to delete Test500 in the edit picker, which must refuse and keep the
    // file.
    void aSequenceWithTheNewTestKeepsItFromDeletion()
    {
        const QString testSet = ToQ(state_->RunContext.TestSetName);
        shell_->TaskSelector()->Button(frmTask::cmdEditSeq)->click();
        auto* editor = Opened<frmEditSeqWindow>();
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Edit or Create a Sequence"));
        editor->lstTestSet()->setCurrentRow(RowOf(editor->lstTestSet(), testSet));
        QCOMPARE(editor->lstSeq()->item(0)->text(), QStringLiteral("Template"));
        // The lamps tell what Save will do: with Template current a new sequence is created, and
        // after the save the editor is editing that sequence.
        QVERIFY(editor->shpCreate()->isLit());
        QVERIFY(!editor->shpEdit()->isLit());
        // Rows count from 0, so the count before the save is the row of the new sequence after it:
        // with 3 entries, the new one is item(3) and the count becomes 4.
        const int sequences = editor->lstSeq()->count();
        editor->lstTest()->setCurrentRow(0);
        const QString first = editor->lstTest()->item(0)->text();
        editor->cmdSelTest()->click();
        QCOMPARE(editor->lstTest()->item(0)->text(), first + QStringLiteral("  X"));
        QCOMPARE(editor->cmdSelTest()->text(), QStringLiteral("Un&select"));
        const int row = RowOf(editor->lstTest(), QStringLiteral("Test500"));
        // Rejects a missing test (-1) as well as row 0, which is already selected and would be
        // unselected by the double click.
        QVERIFY(row > 0);
        // The item has to be scrolled into view before its rectangle is taken, since the rectangle
        // is in viewport coordinates and changes with scrolling. The viewport, not the list
        // itself, receives the mouse events.
        editor->lstTest()->scrollToItem(editor->lstTest()->item(row));
        const QPoint at = editor->lstTest()->visualItemRect(editor->lstTest()->item(row)).center();
        // A click first, as a user's double click begins with one.
        QTest::mouseClick(editor->lstTest()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(editor->lstTest()->viewport(), Qt::LeftButton, {}, at);
        // The click and the double click together must toggle the test once; toggled by each of
        // them, the mark would be gone again.
        QCOMPARE(editor->lstTest()->item(row)->text(), QStringLiteral("Test500  X"));
        QTest::keyClicks(editor->txtDescr(), QStringLiteral("Journey sequence"));
        editor->cmdSave()->click();
        QCOMPARE(editor->lstSeq()->count(), sequences + 1);
        QVERIFY(editor->shpEdit()->isLit());
        const QString name = editor->lstSeq()->item(sequences)->text();
        // Kept for the slots that run and delete the sequence.
        sequenceName_ = name;
        const auto written = ReadWholeFile(SequenceFilePathFor(name));
        QVERIFY(written.has_value());
        QVERIFY(written->find("Description=Journey sequence\r\n") != std::string::npos);
        // The sequence file refers to the test by its number, not by the name "Test500" in the
        // lists.
        QVERIFY(written->find("TestFile=500\r\n") != std::string::npos);
        editor->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());

        shell_->TaskSelector()->Button(frmTask::cmdEdit)->click();
        auto* picker = Opened<frmSelectEditWindow>();
        QVERIFY(picker != nullptr);
        picker->lstTestSet()->setCurrentRow(RowOf(picker->lstTestSet(), testSet));
        picker->lstTest()->setCurrentRow(RowOf(picker->lstTest(), QStringLiteral("Test500")));
        // Unlike the factory test in the first slot, a created one can be edited, and Delete is
        // offered even though a sequence uses it; the refusal comes only after the click.
        QCOMPARE(picker->lblInfo()->text(),
                 QStringLiteral("This test can be edited and can be used as a template for creating a new test."));
        QVERIFY(picker->cmdDelete()->isEnabled());
        MessageAnswerer answers;
        picker->cmdDelete()->click();
        QVERIFY(
            answers.messages.last().startsWith(QStringLiteral("The test you want to delete is used in a sequence.")));
        QVERIFY(FileExists(TestFilePath(state_->AppDir, "500")));
        picker->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // Runs the sequence from the picker to its end and checks the window, the data folder and the
    // log. It needs the sequence name stored by the slot before.
    void theNewSequenceRunsToTheEnd()
    {
        shell_->TaskSelector()->Button(frmTask::cmdRunSeq)->click();
        auto* picker = Opened<frmSelectSeqWindow>();
        QVERIFY(picker != nullptr);
        const int row = RowOf(picker->lstSeq(), sequenceName_);
        QVERIFY(row >= 0);
        picker->lstSeq()->setCurrentRow(row);
        QCOMPARE(picker->lblDescr()->text(), QStringLiteral("Journey sequence"));
        picker->cmdSelect()->click();

        auto* run = Opened<frmRunWindow>();
        QVERIFY(run != nullptr);
        QCOMPARE(state_->RunMode, std::string("Run Seq"));
        // Goes on from the cabling pictures of the run, which would otherwise wait for an
        // operator.
        MessageAnswerer answers;
        run->Action("mnuRunAnlTest")->trigger();
        // The run starts once the menu's handling is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // The posted call runs the sequence to its end before sendPostedEvents returns, so the
        // final texts can be checked without waiting.
        QCOMPARE(run->ucStatusLabel1()->label()->text(), QStringLiteral("Done with sequence."));
        QCOMPARE(run->lblFail()->text(), QStringLiteral("0"));
        const std::string serial = state_->InstrumentTable[kTestSet].SerialNumber;
        const std::string folder = JoinPath(state_->AppDir, "Data/" + state_->TodayFolder + "/AnlTest");
        // The sequence holds two tests, so at least two entries are expected in today's folder;
        // the path is shown if they are not there.
        QVERIFY2(ListFolder(folder).size() >= 2, folder.c_str());
        const auto log = ReadWholeFile(JoinPath(state_->AppDir, "Data/datalog.txt"));
        QVERIFY(log.has_value());
        // Carets separate the fields of the log, so this finds "Analyzer" directly followed by
        // "Pass" as whole fields.
        QVERIFY(log->find("^Analyzer^Pass^") != std::string::npos);
        run->Action("mnuBack")->trigger();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

    // The order matters: the test can go only once no sequence uses it. This also clears away what
    // the earlier slots made.
    void deletingTheSequenceThenTheTestWorks()
    {
        const QString testSet = ToQ(state_->RunContext.TestSetName);
        shell_->TaskSelector()->Button(frmTask::cmdEditSeq)->click();
        auto* editor = Opened<frmEditSeqWindow>();
        QVERIFY(editor != nullptr);
        editor->lstTestSet()->setCurrentRow(RowOf(editor->lstTestSet(), testSet));
        editor->lstSeq()->setCurrentRow(RowOf(editor->lstSeq(), sequenceName_));
        QVERIFY(editor->cmdDelSeq()->isEnabled());
        // No MessageAnswerer exists yet, so this deletion has to finish without a modal box; one
        // would wait here for an answer.
        editor->cmdDelSeq()->click();
        QVERIFY(!FileExists(SequenceFilePathFor(sequenceName_)));
        QCOMPARE(RowOf(editor->lstSeq(), sequenceName_), -1);
        QCOMPARE(editor->lstSeq()->currentRow(), 0);
        editor->cmdBack()->click();
        QApplication::processEvents();

        shell_->TaskSelector()->Button(frmTask::cmdEdit)->click();
        auto* picker = Opened<frmSelectEditWindow>();
        QVERIFY(picker != nullptr);
        picker->lstTestSet()->setCurrentRow(RowOf(picker->lstTestSet(), testSet));
        // Counted after the set is chosen, as that choice fills the list, and before the deletion.
        const int count = picker->lstTest()->count();
        picker->lstTest()->setCurrentRow(RowOf(picker->lstTest(), QStringLiteral("Test500")));
        MessageAnswerer answers;
        picker->cmdDelete()->click();
        // The question is answered with Yes and must be the last message, so no refusal or notice
        // follows it.
        QCOMPARE(answers.messages.last(), QStringLiteral("Are you sure you want to delete the test?"));
        QVERIFY(!FileExists(TestFilePath(state_->AppDir, "500")));
        QCOMPARE(picker->lstTest()->count(), count - 1);
        QCOMPARE(picker->lstTest()->currentRow(), 0);
        picker->cmdBack()->click();
        QApplication::processEvents();
        QVERIFY(shell_->TaskSelector()->isVisible());
    }

private:
    // The name in the sequence list is the file name without ".txt". Only the path is built, so it
    // serves both for reading the file and for checking that it is gone.
    std::string SequenceFilePathFor(const QString& name) const
    {
        return JoinPath(state_->AppDir, "Sequences/" + name.toStdString() + ".txt");
    }

    // Members are destroyed in reverse order: the shell goes first, then the platform and the
    // state it was built from, then the lock, and last the temporary folder with its files. Moving
    // the folder further down would remove it while the program's objects still exist.
    QTemporaryDir appDir_;
    QString sequenceName_;
    InstanceLock lock_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QtPlatform> platform_;
    std::unique_ptr<AppShell> shell_;
};

}  // namespace quillon::qt

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in a .cpp and not in a header.
QTEST_MAIN(quillon::qt::EditorJourneyTest)
#include "EditorJourneyTest.moc"
