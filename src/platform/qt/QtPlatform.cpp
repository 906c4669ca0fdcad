/*
 * Implements the core's desktop interface with Qt. Texts are converted from Windows-1252 by ToQ on
 * the way in and back by FromQ on the way out. Printing goes through one QtPrinter object, which
 * makes a new QPrinter and QPainter for each job in Begin and drops them in End. Hourglass counts
 * its nested calls, and MessageBox reads that count to lift the wait cursor while a message is
 * open.
 */
#include "platform/qt/QtPlatform.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <QTime>
#include <cstdlib>

#include "common/Text.hpp"
#include "platform/qt/HelpWindow.hpp"
#include "platform/qt/QtLocale.hpp"

namespace quillon::qt {

QString ToQ(const std::string& cp1252)
{
    return QString::fromStdString(Cp1252ToUtf8(cp1252));
}
// Windows-1252 has one byte per character, so characters outside that set cannot come back
// unchanged.
std::string FromQ(const QString& s)
{
    return Utf8ToCp1252(s.toStdString());
}

// Qt PrintSupport behind the core's printer: the default printer, or a PDF file when
// QUILLON_PRINT_TO names one.
class QtPrinter : public Printer
{
public:
    // The target, name and page mode are set before the painter begins, since they apply to the
    // job it starts. A failed start leaves printer_ and painter_ null. Close a job with End before
    // the next Begin, because an open painter still refers to the printer replaced here.
    bool Begin(const std::string& documentName, std::string& error) override
    {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        failed_ = false;
        const char* pdf = std::getenv("QUILLON_PRINT_TO");
        const bool toPdf = pdf != nullptr && *pdf != '\0';
        if (toPdf) {
            printer_->setOutputFormat(QPrinter::PdfFormat);
            printer_->setOutputFileName(QString::fromLocal8Bit(pdf));
        } else if (QPrinterInfo::defaultPrinter().isNull()) {
            error = "No default printer is installed.";
            printer_.reset();
            return false;
        }
        printer_->setDocName(ToQ(documentName));
        // Puts the origin at the paper's corner instead of the margins, to match the full page
        // rectangle measured below.
        printer_->setFullPage(true);
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(printer_.get())) {
            error =
                toPdf ? "The file " + std::string(pdf) + " could not be written." : "The printer could not be started.";
            painter_.reset();
            printer_.reset();
            return false;
        }
        const QRect page = printer_->pageLayout().fullRectPixels(printer_->resolution());
        // Device pixels per twip: at 720 dpi this is 0.5, so a page 6120 pixels wide measures
        // 12240 twips, or 8.5 inches.
        scale_ = printer_->resolution() / 1440.0;
        width_ = static_cast<int>(page.width() / scale_);
        height_ = static_cast<int>(page.height() / scale_);
        return true;
    }
    int PageWidthTwips() const override { return width_; }
    int PageHeightTwips() const override { return height_; }
    void SetFont(const PrintFont& font) override
    {
        QFont f(ToQ(font.name));
        // The hint guides Qt's choice of a substitute when the named font is not installed.
        f.setStyleHint(font.name == "Courier New" ? QFont::Monospace : QFont::SansSerif);
        f.setPointSizeF(font.pointSize);
        f.setBold(font.bold);
        // Begin makes a new painter without applying an earlier font, so callers have to set the
        // font after Begin.
        if (painter_)
            painter_->setFont(f);
        font_ = f;
    }
    int TextWidthTwips(const std::string& text) const override
    {
        if (!painter_)
            return 0;
        // Measured against the printer, since screen metrics would not match the printed widths.
        QFontMetricsF fm(painter_->font(), printer_.get());
        return static_cast<int>(fm.horizontalAdvance(ToQ(text)) / scale_);
    }
    void PlaceText(int x, int y, const std::string& text) override
    {
        if (!painter_)
            return;
        QFontMetricsF fm(painter_->font(), printer_.get());
        // y is the top of the line, but drawText wants the baseline, hence the ascent. With a
        // scale of 0.5 and an ascent of 60 pixels, y = 1440 draws at 720 + 60 = 780.
        painter_->drawText(QPointF(x * scale_, y * scale_ + fm.ascent()), ToQ(text));
    }
    void NewPage() override
    {
        // A page that cannot be started fails the job; End reports it.
        if (printer_ && !printer_->newPage())
            failed_ = true;
    }
    bool End(std::string& error) override
    {
        bool ok = true;
        // Painting ends before the printer's state is read, so that errors from finishing the job
        // count too.
        if (painter_)
            ok = painter_->end();
        if (failed_ || (printer_ && printer_->printerState() == QPrinter::Error))
            ok = false;
        painter_.reset();
        printer_.reset();
        if (!ok)
            error = "The printer reported an error.";
        return ok;
    }

private:
    // Declared before painter_, so the painter is destroyed first, while its device still exists.
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    bool failed_ = false;
    double scale_ = 1;
    int width_ = 0;
    int height_ = 0;
};

QtPlatform::QtPlatform() : printer_(std::make_unique<QtPrinter>()) {}

QtPlatform::~QtPlatform() = default;

MsgAnswer QtPlatform::MessageBox(const std::string& text, const std::string& title, MsgButtons buttons, MsgIcon icon)
{
    QMessageBox box(parent_ != nullptr ? parent_ : QApplication::activeWindow());
    box.setWindowTitle(ToQ(title));
    box.setText(ToQ(ReplaceAll(text, "\r\n", "\n")));
    switch (icon) {
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::None:
            break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The hourglass must not hide the pointer while the user reads a message.
    const bool busy = hourglassDepth_ > 0;
    // The flag read before exec decides both steps, so the arrow cursor is removed exactly when it
    // was set, even if hourglassDepth_ changes while the box is open.
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int r = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    // Anything other than Yes counts as No.
    if (buttons == MsgButtons::YesNo)
        return r == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    return MsgAnswer::Ok;
}

std::string QtPlatform::InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText)
{
    bool ok = false;
    const QString s =
        QInputDialog::getText(parent_ != nullptr ? parent_ : QApplication::activeWindow(), ToQ(title),
                              ToQ(ReplaceAll(prompt, "\r\n", "\n")), QLineEdit::Normal, ToQ(defaultText), &ok);
    // Cancel and OK on an empty box give the same result, so callers cannot tell them apart.
    return ok ? FromQ(s) : std::string();
}

void QtPlatform::DoEvents()
{
    // The 50 ms limit keeps a steady stream of events from holding up the caller's run.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void QtPlatform::Sleep(int milliseconds)
{
    // Zero and negative times return at once; a negative one cast to unsigned would become a huge
    // wait. No events run during the sleep.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtPlatform::Beep()
{
    QApplication::beep();
}

void QtPlatform::Hourglass(bool on)
{
    // Qt stacks override cursors, so on, on, off leaves a depth of 1 and the wait cursor still
    // showing. A surplus off is ignored, so it cannot remove a cursor set elsewhere.
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++hourglassDepth_;
    } else if (hourglassDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --hourglassDepth_;
    }
}

LocalTime QtPlatform::Now()
{
    // Date and time come from one reading, so they belong together even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(),  now.date().day(),
            now.time().hour(), now.time().minute(), now.time().second()};
}

int64_t QtPlatform::TickMs()
{
    // Starts at the first call, so only the difference between two readings has a meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

std::string QtPlatform::ShortDate(const LocalTime& t)
{
    return LocaleShortDate(t);
}

std::string QtPlatform::TimeText(const LocalTime& t)
{
    // The format is fixed whatever the locale. An invalid time, such as hour 24, gives empty text.
    return FromQ(QTime(t.hour, t.minute, t.second).toString(QStringLiteral("HH:mm:ss")));
}

NumberLocale QtPlatform::Numbers()
{
    return LocaleNumbers();
}

void QtPlatform::ShowHelp(const std::string& topic)
{
    HelpWindow::Show(helpFolder_, topic);
}

Printer& QtPlatform::GetPrinter()
{
    // The same object serves each job, so only one job can be open at a time.
    return *printer_;
}

void QtPlatform::EndProcess(int code)
{
    // Windows close while the application object still exists. std::exit then runs static
    // destructors but does not unwind the stack, so local objects in the callers are not
    // destroyed.
    QApplication::closeAllWindows();
    std::exit(code);
}

}  // namespace quillon::qt
