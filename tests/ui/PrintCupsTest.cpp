// Printing as operators do it: to a CUPS printer queue. The test starts a CUPS server of its own
// (its configuration, spool and socket in a temporary folder), adds a PDF printer queue (cups-pdf)
// as the default printer, runs a test through the real windows on the simulated default bench and
// prints the report with Print Current Results. The queue's PDF must hold the report's lines.
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "RunOperator.hpp"
#include "ShellStart.hpp"
#include "app/InstanceLock.hpp"
#include "app/qt/AppShell.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "editors/qt/SelectRunWindow.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "results/Printer.hpp"
#include "run/qt/RunWindow.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kLpadmin = QStringLiteral("/usr/sbin/lpadmin");
const QString kLpstat = QStringLiteral("/usr/bin/lpstat");
const QString kBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
// cups-pdf reads the settings of a queue "cups-pdf:/<name>" from this folder only.
const QString kCupsPdfConfigFolder = QStringLiteral("/etc/cups");

bool WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

// Runs a CUPS command line tool to its end; its output on failure.
bool RunTool(const QString& program, const QStringList& args, QString& output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Whether `wanted` appear in `lines` in their order (other lines may come between them).
bool InOrder(const QStringList& wanted, const QStringList& lines, QString& missing)
{
    int at = 0;
    for (const QString& w : wanted) {
        while (at < lines.size() && lines[at] != w)
            ++at;
        if (at == lines.size()) {
            missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

}  // namespace

class PrintCupsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir cupsDir_;
    QProcess cupsd_;
    QString queue_;
    QString queueConfig_;
    QString skipReason_;

    QTemporaryDir appDir_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QtPlatform> platform_;
    std::unique_ptr<AppShell> shell_;
    InstanceLock lock_;

    QString Cups(const QString& name) const { return cupsDir_.filePath(name); }

    // What keeps a private CUPS server with a cups-pdf queue from running here; empty when none.
    QString Obstacle() const
    {
        for (const QString& file : {kCupsd, kLpadmin, kLpstat, kBackend, kPpd})
            if (!QFileInfo::exists(file))
                return file + QStringLiteral(" is missing (Debian packages cups and printer-driver-cups-pdf)");
        for (const char* tool : {"pdftotext", "pdftocairo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" (poppler-utils) is not installed");
        if (::geteuid() != 0)
            return QStringLiteral("cups-pdf writes its PDFs only when CUPS runs it as root, and this test is not root");
        if (!QFileInfo(kCupsPdfConfigFolder).isWritable())
            return kCupsPdfConfigFolder + QStringLiteral(" is not writable, so the queue's PDF folder cannot be set");
        return {};
    }

    // Configuration, spool and logs in the temporary folder; the server listens on a socket there.
    bool StartCups(QString& why)
    {
        // Filters run as the lp user and read the spooled job through this folder.
        QFile::setPermissions(cupsDir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther);
        for (const char* folder : {"etc", "spool/tmp", "cache", "state", "log", "pdf"})
            QDir().mkpath(Cups(QString::fromLatin1(folder)));
        const QString socket = Cups(QStringLiteral("cups.sock"));
        const QString cupsdConf = QStringLiteral(
                                      "Listen %1\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                      "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                                      "</Location>\n<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                      "</Policy>\n")
                                      .arg(socket);
        const QString filesConf =
            QStringLiteral(
                "ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser lp\nGroup lp\n"
                "SystemGroup root\nFileDevice No\nSandboxing Relaxed\n")
                .arg(cupsDir_.path());
        if (!WriteText(Cups(QStringLiteral("cupsd.conf")), cupsdConf) ||
            !WriteText(Cups(QStringLiteral("etc/cupsd.conf")), cupsdConf) ||
            !WriteText(Cups(QStringLiteral("cups-files.conf")), filesConf)) {
            why = QStringLiteral("the server's configuration could not be written");
            return false;
        }
        cupsd_.setProcessChannelMode(QProcess::MergedChannels);
        cupsd_.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), Cups(QStringLiteral("cupsd.conf")),
                              QStringLiteral("-s"), Cups(QStringLiteral("cups-files.conf"))});
        if (!cupsd_.waitForStarted(10000)) {
            why = QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
            return false;
        }
        QString output;
        QElapsedTimer clock;
        clock.start();
        while (!RunTool(kLpstat, {QStringLiteral("-h"), socket, QStringLiteral("-r")}, output) ||
               !output.contains(QStringLiteral("is running"))) {
            if (cupsd_.state() != QProcess::Running || clock.elapsed() > 15000) {
                why = QStringLiteral("cupsd did not come up: ") + QString::fromLocal8Bit(cupsd_.readAll()) + output;
                return false;
            }
            QTest::qWait(100);
        }

        // The queue's own cups-pdf settings put its PDFs into the temporary folder.
        queue_ = QStringLiteral("quillon-test-%1").arg(QCoreApplication::applicationPid());
        queueConfig_ = kCupsPdfConfigFolder + QStringLiteral("/cups-pdf-") + queue_ + QStringLiteral(".conf");
        if (!WriteText(queueConfig_, QStringLiteral("Out %1/pdf\nAnonDirName %1/pdf\nLog %1/log\nGrp root\nLabel 0\n")
                                         .arg(cupsDir_.path()))) {
            why = QStringLiteral("could not write ") + queueConfig_;
            return false;
        }
        // The PDF backend takes PostScript. Made by Ghostscript (the server's default), that keeps
        // each page's look but not its text, which cannot be read back; pdftocairo keeps both.
        if (!RunTool(kLpadmin,
                     {QStringLiteral("-h"), socket, QStringLiteral("-p"), queue_, QStringLiteral("-E"),
                      QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + queue_, QStringLiteral("-P"), kPpd,
                      QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")},
                     output) ||
            !RunTool(kLpadmin, {QStringLiteral("-h"), socket, QStringLiteral("-d"), queue_}, output)) {
            why = QStringLiteral("lpadmin could not add the PDF queue: ") + output;
            return false;
        }
        // The program prints to the default printer of the server it is pointed at.
        qputenv("CUPS_SERVER", socket.toLocal8Bit());
        qputenv("PRINTER", queue_.toLocal8Bit());
        return true;
    }

    QStringList PrintedPdfs() const
    {
        return QDir(Cups(QStringLiteral("pdf"))).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }

    template <typename Window>
    Window* Opened()
    {
        QApplication::processEvents();
        return qobject_cast<Window*>(shell_->Opened());
    }

private slots:
    void initTestCase()
    {
        skipReason_ = Obstacle();
        if (skipReason_.isEmpty()) {
            QString why;
            if (!StartCups(why))
                skipReason_ = QStringLiteral("a private CUPS server could not be started: ") + why;
        }
        if (!skipReason_.isEmpty())
            QSKIP(qPrintable(skipReason_));

        qunsetenv("QUILLON_PRINT_TO");
        StartShellOnDefaultBench(appDir_, lock_, state_, platform_, shell_);
    }

    void cleanupTestCase()
    {
        shell_.reset();
        lock_.Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(10000))
                cupsd_.kill();
        }
        if (!queueConfig_.isEmpty())
            QFile::remove(queueConfig_);
    }

    void aReportPrintedToTheCupsQueueArrivesAsItsPdf()
    {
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
        QVERIFY(PrintedPdfs().isEmpty());

        run->Action("mnuPrintCur")->trigger();
        for (const QString& message : op.messages)
            QVERIFY2(!message.startsWith(QString::fromLatin1(ucPrinter::kErrorPrefix)), qPrintable(message));
        // The job passes the server's filters and the PDF backend on its own time.
        QTRY_VERIFY_WITH_TIMEOUT(!PrintedPdfs().isEmpty(), 90000);
        const QStringList pdfs = PrintedPdfs();
        QCOMPARE(pdfs.size(), 1);
        const QString pdf = Cups(QStringLiteral("pdf/")) + pdfs.first();
        // The backend writes the file in place; it is read once it no longer grows.
        QTRY_VERIFY_WITH_TIMEOUT(!PdfLines(pdf).isEmpty(), 30000);

        QStringList expected;
        for (const std::string& line : SplitLines(state_->ResultText))
            if (!TrimSpaces(line).empty())
                expected << ToQ(line).simplified();
        QVERIFY(expected.size() > 5);
        QString missing;
        const QStringList printed = PdfLines(pdf);
        QVERIFY2(InOrder(expected, printed, missing),
                 qPrintable(QStringLiteral("not printed: ") + missing + QStringLiteral("\nprinted:\n") +
                            printed.join(QChar('\n'))));
        run->Action("mnuBack")->trigger();
        QApplication::processEvents();
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::PrintCupsTest)
#include "PrintCupsTest.moc"
