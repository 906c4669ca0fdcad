#pragma once
// For window tests that run a test through the real windows and print it: an operator who answers
// every question, and the text lines of a printed PDF.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "script/qt/SetupWindow.hpp"
#include "store/qt/ResultsWindows.hpp"

namespace quillon::qt {

// Answers Yes (or OK) to every message box, presses Cont on the cabling instructions and confirms
// the date prompt as it stands; records the message texts.
class Operator : public QObject
{
public:
    Operator()
    {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }
    QStringList messages;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            QAbstractButton* b = box->button(QMessageBox::Yes);
            if (b == nullptr)
                b = box->button(QMessageBox::Ok);
            if (b != nullptr)
                b->click();
        } else if (auto* setup = qobject_cast<SetupWindow*>(modal)) {
            setup->cmdCont()->click();
        } else if (auto* prompt = qobject_cast<frmSetResultsPathWindow*>(modal)) {
            prompt->cmdSetPath()->click();
        }
    }
    QTimer timer_;
};

// The non-blank lines of a PDF's text (pdftotext -layout), blanks folded; empty when it cannot be read.
inline QStringList PdfLines(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QChar('\n')))
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    return lines;
}

}  // namespace quillon::qt
