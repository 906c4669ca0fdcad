// How the run window draws a run as it goes: the text boxes change only what a growing text adds
// (and the lines its shown tail loses), and show exactly what a box given the whole text shows;
// while a run goes on the window shows the core's state at most once per frame of the screen, and
// what the run left once it ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>
#include <string>
#include <vector>

#include "SimApi.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Text.hpp"
#include "controls/Navigator.hpp"
#include "data/TestFile.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "results/Logger.hpp"
#include "results/qt/ResultViews.hpp"
#include "run/qt/RunWindow.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

namespace {

TextBoxState Box(std::string text)
{
    return TextBoxState{std::move(text), 0, 0, 6000, 3000, true};
}

// What a box shows: its text, its lines and where it is scrolled to.
struct Shown
{
    QString text;
    int blocks = 0;
    int scroll = 0;
};

Shown ShownBy(const TextBoxView& view)
{
    return {view.toPlainText(), view.document()->blockCount(), view.verticalScrollBar()->value()};
}

// The Qt platform without waits; every message box is a fault of the run.
class NoWaitPlatform : public QtPlatform
{
public:
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgButtons, MsgIcon) override
    {
        messages.push_back(text);
        return MsgAnswer::Yes;
    }
    void Sleep(int) override {}
    std::vector<std::string> messages;
};

class NoTaskSelector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return revision; }
    void ShutDown() override {}
};

}  // namespace

class RunWindowDrawingTest : public QObject
{
    Q_OBJECT

private slots:
    void aChangedTextShowsAsTheWholeTextWould_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("grown");  // shown by changing only what differs
        const auto add = [](const char* name, const char* before, const char* after, bool grown) {
            QTest::newRow(name) << QString::fromLatin1(before) << QString::fromLatin1(after) << grown;
        };
        add("lines added", "a\r\nb\r\n", "a\r\nb\r\nc\r\nd\r\n", true);
        add("the last line goes on", "a\r\nb", "a\r\nbc\r\n", true);
        add("a break split between two changes: set whole", "a\r\nb\r", "a\r\nb\r\nc", false);
        add("first line gone, one added (the tail of a growing text)", "h\r\nx\r\ny\r\n", "x\r\ny\r\nz\r\n", true);
        add("several first lines gone", "1\r\n2\r\n3\r\n4\r\n", "3\r\n4\r\n5\r\n", true);
        add("repeated lines: the least taken away", "x\r\nx\r\ny\r\n", "x\r\ny\r\nz\r\n", true);
        add("first lines gone, nothing added", "a\r\nb\r\nc\r\n", "b\r\nc\r\n", true);
        add("nothing kept", "a\r\nb\r\n", "c\r\nd\r\n", false);
        add("shorter", "a\r\nb\r\n", "a\r\n", false);
        add("a line changed inside", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\nd\r\n", false);
        add("the whole report after its tail", "l2\r\nl3\r\n", "head\r\nl1\r\nl2\r\nl3\r\n", false);
        add("from empty", "", "a\r\n", false);
        add("to empty", "a\r\n", "", false);
        add("kept part starts inside a line", "ab\r\ncd\r\n", "b\r\ncd\r\ne\r\n", false);
    }

    void aChangedTextShowsAsTheWholeTextWould()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, grown);
        TextBoxView changed, whole;
        changed.Render(Box(FromQ(before)));
        const long sets = changed.WholeTextSets();
        changed.verticalScrollBar()->setValue(changed.verticalScrollBar()->maximum());
        changed.Render(Box(FromQ(after)));
        whole.Render(Box(FromQ(after)));
        const Shown a = ShownBy(changed), b = ShownBy(whole);
        QCOMPARE(a.text, b.text);
        QCOMPARE(a.blocks, b.blocks);
        QCOMPARE(a.scroll, 0);
        QCOMPARE(changed.WholeTextSets() == sets, grown);
    }

    // A report growing line by line, shown as the run window shows it (the tail that fits), then
    // whole at its end: every step shows what a box given that text shows, and only the first and
    // the last set the whole text.
    void aGrowingReportIsShownLineByLine()
    {
        TextBoxView changed;
        TextBoxState box = Box({});
        box.HeightTwips = 17 * kTextBoxLineTwips;
        LineText report;
        class NoEvents : public NoWaitPlatform
        {
        public:
            void DoEvents() override {}
        } platform;
        for (int line = 0; line < 200; ++line) {
            report += "Line " + std::to_string(line) + (line % 3 == 0 ? " of the report" : "");
            if (line % 5 != 4)
                report += "\r\n";  // now and then a line reaches the box before its end
            ShowTextTail(platform, report, box);
            changed.Render(box);
            TextBoxView whole;
            whole.Render(box);
            QCOMPARE(changed.toPlainText(), whole.toPlainText());
            QCOMPARE(changed.document()->blockCount(), whole.document()->blockCount());
        }
        QCOMPARE(changed.WholeTextSets(), 1L);
        box.Text = report.str();
        changed.Render(box);
        QCOMPARE(changed.toPlainText(), QString::fromStdString(ReplaceAll(report.str(), "\r\n", "\n")));
        QCOMPARE(changed.WholeTextSets(), 2L);
    }

    // A run of 4,001 measured points changes the window's state about three times a point; the
    // window shows it at most once a frame, and all of it once the run is over.
    void aRunIsShownOncePerFrameAndWhollyAtItsEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        namespace fs = std::filesystem;
        AppState state;
        NoWaitPlatform platform;
        const fs::path install = QUILLON_INSTALL_DATA_DIR;
        const std::string appDir = dir.path().toStdString();
        for (const char* file : {"InstrInfo.txt", "PlatformData.txt"})
            fs::copy(install / file, fs::path(appDir) / file);
        for (const auto& [from, to] : {std::pair{"tests", "Tests"}, {"scripts", "Scripts"}, {"setups", "Setups"}})
            fs::copy(install / from, fs::path(appDir) / to, fs::copy_options::recursive);
        state.AppDir = appDir;
        state.TodayFolder = "12_22_2026";
        state.RunMode = "Run";
        std::vector<std::string> channels;
        for (int c = 0; c < 1000; ++c)
            channels.push_back(std::to_string(1 + (c * 7) % 124));
        QVERIFY(WriteTestFile(
            appDir,
            MakeTestFile("500", "001", "R470 TA/LA (GSM/GPRS/EGPRS)", "GSM 900", "GSM 900, 1000 channels", channels),
            platform));
        state.RunContext.TestNumber = "500";
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        QVERIFY(state.Visa);
        QVERIFY(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"));
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        QVERIFY(state.InstrumentTable[kTestSet].Present);

        NoWindows navigator;
        frmRunWindow window(state, platform, navigator, nullptr);
        platform.SetParentWindow(&window);
        window.Open();
        window.Core().Run.ShowSetup = [](frmSetup& setup) { setup.Cont(); };
        const long before = window.Renders();
        long changes = 0;
        const auto render = window.Core().Changed;
        window.Core().Changed = [&] {
            ++changes;
            render();
        };
        QElapsedTimer took;
        took.start();
        window.Core().RunAnalyzerOnly();
        const qint64 ms = took.elapsed();
        QVERIFY2(platform.messages.empty(), platform.messages.empty() ? "" : platform.messages.front().c_str());
        QVERIFY(state.ResultText.find("Summary: 4001 measurements made, 0 failures.") != std::string::npos);

        const long renders = window.Renders() - before;
        const double hz = window.screen()->refreshRate() >= 1 ? window.screen()->refreshRate() : 60;
        QVERIFY2(changes > 10000, std::to_string(changes).c_str());
        // One render a frame, and those made outside the frame limit: the run's start and end, and
        // the pause after the test.
        QVERIFY2(renders <= static_cast<long>(static_cast<double>(ms) * hz / 1000) + 12,
                 (std::to_string(renders) + " renders in " + std::to_string(ms) + " ms").c_str());
        // What the run left is on show: the whole report from its header, the counters, the status.
        QCOMPARE(window.txtResult()->toPlainText(), ToQ(ReplaceAll(state.ResultText, "\r\n", "\n")));
        QCOMPARE(window.txtResult()->verticalScrollBar()->value(), 0);
        QCOMPARE(window.lblMeas()->text(), QStringLiteral("4001"));
        QCOMPARE(window.ucStatusLabel1()->label()->text(), QStringLiteral("Done with test."));
        window.Core().Changed = render;
        platform.SetParentWindow(nullptr);
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::RunWindowDrawingTest)
#include "RunWindowDrawingTest.moc"
