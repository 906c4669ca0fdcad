// The trends window on a results store filled by real runs on the simulated bench: one Test Set
// verified three times on benches whose signal generator is off by 0, +0.4 and +3 dB. The plot
// holds one point per run at the run's time with the reading the database holds, the failing run's
// point among the failing ones, and both limits as lines; the runs list, the most-failing view,
// the PNG and the CSV follow. The file selector's Trends button opens it and moves nothing.
#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtCharts/QLegendMarker>
#include <QtTest>
#include <filesystem>

#include "SimApi.hpp"
#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/AppShell.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/qt/ResultsWindows.hpp"
#include "store/qt/TrendsWindow.hpp"

namespace quillon::qt {

namespace {

// The desktop, less its waits and modal boxes: a message is kept for the test to look at.
class QuietPlatform : public QtPlatform
{
public:
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgButtons buttons, MsgIcon) override
    {
        messages.push_back(text);
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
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
    [[noreturn]] void ShutDown() override { std::abort(); }
};

}  // namespace

class TrendsWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    AppState state_;
    QuietPlatform platform_;
    store::RecordingStore results_;
    const std::string serial_ = "GB44050123";

    // The measurement that the +3 dB bench fails: the first absolute level.
    std::string FailingName()
    {
        std::vector<store::Row> rows;
        results_->Primary()->Exec("SELECT DISTINCT name FROM measurements WHERE passed = 0 ORDER BY name", {}, &rows);
        return rows.empty() ? std::string() : store::TextOf(rows[0][0]);
    }

    // The window's queries run away from its thread: what they show is there once they are done.
    static bool Settled(frmTrendsWindow& window)
    {
        return QTest::qWaitFor([&] { return !window.Core().Busy(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        namespace fs = std::filesystem;
        const fs::path install = QUILLON_INSTALL_DATA_DIR, app = dir_.path().toStdString();
        for (const char* file : {"InstrInfo.txt", "PlatformData.txt"})
            fs::copy(install / file, app / file);
        const std::pair<const char*, const char*> folders[] = {
            {"tests", "Tests"}, {"scripts", "Scripts"}, {"setups", "Setups"}, {"sequences", "Sequences"}};
        for (const auto& [from, to] : folders)
            fs::copy(install / from, app / to, fs::copy_options::recursive);
        state_.AppDir = app.string();
        state_.TodayFolder = "12_22_2026";
        state_.RunMode = "Run";
        state_.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        QVERIFY(state_.Visa);
        results_ = OpenResultsStore(state_, platform_, nullptr);
        QVERIFY(results_);

        CommandLayerBus bus(state_, platform_);
        RunControl rc(state_, platform_, bus);
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
        rc.StopOnFailureClicked();  // a failing run goes on to its end
        for (double offset : {0.0, 0.4, 3.0}) {
            QVERIFY(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"));
            if (offset != 0) {
                sim::Fault fault;
                fault.kind = "offset";
                fault.db = offset;
                sim::AddFault(19, fault);
            }
            FindInstruments(state_, platform_);
            NoTaskSelector link;
            IdentifyTestSet(state_, platform_, link);
            state_.RunContext.TestNumber = "011";
            rc.RunAnalyzerOnly();
        }
        sim::FollowEnvironment();
        QCOMPARE(store::CountRuns(*results_->Primary()).value_or(0), int64_t{3});
    }

    void plotShowsEachRunsReadingAndBothLimits()
    {
        const std::string name = FailingName();
        QVERIFY(!name.empty());
        frmTrendsWindow window(*results_->Primary(), platform_);
        window.Load(serial_);
        window.show();
        QVERIFY(Settled(window));
        QCOMPARE(window.cboSerial()->currentText(), QString::fromStdString(serial_));
        const int at = window.cboMeasurement()->findText(ToQ(name));
        QVERIFY(at >= 0);
        window.cboMeasurement()->setCurrentIndex(at);
        QVERIFY(Settled(window));
        QCOMPARE(window.Core().Measurement, name);

        // What the database holds for that measurement, run by run.
        std::vector<store::Row> rows;
        QVERIFY(results_->Primary()->Exec(
            "SELECT r.start_utc, m.reading, m.lower_limit, m.upper_limit, m.passed FROM measurements m JOIN runs r ON "
            "r.run_id = m.run_id WHERE r.test_set_serial = $1 AND m.name = $2 ORDER BY r.start_utc",
            {serial_, store::Text(name)}, &rows));
        QCOMPARE(rows.size(), size_t{3});
        QCOMPARE(window.passedSeries()->count() + window.failedSeries()->count(), 3);
        QCOMPARE(window.failedSeries()->count(), 1);
        QCOMPARE(window.lowerSeries()->count() + window.upperSeries()->count() > 0, true);
        for (size_t i = 0; i < rows.size(); ++i) {
            const qreal x = static_cast<qreal>(*store::UtcMs(store::AsText(rows[i][0])));
            const double reading = *store::AsDouble(rows[i][1]);
            const bool passed = store::AsInt(rows[i][4]) != 0;
            const QList<QPointF> points = (passed ? window.passedSeries() : window.failedSeries())->points();
            QVERIFY2(points.contains(QPointF(x, reading)), qPrintable(QString::number(reading)));
            if (const auto lower = store::AsDouble(rows[i][2]))
                QVERIFY(window.lowerSeries()->points().contains(QPointF(x, *lower)));
            if (const auto upper = store::AsDouble(rows[i][3]))
                QVERIFY(window.upperSeries()->points().contains(QPointF(x, *upper)));
        }
        // Without a stated uncertainty there is no guard band, nor a legend entry for one.
        QCOMPARE(window.lowerGuardSeries()->count() + window.upperGuardSeries()->count(), 0);
        for (QLegendMarker* marker : window.chart()->chart()->legend()->markers(window.lowerGuardSeries()))
            QVERIFY(!marker->isVisible());
        // The offsets move the reading: the +3 dB run reads about 3 dB above the first.
        QVERIFY(std::abs(*store::AsDouble(rows[2][1]) - *store::AsDouble(rows[0][1]) - 3.0) < 0.3);
        QVERIFY(store::AsInt(rows[2][4]) == 0);

        // The runs list: date, test, outcome, station, oldest first.
        QCOMPARE(window.lstRuns()->topLevelItemCount(), 3);
        QCOMPARE(window.lstRuns()->topLevelItem(0)->text(2), QStringLiteral("pass"));
        QCOMPARE(window.lstRuns()->topLevelItem(2)->text(2), QStringLiteral("fail"));
        QVERIFY(window.lstRuns()->topLevelItem(0)->text(1).startsWith(QStringLiteral("011")));
    }

    void plotAndPointsAreSaved()
    {
        frmTrendsWindow window(*results_->Primary(), platform_);
        window.Load(serial_);
        QVERIFY(Settled(window));
        window.cboMeasurement()->setCurrentIndex(window.cboMeasurement()->findText(ToQ(FailingName())));
        QVERIFY(Settled(window));
        window.show();
        const QString png = dir_.filePath(QStringLiteral("plot.png")),
                      csv = dir_.filePath(QStringLiteral("points.csv"));
        QVERIFY(window.SavePng(png));
        QVERIFY(!QImage(png).isNull());
        QVERIFY(window.SaveCsv(csv));
        const std::vector<std::string> lines = SplitLines(ReadWholeFile(FromQ(csv)).value_or(""));
        QCOMPARE(lines.size(), size_t{4});  // the heading and one row per run
        QVERIFY(lines[3].find("\"Fail\"") != std::string::npos);
        // A folder that is not there: told, nothing else happens.
        platform_.messages.clear();
        QVERIFY(!window.SaveCsv(dir_.filePath(QStringLiteral("no/such/folder/points.csv"))));
        QCOMPARE(platform_.messages.size(), size_t{1});
    }

    // Readings with a stated uncertainty: the guard band U inside each limit, beside the limits, for
    // the runs that state it.
    void guardBandIsDrawnWhereTheReadingsStateU()
    {
        std::string error;
        auto db = store::SqliteDatabase::Open(dir_.filePath(QStringLiteral("guard.sqlite3")).toStdString(), error);
        QVERIFY2(db && store::Migrate(*db, error), error.c_str());
        const char* const ids[] = {"00000000-0000-4000-8000-0000000000c1", "00000000-0000-4000-8000-0000000000c2",
                                   "00000000-0000-4000-8000-0000000000c3"};
        for (int i = 0; i < 3; ++i) {
            RunRecord r;
            r.RunId = ids[i];
            r.StartUtc = "2026-12-2" + std::to_string(i + 1) + "T09:00:00.000Z";
            r.TestSetSerial = "GB1";
            r.Outcome = RunOutcome::Pass;
            MeasurementRecord m;
            m.Order = 1;
            m.Name = "Level";
            m.Lower = -21;
            m.Reading = -20;
            m.Upper = i == 2 ? std::nullopt : std::optional<double>(-19);
            m.Unit = "dBm";
            m.Passed = true;
            if (i > 0) {
                m.Uncertainty = 0.35;
                m.CoverageFactor = 2;
                m.UncertaintyVerdict = Verdict::Pass;
            }
            r.Measurements.push_back(m);
            QVERIFY(store::WriteRun(*db, r) == store::WriteResult::Written);
        }
        frmTrendsWindow window(*db, platform_);
        window.Load("GB1");
        window.show();
        QVERIFY(Settled(window));
        QCOMPARE(window.lowerSeries()->count(), 3);
        const qreal second = static_cast<qreal>(*store::UtcMs("2026-12-22T09:00:00.000Z"));
        const qreal third = static_cast<qreal>(*store::UtcMs("2026-12-23T09:00:00.000Z"));
        QCOMPARE(window.lowerGuardSeries()->points(), (QList<QPointF>{{second, -20.65}, {third, -20.65}}));
        QCOMPARE(window.upperGuardSeries()->points(), (QList<QPointF>{{second, -19.35}}));
        for (QLegendMarker* marker : window.chart()->chart()->legend()->markers(window.upperGuardSeries()))
            QVERIFY(marker->isVisible());
    }

    void mostFailingViewListsAcrossTestSets()
    {
        frmTrendsWindow window(*results_->Primary(), platform_);
        window.Load();
        QVERIFY(Settled(window));
        window.tabs()->setCurrentIndex(1);
        QVERIFY(Settled(window));
        QVERIFY(window.lstFailing()->topLevelItemCount() > 0);
        const QTreeWidgetItem* top = window.lstFailing()->topLevelItem(0);
        QCOMPARE(top->text(1), QStringLiteral("1"));  // one failure of three
        QCOMPARE(top->text(2), QStringLiteral("3"));
        QCOMPARE(top->text(3), QStringLiteral("1"));
    }

    // While a query runs the window says so, with the wait cursor, and shows what it showed; the
    // result replaces both. A window closed while its query runs goes without waiting on the window.
    void queriesRunAsideWithABusyIndication()
    {
        frmTrendsWindow window(*results_->Primary(), platform_);
        window.show();
        window.Load(serial_);
        QVERIFY(window.Core().Busy());
        QCOMPARE(window.lblStatus()->text(), QStringLiteral("Reading the results database\u2026"));
        QCOMPARE(window.cursor().shape(), Qt::BusyCursor);
        QVERIFY(window.Core().Serials.empty());
        QVERIFY(Settled(window));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(window.lblStatus()->text(), QString());
        QCOMPARE(window.cboSerial()->currentText(), QString::fromStdString(serial_));
        QCOMPARE(window.lstRuns()->topLevelItemCount(), 3);
        // Another measurement chosen: the Test Set's choices stay as they are meanwhile.
        window.cboMeasurement()->setCurrentIndex(window.cboMeasurement()->count() - 1);
        QVERIFY(window.Core().Busy());
        QCOMPARE(window.lstRuns()->topLevelItemCount(), 3);
        QCOMPARE(window.cboMeasurement()->currentIndex(), window.cboMeasurement()->count() - 1);
        QVERIFY(Settled(window));
        QCOMPARE(window.Core().Measurement, window.Core().Measurements.back());

        auto closed = std::make_unique<frmTrendsWindow>(*results_->Primary(), platform_);
        closed->Load(serial_);
        closed.reset();
        QTest::qWait(50);  // a result that comes back for a window that is gone is dropped
    }

    // The window opens centred, on the measurement with the most points; its lists show every
    // column whole; no two buttons share an Alt key. QUILLON_SHOT_DIR=dir saves it as trends.png
    // and holds it on screen for 3 s (for import -window root under Xvfb).
    void opensCentredWithWholeColumnsAndAnAltKeyForEachButton()
    {
        frmTrendsWindow window(*results_->Primary(), platform_);
        window.Load(serial_);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Settled(window));
        QApplication::processEvents();
        const QPoint centre = window.frameGeometry().center();
        const QPoint screen = window.screen()->availableGeometry().center();
        QVERIFY2((centre - screen).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("centred at %1,%2").arg(centre.x()).arg(centre.y())));
        QVERIFY(window.lstRuns()->topLevelItemCount() > 0);
        QTreeWidget* runs = window.lstRuns();
        for (int c = 0; c < runs->columnCount(); ++c)
            for (int row = 0; row < runs->topLevelItemCount(); ++row)
                QVERIFY2(runs->header()->sectionSize(c) >=
                             runs->fontMetrics().horizontalAdvance(runs->topLevelItem(row)->text(c)),
                         qPrintable(runs->topLevelItem(row)->text(c)));
        QVERIFY(!window.lstRuns()->topLevelItem(0)->text(4).isEmpty());  // the bench
        QSet<QChar> keys;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
            if (amp >= 0 && amp + 1 < button->text().size())
                QVERIFY2(!keys.contains(button->text()[amp + 1].toLower()), qPrintable(button->text()));
            if (amp >= 0 && amp + 1 < button->text().size())
                keys.insert(button->text()[amp + 1].toLower());
        }
        QVERIFY(keys.contains(QLatin1Char('c')));
        if (!qEnvironmentVariableIsEmpty("QUILLON_SHOT_DIR")) {
            window.grab().save(qEnvironmentVariable("QUILLON_SHOT_DIR") + QStringLiteral("/trends.png"));
            QTest::qWait(3000);
        }
    }

    // With no failure anywhere the most-failing view says so in words.
    void mostFailingSaysSoWhenNothingFailed()
    {
        std::string error;
        auto db = store::SqliteDatabase::Open(dir_.filePath(QStringLiteral("none.sqlite3")).toStdString(), error);
        QVERIFY2(db && store::Migrate(*db, error), error.c_str());
        RunRecord r;
        r.RunId = "00000000-0000-4000-8000-0000000000d1";
        r.StartUtc = "2026-12-21T09:00:00.000Z";
        r.TestSetSerial = "GB2";
        r.Outcome = RunOutcome::Pass;
        MeasurementRecord m;
        m.Order = 1;
        m.Name = "Level";
        m.Reading = -20;
        m.Passed = true;
        r.Measurements.push_back(m);
        QVERIFY(store::WriteRun(*db, r) == store::WriteResult::Written);
        frmTrendsWindow window(*db, platform_);
        window.Load("GB2");
        window.show();
        QVERIFY(Settled(window));
        window.tabs()->setCurrentIndex(1);
        QVERIFY(Settled(window));
        QCOMPARE(window.lstFailing()->topLevelItemCount(), 0);
        QVERIFY(window.lblFailing()->isVisible());
        QCOMPARE(window.lblFailing()->text(), QStringLiteral("No failing measurements"));
    }

    void fileSelectorOpensTrendsWithoutMovingItsControls()
    {
        frmResultsWindow selector(state_, platform_, HandOver{}, results_.get());
        selector.Load();
        QVERIFY(selector.cmdTrends()->isEnabled());
        QVERIFY(selector.cmdImport()->isEnabled());
        // Back, the options and the list stand where they stood; the new buttons overlap none.
        const QList<QWidget*> others = {selector.cmdBack(), selector.lst1()->parentWidget(),
                                        selector.opt(0)->parentWidget(), selector.lblDirectory()};
        for (QWidget* button :
             {static_cast<QWidget*>(selector.cmdTrends()), static_cast<QWidget*>(selector.cmdImport())}) {
            QVERIFY(selector.rect().contains(button->geometry()));
            for (QWidget* other : others)
                QVERIFY2(!button->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        }
        QCOMPARE(selector.cmdBack()->geometry(), QRect(Tw(240), Tw(3960), Tw(1335), Tw(495)));
        selector.cmdTrends()->click();
        QVERIFY(selector.Trends() != nullptr);
        QVERIFY(Settled(*selector.Trends()));
        QCOMPARE(selector.Trends()->Core().Serial, serial_);
        QCOMPARE(selector.Trends()->passedSeries()->count() + selector.Trends()->failedSeries()->count(), 3);
    }

    void withoutAStoreTheButtonsAreOff()
    {
        frmResultsWindow selector(state_, platform_, HandOver{});
        selector.Load();
        QVERIFY(!selector.cmdTrends()->isEnabled());
        QVERIFY(!selector.cmdImport()->isEnabled());
    }

    // The program's own road: start-up opens the store, and the task selector's Manage Results
    // reaches a file selector whose Trends button uses it.
    void theStoreOpenedAtStartUpReachesTheFileSelector()
    {
        QVERIFY(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"));
        qputenv("QUILLON_BENCH", QByteArray(QUILLON_BENCH_DIR) + "/default.yaml");
        QTemporaryDir fresh;
        AppState state;
        state.AppDir = fresh.path().toStdString() + "/quillon";
        InstanceLock lock;
        store::RecordingStore opened;
        AppShell shell(state, platform_);
        shell.Start(lock, StartupOptions{QUILLON_BUILT_SHARE_DIR, &opened});
        QVERIFY(opened != nullptr && opened->Enabled());
        shell.OpenResultsManager();  // "specify a location?" is answered No: Data's own folders
        auto* selector = qobject_cast<frmResultsWindow*>(shell.Opened());
        QVERIFY(selector != nullptr);
        QVERIFY(selector->cmdTrends()->isEnabled());
        QVERIFY(selector->cmdImport()->isEnabled());
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::TrendsWindowTest)
#include "TrendsWindowTest.moc"
