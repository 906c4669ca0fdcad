// Printing through the Qt printer into a PDF file (QUILLON_PRINT_TO): the report's lines come out in
// order on pages of 62 lines, and a PDF that cannot be written is told and ends the job.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "results/Printer.hpp"
#include "results/ReportLayout.hpp"

using namespace quillon;

namespace {

// pdftotext's text of a PDF, one page per entry (pages end with a form feed).
QStringList PdfPages(const QString& pdf)
{
    // The final "-" sends the text to standard output, and -layout keeps columns side by side on
    // one line. A tool that fails or takes over 30 seconds gives an empty list, which the caller's
    // page count then reports.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QChar('\f'));
    // The form feed after the last page leaves an empty entry: "A\fB\f" splits into A, B and an
    // empty string, which is removed so that the count is 2.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Blank lines do not count, so the result equals the number of printed lines only for a report
// without blank lines, such as the one built below.
QStringList NonEmptyLines(const QString& page)
{
    QStringList lines;
    for (const QString& line : page.split(QChar('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

}  // namespace

class PrintPdfTest : public QObject
{
    Q_OBJECT

private slots:
    void aReportPrintsItsLinesInOrderOnPagesOf62()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        qputenv("QUILLON_PRINT_TO", pdf.toLocal8Bit());

        // 80 result lines under the report's column heads, one of them too long for a line.
        std::string text = clsDisplayHeader::CenterLine("ANALYZER VERIFICATION TEST RESULTS");
        // The last character of the constant is dropped before the line end is added, and the
        // expected text holds its first 86 characters at most.
        text += kColumnRuleLine.substr(0, kColumnRuleLine.size() - 1) + "\r\n";
        std::vector<std::string> expected = {"ANALYZER VERIFICATION TEST RESULTS",
                                             TrimSpaces(kColumnRuleLine.substr(0, 86))};
        // The last argument is true for every seventh line, 7 to 77, which makes the 11 that the
        // summary names.
        for (int i = 1; i <= 80; ++i) {
            const std::string line =
                FormatResultLine("Output power " + std::to_string(i), "-10.5", "-9.87", "-8.5", "dBm", i % 7 == 0);
            text += line + "\r\n";
            expected.push_back(TrimSpaces(line));
        }
        // 101 characters with one space in them: the line must break at that space, giving two
        // printed lines and losing no letters.
        const std::string wrapped = std::string(60, 'w') + " " + std::string(40, 'z');
        text += wrapped + "\r\nSummary: 80 measurements made, 11 failures.";
        expected.push_back(std::string(60, 'w'));
        expected.push_back(std::string(40, 'z'));
        expected.push_back("Summary: 80 measurements made, 11 failures.");

        qt::QtPlatform platform;
        ucPrinter printer(platform);
        printer.SetText(text);
        printer.PrintIt();
        // Cleared once PrintIt has returned, so the setting does not leak into the next test.
        qunsetenv("QUILLON_PRINT_TO");
        QVERIFY(QFileInfo::exists(pdf));

        const QStringList pages = PdfPages(pdf);
        // Two heading lines, 80 results, two halves of the long line and the summary make 85
        // lines: 62 on the first page and 23 on the second.
        QCOMPARE(pages.size(), 2);
        QStringList all;
        for (const QString& page : pages)
            all << NonEmptyLines(page);
        // Checked before the loop, which uses one index for both lists.
        QCOMPARE(all.size(), static_cast<int>(expected.size()));
        for (int i = 0; i < all.size(); ++i) {
            // pdftotext keeps runs of spaces only roughly; compare the words.
            const QString want = QString::fromStdString(expected[static_cast<size_t>(i)]).simplified();
            QCOMPARE(all[i].simplified(), want);
        }
        QCOMPARE(NonEmptyLines(pages[0]).size(), 62);
        QCOMPARE(NonEmptyLines(pages[1]).size(), static_cast<int>(expected.size()) - 62);
    }

    // The temporary folder exists but missing/folder in it is never created, so the PDF cannot be
    // opened for writing.
    void aPdfThatCannotBeWrittenIsToldAndTheLampGoesDark()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("missing/folder/report.pdf"));
        qputenv("QUILLON_PRINT_TO", pdf.toLocal8Bit());
        QString message;
        QTimer timer;
        // PrintIt does not return while its message box is open. The timer fires inside the box's
        // own event loop, so it must be running before PrintIt is called; the text is copied
        // before the click closes the box.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(20);
        qt::QtPlatform platform;
        ucPrinter printer(platform);
        printer.SetText("one\r\ntwo\r\n");
        printer.PrintIt();
        qunsetenv("QUILLON_PRINT_TO");
        // PrintIt returns after the box has been answered, so the message is already filled in
        // here.
        QCOMPARE(message, QStringLiteral("The following error has been encountered: The file ") + pdf +
                              QStringLiteral(" could not be written."));
        // The failure path has to put the lamp out as well, not just a finished job.
        QVERIFY(!IsLit(printer.Face()));
        QVERIFY(!QFileInfo::exists(pdf));
    }
};

QTEST_MAIN(PrintPdfTest)
#include "PrintPdfTest.moc"
