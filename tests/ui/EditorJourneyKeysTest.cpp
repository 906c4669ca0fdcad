// The editor windows on their own, over a small AppDir: their layout in twips, what typing does in
// their boxes (only what the key rules take lands), and that each click reaches the core editor.
#include <QApplication>
#include <QClipboard>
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
    Printer& GetPrinter() override { std::abort(); }
    [[noreturn]] void EndProcess(int) override { std::abort(); }
    QStringList messages;
};

using testing::CountingNavigator;

class EditorJourneyKeysTest : public QObject
{
    Q_OBJECT

    void Seed()
    {
        QVERIFY(dir_.isValid());
        std::filesystem::copy(
            QUILLON_TEST_DATA_DIR "/fixtures/editors/appdir", dir_.path().toStdString(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        state_.AppDir = dir_.path().toStdString();
    }

    static HandOver Keep()
    {
        return [](QWidget*, std::unique_ptr<QWidget>) {};
    }

private slots:
    void init() { Seed(); }

    void testEditorTakesOnlyWhatTheRulesAllow()
    {
        state_.RunContext.TestNumber = "520";
        frmEditWindow editor(state_, platform_, navigator_, Keep());
        editor.Load();
        QCOMPARE(editor.size(), QSize(Tw(8760), Tw(6360)));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edit or Create a Test"));
        QVERIFY(!(editor.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(editor.lblTest()->text(), QStringLiteral("Test520"));
        QCOMPARE(editor.lblChans()->text(), QStringLiteral("1 - 124\n"));
        QCOMPARE(editor.cmdSave()->toolTip(), QStringLiteral("Saves the data and regenerates a test"));
        QCOMPARE(editor.lstChan()->count(), 2);

        QTest::keyClicks(editor.txtChan(), QStringLiteral("a+7.b3"));
        QCOMPARE(editor.txtChan()->text(), QStringLiteral("73"));
        QVERIFY(editor.cmdAdd()->isEnabled());
        QTest::keyClick(editor.txtChan(), Qt::Key_Backspace);
        QVERIFY(editor.cmdAdd()->isEnabled());
        QTest::keyClick(editor.txtChan(), Qt::Key_Backspace);
        QCOMPARE(editor.txtChan()->text(), QString());
        QVERIFY(!editor.cmdAdd()->isEnabled());
        QApplication::clipboard()->setText(QStringLiteral("99"));
        QTest::keyClick(editor.txtChan(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(editor.txtChan()->text(), QString());

        QTest::keyClicks(editor.txtChan(), QStringLiteral("015"));
        editor.cmdAdd()->click();
        QCOMPARE(editor.lstChan()->item(0)->text(), QStringLiteral("10"));
        QCOMPARE(editor.lstChan()->item(1)->text(), QStringLiteral("15"));
        QCOMPARE(editor.txtChan()->text(), QString());
        QTest::keyClicks(editor.txtChan(), QStringLiteral("15"));
        editor.cmdAdd()->click();
        QCOMPARE(platform_.messages.last(), QStringLiteral("The channel is already chosen."));
        QCOMPARE(editor.lstChan()->count(), 3);

        editor.lstChan()->setCurrentRow(0);
        QVERIFY(editor.cmdDelete()->isEnabled());
        editor.cmdDelete()->click();
        QCOMPARE(editor.lstChan()->count(), 2);
        QVERIFY(!editor.cmdDelete()->isEnabled());

        // The description stays one line and stops one character past 150.
        editor.txtDescr()->clear();
        editor.txtDescr()->setFocus();
        QTest::keyClick(editor.txtDescr(), Qt::Key_Return);
        QTest::keyClicks(editor.txtDescr(), QString(160, QLatin1Char('d')));
        QCOMPARE(editor.txtDescr()->toPlainText(), QString(151, QLatin1Char('d')));
        QVERIFY(editor.Core().Changed);

        editor.cmdSave()->click();
        QVERIFY(platform_.messages.last().startsWith(QStringLiteral("The custom cable calibration factors")));
        const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Tests/Test520.txt"));
        QVERIFY(saved.has_value());
        QVERIFY(saved->find("Description=" + std::string(150, 'd') + "\r\n") != std::string::npos);
        QVERIFY(saved->find("Channel=15\r\n") != std::string::npos);
        QVERIFY(!editor.Core().Changed);

        editor.cmdBack()->click();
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
        QVERIFY(editor.shpCreate()->isLit());
        QVERIFY(!editor.shpEdit()->isLit());
        QVERIFY(!editor.cmdDelSeq()->isEnabled());
        QCOMPARE(editor.lstSeq()->count(), 3);
        QCOMPARE(editor.lblBand()->text(), QStringLiteral("GSM 900"));

        editor.lstSeq()->setCurrentRow(2);
        QVERIFY(editor.shpEdit()->isLit());
        QVERIFY(editor.cmdDelSeq()->isEnabled());
        QCOMPARE(editor.txtDescr()->toPlainText(), QStringLiteral("Two and a ghost"));
        QCOMPARE(editor.lstTest()->item(0)->text(), QStringLiteral("Test011  X"));
        QCOMPARE(editor.cmdSelTest()->text(), QStringLiteral("Un&select"));
        editor.lstTest()->setCurrentRow(3);
        QCOMPARE(editor.cmdSelTest()->text(), QStringLiteral("&Select"));
        editor.cmdSelTest()->click();
        QCOMPARE(editor.lstTest()->item(3)->text(), QStringLiteral("Test530  X"));

        editor.txtDescr()->clear();
        editor.txtDescr()->setFocus();
        QTest::keyClicks(editor.txtDescr(), QString(90, QLatin1Char('s')));
        QTest::keyClick(editor.txtDescr(), Qt::Key_Return);
        QCOMPARE(editor.txtDescr()->toPlainText(), QString(85, QLatin1Char('s')));

        editor.cmdSave()->click();
        const auto saved = ReadWholeFile(JoinPath(state_.AppDir, "Sequences/Sequence002.txt"));
        QVERIFY(saved.has_value());
        QVERIFY(saved->find("Description=" + std::string(85, 's') +
                            "\r\nTestFile=011\r\nTestFile=012\r\nTestFile=530\r\n\r\n@End\r\n") != std::string::npos);

        editor.cmdDelSeq()->click();
        QVERIFY(!FileExists(JoinPath(state_.AppDir, "Sequences/Sequence002.txt")));
        QCOMPARE(editor.lstSeq()->currentRow(), 0);
        QVERIFY(editor.shpCreate()->isLit());
        QCOMPARE(editor.txtDescr()->toPlainText(),
                 QStringLiteral("This is a sequence template from which you can create sequences."));
    }

private:
    QTemporaryDir dir_;
    AppState state_;
    AnsweringPlatform platform_;
    CountingNavigator navigator_;
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::EditorJourneyKeysTest)
#include "EditorJourneyKeysTest.moc"
