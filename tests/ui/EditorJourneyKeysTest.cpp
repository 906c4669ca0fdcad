// The editor windows on their own, over a small AppDir: their layout in twips, what typing does in
// their boxes (only what the key rules take lands), and that each click reaches the core editor.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "CountingNavigator.hpp"
#include "common/Files.hpp"
#include "editors/qt/SequenceEditorWindow.hpp"
#include "editors/qt/TestEditorWindow.hpp"
#include "platform/Platform.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

// Answers every message box with OK (or Yes) and keeps its text.
class AnsweringPlatform : public Platform
{
public:
    // The text is noted before the answer goes back, so a test can check after a click what was
    // asked. A box with only OK gets Ok and any other set of buttons gets Yes, which means that a
    // save question leads to a save.
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgButtons buttons, MsgIcon) override
    {
        messages << ToQ(text);
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
    void DoEvents() override {}
    void Sleep(int) override {}
    void Beep() override {}
    void Hourglass(bool) override {}
    LocalTime Now() override { return {}; }
    int64_t TickMs() override { return 0; }
    std::string ShortDate(const LocalTime&) override { return {}; }
    std::string TimeText(const LocalTime&) override { return {}; }
    NumberLocale Numbers() override { return {}; }
    void ShowHelp(const std::string&) override {}
    // The caller needs a reference and there is no printer to refer to, so a call ends the test
    // process at once.
    Printer& GetPrinter() override { std::abort(); }
    // This must not return, as [[noreturn]] promises. Aborting keeps that promise and makes an
    // unexpected program end show up as a crashed test.
    [[noreturn]] void EndProcess(int) override { std::abort(); }
    // Texts stay in the order they appeared and carry over from one test function to the next, so
    // a check either reads last() or clears the list first.
    QStringList messages;
};

using testing::CountingNavigator;

// One object serves all the test functions. init() puts the fixture files back before each of
// them, but state_, platform_ and navigator_ keep what earlier functions left in them. The editors
// are built on the stack inside each function, so they are gone before these members are.
class EditorJourneyKeysTest : public QObject
{
    Q_OBJECT

    void Seed()
    {
        // A failed QVERIFY returns from Seed alone. When Seed was called by init(), Qt Test then
        // skips the test function.
        QVERIFY(dir_.isValid());
        // Overwriting brings back files that an earlier function changed or deleted, such as
        // Test520.txt and Sequence002.txt. Files that a function added are not removed by the
        // copy.
        std::filesystem::copy(
            QUILLON_TEST_DATA_DIR "/fixtures/editors/appdir", dir_.path().toStdString(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        state_.AppDir = dir_.path().toStdString();
    }

    // Gives the editors a hand-over that does nothing with the first widget, because the editors
    // here live on the stack and must not be deleted by it. A window passed as the second argument
    // belongs to the lambda's parameter and is destroyed with it.
    static HandOver Keep()
    {
        return [](QWidget*, std::unique_ptr<QWidget>) {};
    }

private slots:
    // Qt Test calls a slot of this name before each test function, so each starts from the fixture
    // files.
    void init() { Seed(); }

    void testEditorTakesOnlyWhatTheRulesAllow()
    {
        // The number has to be set before the window is built and loaded: the label "Test520" and
        // the file Tests/Test520.txt both follow from it.
        state_.RunContext.TestNumber = "520";
        frmEditWindow editor(state_, platform_, navigator_, Keep());
        editor.Load();
        // Passing the twips through Tw derives the expected pixels instead of fixing them for one
        // screen resolution.
        QCOMPARE(editor.size(), QSize(Tw(8760), Tw(6360)));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edit or Create a Test"));
        QVERIFY(!(editor.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(editor.lblTest()->text(), QStringLiteral("Test520"));
        QCOMPARE(editor.lblChans()->text(), QStringLiteral("1 - 124\n"));
        QCOMPARE(editor.cmdSave()->toolTip(), QStringLiteral("Saves the data and regenerates a test"));
        // The fixture's two channels are the base for the later counts: three after the add, still
        // three after the refused duplicate, two after the delete.
        QCOMPARE(editor.lstChan()->count(), 2);

        // Of the six keys only 7 and 3 are digits, so the box ends as "73" and the other four
        // leave no trace.
        QTest::keyClicks(editor.txtChan(), QStringLiteral("a+7.b3"));
        QCOMPARE(editor.txtChan()->text(), QStringLiteral("73"));
        QVERIFY(editor.cmdAdd()->isEnabled());
        // The first Backspace leaves "7", which can still be added. The second empties the box,
        // and only then must Add go off.
        QTest::keyClick(editor.txtChan(), Qt::Key_Backspace);
        QVERIFY(editor.cmdAdd()->isEnabled());
        QTest::keyClick(editor.txtChan(), Qt::Key_Backspace);
        QCOMPARE(editor.txtChan()->text(), QString());
        QVERIFY(!editor.cmdAdd()->isEnabled());
        // A paste passes the same rule as typing: only its digits land.
        QApplication::clipboard()->setText(QStringLiteral("9a9"));
        QTest::keyClick(editor.txtChan(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(editor.txtChan()->text(), QStringLiteral("99"));
        QVERIFY(editor.cmdAdd()->isEnabled());
        // Emptying the box with Delete has to switch Add off just as Backspace did, though it
        // takes out the whole selection in one step.
        editor.txtChan()->selectAll();
        QTest::keyClick(editor.txtChan(), Qt::Key_Delete);
        QCOMPARE(editor.txtChan()->text(), QString());
        QVERIFY(!editor.cmdAdd()->isEnabled());

        // The leading zero shows that the number is added and not the typed text: "015" becomes
        // "15". It lands at index 1, right after 10, so the list is kept in rising order and not
        // in order of entry.
        QTest::keyClicks(editor.txtChan(), QStringLiteral("015"));
        editor.cmdAdd()->click();
        QCOMPARE(editor.lstChan()->item(0)->text(), QStringLiteral("10"));
        QCOMPARE(editor.lstChan()->item(1)->text(), QStringLiteral("15"));
        QCOMPARE(editor.txtChan()->text(), QString());
        // A duplicate is refused with a message and the list keeps its three entries.
        QTest::keyClicks(editor.txtChan(), QStringLiteral("15"));
        editor.cmdAdd()->click();
        QCOMPARE(platform_.messages.last(), QStringLiteral("The channel is already chosen."));
        QCOMPARE(editor.lstChan()->count(), 3);

        // Delete works on the current row, so it is enabled by the selection and goes off again
        // once the row is gone. Here 10 is removed, and the 15 added above stays for the check of
        // the saved file.
        editor.lstChan()->setCurrentRow(0);
        QVERIFY(editor.cmdDelete()->isEnabled());
        editor.cmdDelete()->click();
        QCOMPARE(editor.lstChan()->count(), 2);
        QVERIFY(!editor.cmdDelete()->isEnabled());

        // The description stays one line and stops one character past 150.
        editor.txtDescr()->clear();
        editor.txtDescr()->setFocus();
        // Return goes into the empty box first. If it were taken, the text would start with a line
        // break and the comparison below would fail.
        QTest::keyClick(editor.txtDescr(), Qt::Key_Return);
        QTest::keyClicks(editor.txtDescr(), QString(160, QLatin1Char('d')));
        QCOMPARE(editor.txtDescr()->toPlainText(), QString(151, QLatin1Char('d')));
        QVERIFY(editor.Core().Changed);

        editor.cmdSave()->click();
        QVERIFY(platform_.messages.last().startsWith(QStringLiteral("The custom cable calibration factors")));
        const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Tests/Test520.txt"));
        QVERIFY(saved.has_value());
        // The box holds 151 characters but the file gets 150, so the last one is cut on saving.
        // The line end directly after the 150th makes a longer line fail the match.
        QVERIFY(saved->find("Description=" + std::string(150, 'd') + "\r\n") != std::string::npos);
        QVERIFY(saved->find("Channel=15\r\n") != std::string::npos);
        // Saving clears the mark that makes Back ask about unsaved changes.
        QVERIFY(!editor.Core().Changed);

        editor.cmdBack()->click();
        // Nothing resets navigator_ between test functions, so a count of exactly 1 relies on no
        // earlier function having gone back to the task selector.
        QCOMPARE(navigator_.taskSelector, 1);
        QVERIFY(!editor.isVisible());
    }

    void sequenceEditorMarksAndKeepsItsDescriptionShort()
    {
        frmEditSeqWindow editor(state_, platform_, navigator_, Keep());
        editor.Load();
        QCOMPARE(editor.size(), QSize(Tw(11280), Tw(6480)));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edit or Create a Sequence"));
        QCOMPARE(editor.cmdSave()->text(), QStringLiteral("Sa&ve"));
        // After Load the editor stands in create mode: the create lamp is lit and there is no
        // sequence to delete. Choosing row 2 below turns both lamps and the button round.
        QVERIFY(editor.shpCreate()->isLit());
        QVERIFY(!editor.shpEdit()->isLit());
        QVERIFY(!editor.cmdDelSeq()->isEnabled());
        QCOMPARE(editor.lstSeq()->count(), 3);
        QCOMPARE(editor.lblBand()->text(), QStringLiteral("GSM 900"));

        // Row 2 is the sequence kept in Sequence002.txt, the file that the save and the delete
        // further down act on.
        editor.lstSeq()->setCurrentRow(2);
        QVERIFY(editor.shpEdit()->isLit());
        QVERIFY(editor.cmdDelSeq()->isEnabled());
        QCOMPARE(editor.txtDescr()->toPlainText(), QStringLiteral("Two and a ghost"));
        // Two spaces and an X behind the name mark a test that belongs to the sequence. The
        // button's caption follows the current row: row 0 is marked, so it offers to unselect,
        // while row 3 is not, so it offers to select.
        QCOMPARE(editor.lstTest()->item(0)->text(), QStringLiteral("Test011  X"));
        QCOMPARE(editor.cmdSelTest()->text(), QStringLiteral("Un&select"));
        editor.lstTest()->setCurrentRow(3);
        QCOMPARE(editor.cmdSelTest()->text(), QStringLiteral("&Select"));
        editor.cmdSelTest()->click();
        QCOMPARE(editor.lstTest()->item(3)->text(), QStringLiteral("Test530  X"));

        editor.txtDescr()->clear();
        editor.txtDescr()->setFocus();
        // Of the 90 characters 85 stay. Return comes last here, so it meets a box that is already
        // full.
        QTest::keyClicks(editor.txtDescr(), QString(90, QLatin1Char('s')));
        QTest::keyClick(editor.txtDescr(), Qt::Key_Return);
        QCOMPARE(editor.txtDescr()->toPlainText(), QString(85, QLatin1Char('s')));

        editor.cmdSave()->click();
        const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Sequences/Sequence002.txt"));
        QVERIFY(saved.has_value());
        // The match runs without a gap from the description to @End, so one more or one less
        // TestFile line would break it. Unlike the test editor, this one saves all the characters
        // its box holds.
        QVERIFY(saved->find("Description=" + std::string(85, 's') +
                            "\r\nTestFile=011\r\nTestFile=012\r\nTestFile=530\r\n\r\n@End\r\n") != std::string::npos);

        // Once its file is deleted the sequence can't stay selected, so the editor falls back to
        // row 0, the template, and shows that row's lamp and description.
        editor.cmdDelSeq()->click();
        QVERIFY(!FileExists(JoinPath(state_.AppDir, "Sequences/Sequence002.txt")));
        QCOMPARE(editor.lstSeq()->currentRow(), 0);
        QVERIFY(editor.shpCreate()->isLit());
        QCOMPARE(editor.txtDescr()->toPlainText(),
                 QStringLiteral("This is a sequence template from which you can create sequences."));
    }

    // The keys that type nothing move the caret or delete, in the channel box and the description
    // box alike; Delete also when the platform gives it the text "\x7f", as xcb does.
    void editingKeysWorkInTheBoxes()
    {
        state_.RunContext.TestNumber = "520";
        frmEditWindow editor(state_, platform_, navigator_, Keep());
        editor.Load();
        QLineEdit* chan = editor.txtChan();
        QTest::keyClicks(chan, QStringLiteral("12345"));
        // The steps of a table are one continuous session: each expected text is the starting
        // point of the next step, so they can't be reordered or dropped singly.
        struct Step
        {
            Qt::Key key;
            const char* xcbText;  // the text xcb gives the key, or null
            const char* text;     // the box afterwards, "|" at the caret
        };
        // Both forms of Delete are mixed in. With the caret at "2|345", Delete with the text
        // "\x7f" has to take out the 3 and give "2|45", not be turned away as a character that is
        // no digit.
        const Step chanSteps[] = {
            {Qt::Key_Home, nullptr, "|12345"},   {Qt::Key_Delete, nullptr, "|2345"}, {Qt::Key_Right, nullptr, "2|345"},
            {Qt::Key_Delete, "\x7f", "2|45"},    {Qt::Key_End, nullptr, "245|"},     {Qt::Key_Left, nullptr, "24|5"},
            {Qt::Key_Backspace, nullptr, "2|5"}, {Qt::Key_Delete, "\x7f", "2|"},     {Qt::Key_Left, nullptr, "|2"},
            {Qt::Key_Delete, "\x7f", "|"},
        };
        for (const Step& step : chanSteps) {
            Press(chan, step.key, step.xcbText);
            QString shown = chan->text();
            // Putting the bar into a copy of the text lets one comparison check the content and
            // the caret together.
            shown.insert(chan->cursorPosition(), QLatin1Char('|'));
            QCOMPARE(shown, QString::fromLatin1(step.text));
        }
        QVERIFY(!editor.cmdAdd()->isEnabled());  // the box is empty again
        // The core keeps its own copy of the box text, which has to follow deletions too. Changed
        // stays off because typing and erasing a channel that was never added alters nothing in
        // the test.
        QCOMPARE(editor.Core().txtChan, std::string());
        QVERIFY(!editor.Core().Changed);

        QPlainTextEdit* descr = editor.txtDescr();
        descr->setFocus();
        descr->selectAll();
        QTest::keyClick(descr, Qt::Key_Backspace);
        QVERIFY(!editor.Core().Changed);  // Backspace alone marks nothing
        QTest::keyClicks(descr, QStringLiteral("abcd"));
        // Typing "abcd" has marked the editor changed. The mark is taken back so that the check
        // after the steps can only be met by the steps themselves.
        editor.Core().Changed = false;
        // The text goes from "abcd" to "acd" by Delete, to "ad" by Backspace and to "a" by Delete,
        // so each Delete form takes out one character in this box as well.
        const Step descrSteps[] = {
            {Qt::Key_Home, nullptr, "|abcd"}, {Qt::Key_Right, nullptr, "a|bcd"}, {Qt::Key_Delete, "\x7f", "a|cd"},
            {Qt::Key_End, nullptr, "acd|"},   {Qt::Key_Left, nullptr, "ac|d"},   {Qt::Key_Backspace, nullptr, "a|d"},
            {Qt::Key_Delete, nullptr, "a|"},
        };
        for (const Step& step : descrSteps) {
            Press(descr, step.key, step.xcbText);
            QString shown = descr->toPlainText();
            shown.insert(descr->textCursor().position(), QLatin1Char('|'));
            QCOMPARE(shown, QString::fromLatin1(step.text));
        }
        QCOMPARE(editor.Core().txtDescr, std::string("a"));
        QVERIFY(editor.Core().Changed);  // Delete took text out
    }

    // Text that arrives other than by typing passes the same rules in all three boxes: the channel
    // box keeps digits, the descriptions stay one line of at most 151 (test) or 85 (sequence)
    // characters, and the editor is marked changed, so Back offers to save it.
    void everyWayTextArrivesPassesTheRules()
    {
        // One text tries all the rules at once: the x for the digits rule, the line break for the
        // one-line rule and the 200 letters for both length limits.
        const QString noise = QStringLiteral("4x2\n") + QString(200, QLatin1Char('p'));
        using Way = std::function<void(QWidget*, const QString&)>;
        // Each entry pairs a name with a way to bring text into a box. The name is the message of
        // the QVERIFY2 checks, so a failure tells which way it was.
        const std::pair<const char*, Way> ways[] = {
            {"paste by keys",
             [](QWidget* box, const QString& text) {
                 QApplication::clipboard()->setText(text);
                 QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
             }},
            {"paste by Shift+Insert",
             [](QWidget* box, const QString& text) {
                 QApplication::clipboard()->setText(text);
                 QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
             }},
            {"middle button", [](QWidget* box, const QString& text) { MiddleButtonPaste(box, text); }},
            {"drag and drop", [](QWidget* box, const QString& text) { Drop(box, text); }},
            {"input method",
             [](QWidget* box, const QString& text) {
                 // An input method commits text without any key press, so a filter that looks at
                 // keys alone would not see it.
                 QInputMethodEvent commit;
                 commit.setCommitString(text);
                 QApplication::sendEvent(box, &commit);
             }},
        };
        for (const auto& [name, arrive] : ways) {
            // The previous round saved the same texts into both files. Putting the fixtures back
            // makes the file checks prove this round's save and not an older one.
            Seed();
            state_.RunContext.TestNumber = "520";
            {
                frmEditWindow editor(state_, platform_, navigator_, Keep());
                editor.Load();
                // The middle click and the drop aim at the middle of the box, so the window is
                // shown first to have its boxes laid out.
                editor.show();
                editor.txtChan()->setFocus();
                arrive(editor.txtChan(), noise);
                QVERIFY2(editor.txtChan()->text() == QStringLiteral("42"), name);
                QVERIFY2(editor.Core().txtChan == "42", name);
                QVERIFY2(editor.cmdAdd()->isEnabled(), name);

                editor.txtDescr()->setFocus();
                editor.txtDescr()->selectAll();
                // Backspace empties the box without marking a change, so the mark checked after
                // the arrival comes from the arriving text.
                QTest::keyClick(editor.txtDescr(), Qt::Key_Backspace);
                QVERIFY2(!editor.Core().Changed, name);
                arrive(editor.txtDescr(), noise);
                // The line break is dropped and the rest cut to the limit: 3 characters of "4x2"
                // and 148 of the letters make 151.
                const QString kept = QStringLiteral("4x2") + QString(148, QLatin1Char('p'));
                QVERIFY2(editor.txtDescr()->toPlainText() == kept, name);
                QVERIFY2(editor.Core().txtDescr == FromQ(kept), name);
                QVERIFY2(editor.Core().Changed, name);
                // platform_ still holds the texts of earlier rounds, and contains() would be met
                // by one of those.
                platform_.messages.clear();
                // Back asks, platform_ answers Yes, and the file is written within this click. It
                // gets 150 characters, so 147 letters follow "4x2".
                editor.cmdBack()->click();
                QVERIFY2(platform_.messages.contains(QStringLiteral("Do you want to save the current test?")), name);
                const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Tests/Test520.txt"));
                QVERIFY(saved.has_value());
                QVERIFY2(saved->find("Description=4x2" + std::string(147, 'p') + "\r\n") != std::string::npos, name);
            }
            {
                frmEditSeqWindow editor(state_, platform_, navigator_, Keep());
                editor.Load();
                editor.show();
                editor.lstSeq()->setCurrentRow(2);
                // Cleared after the row is chosen, so that the mark checked below comes from the
                // edits in the box.
                editor.Core().Changed = false;
                editor.txtDescr()->setFocus();
                editor.txtDescr()->selectAll();
                QTest::keyClick(editor.txtDescr(), Qt::Key_Backspace);
                arrive(editor.txtDescr(), noise);
                // Here the limit is 85, so 82 letters follow "4x2", and the file gets exactly what
                // the box shows.
                const QString kept = QStringLiteral("4x2") + QString(82, QLatin1Char('p'));
                QVERIFY2(editor.txtDescr()->toPlainText() == kept, name);
                QVERIFY2(editor.Core().Changed, name);
                platform_.messages.clear();
                editor.cmdBack()->click();
                QVERIFY2(platform_.messages.contains(QStringLiteral("Do you want to save the current sequence?")),
                         name);
                const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Sequences/Sequence002.txt"));
                QVERIFY(saved.has_value());
                QVERIFY2(saved->find("Description=" + FromQ(kept) + "\r\n") != std::string::npos, name);
            }
        }
    }

private:
    // A key press as the platform sends it, with the text xcb gives it where that differs.
    static void Press(QWidget* box, Qt::Key key, const char* xcbText)
    {
        if (xcbText == nullptr) {
            QTest::keyClick(box, key);
            return;
        }
        // QTest::keyClick picks the event's text itself, so a key with a given text is built by
        // hand. sendEvent delivers before it returns, which is why the events can live on the
        // stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(xcbText));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(xcbText));
        QApplication::sendEvent(box, &release);
    }

    // The middle button pastes the selection clipboard where the platform has one (X11); elsewhere
    // (the offscreen platform) what the box does with it is called directly: QLineEdit inserts the
    // text, QPlainTextEdit takes it as mime data.
    static void MiddleButtonPaste(QWidget* box, const QString& text)
    {
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection()) {
            clipboard->setText(text, QClipboard::Selection);
            // A QPlainTextEdit is a scroll area whose mouse events arrive at its viewport, while a
            // QLineEdit takes them itself.
            auto* plain = qobject_cast<QPlainTextEdit*>(box);
            QTest::mouseClick(plain != nullptr ? plain->viewport() : box, Qt::MiddleButton);
            return;
        }
        // Callers pass only these two kinds of box. With the line edit handled here, the cast
        // below, which is not checked, meets a QPlainTextEdit.
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->insert(text);
            return;
        }
        // What the box does with the selection's plain text on X11: insert it at the caret.
        qobject_cast<QPlainTextEdit*>(box)->insertPlainText(text);
    }

    // Sends the enter, move and drop events of a drag in the order in which Qt delivers them,
    // straight to the widget, so no real drag by the platform is needed. The events only point to
    // the mime data, which outlives them because each is handled before sendEvent returns.
    static void Drop(QWidget* box, const QString& text)
    {
        auto* plain = qobject_cast<QPlainTextEdit*>(box);
        QWidget* target = plain != nullptr ? plain->viewport() : box;
        QMimeData data;
        data.setText(text);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // The folder and all that the tests wrote into it are removed when this object is destroyed.
    QTemporaryDir dir_;
    AppState state_;
    AnsweringPlatform platform_;
    CountingNavigator navigator_;
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::EditorJourneyKeysTest)
#include "EditorJourneyKeysTest.moc"
