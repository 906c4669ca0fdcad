// Date folders under real process locales: the saver files a day's results under the system's short
// date, and the results date prompt finds that folder from the date typed as MM/DD/YYYY or as the
// system writes it. Each locale runs in a child process of this test, as the locale is the
// process's own (LANG at start).
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "common/Files.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "results/DateFolder.hpp"
#include "results/FileSaver.hpp"
#include "results/ResultsBrowser.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

QString Ymd(const std::optional<LocalTime>& d)
{
    return d ? QStringLiteral("%1-%2-%3").arg(d->year).arg(d->month).arg(d->day) : QStringLiteral("no date");
}

}  // namespace

class DateFolderLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void underEachLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("folder");  // the folder of 12/22/2026
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "22 Dec 2026";
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8"
                                     << "12_22_26";
        QTest::newRow("en_GB.UTF-8") << "en_GB.UTF-8"
                                     << "22_12_2026";
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "22.12.26";
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8"
                                     << "2026_12_22";
        QTest::newRow("ko_KR.UTF-8") << "ko_KR.UTF-8"
                                     << "26. 12. 22.";
    }

    void underEachLocale()
    {
        QFETCH(QString, lang);
        QFETCH(QString, folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("LC_ALL"), lang);
        env.insert(QStringLiteral("QUILLON_EXPECT_FOLDER"), folder);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("inThisProcessLocale")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    }

    // Run by underEachLocale in a child under each locale, and here under this process's own.
    void inThisProcessLocale()
    {
        qt::QtPlatform platform;
        const LocalTime day{2026, 12, 22};
        const std::string expected = qEnvironmentVariable("QUILLON_EXPECT_FOLDER").toStdString();
        if (!expected.empty())
            QCOMPARE(DateFolderName(platform, day), expected);

        // Every day of a common and a leap year reads back from both forms.
        for (const int year : {2026, 2028}) {
            for (int month = 1; month <= 12; ++month) {
                for (int d = 1; d <= 31; ++d) {
                    if (!QDate::isValid(year, month, d))
                        continue;
                    const LocalTime date{year, month, d};
                    const std::string shown = platform.ShortDate(date);
                    QCOMPARE(Ymd(ParseShortDate(platform, shown)), Ymd(date));
                    QCOMPARE(Ymd(ParseTypedDate(platform, MonthDayYear(date))), Ymd(date));
                }
            }
        }

        // The saver writes today's folder; the prompt's date finds it, and so does the system's.
        QTemporaryDir dir;
        AppState state;
        state.AppDir = dir.path().toStdString();
        state.TodayFolder = DateFolderName(platform, day);
        state.InstrumentTable[kTestSet].SerialNumber = "SN2";
        ucFileSaver saver(state, platform);
        saver.SetProcedure(3);
        const std::string saved = saver.SaveFile("report");
        QVERIFY(!saved.empty());
        for (const std::string& typed : {std::string("12/22/2026"), platform.ShortDate(day)}) {
            frmSetResultsPath prompt(state, platform);
            prompt.Load();
            QCOMPARE(prompt.txtGetPath, std::string("12/22/2026"));
            prompt.txtGetPath = typed;
            state.ResultsDateFolder.clear();
            prompt.SetPath();
            QVERIFY2(prompt.Closed, typed.c_str());
            QCOMPARE(state.ResultsDateFolder, state.TodayFolder);
            QVERIFY(FileExists(JoinPath(ResultsBaseFolder(state), "AnlTest/SN2-001A.txt")));
        }
    }
};

QTEST_MAIN(DateFolderLocaleTest)
#include "DateFolderLocaleTest.moc"
