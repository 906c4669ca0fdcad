/*
 * Shows help pages in a single window that is reused while it stays open. Show builds the window
 * if needed, turns the topic into a file in the help folder, and loads that page or a short notice
 * if there is none.
 */
#include "platform/qt/HelpWindow.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/Files.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

HelpWindow::HelpWindow(const QString& folder) : browser_(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Quillon Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({folder});
    resize(720, 560);
}

void HelpWindow::Show(const std::string& folder, const std::string& topic)
{
    // Closing the window deletes it, and QPointer then reads as null, so the next call builds a
    // new one instead of using a dead pointer.
    static QPointer<HelpWindow> window;
    const QString dir = QString::fromStdString(ResolvePath(folder));
    if (window.isNull()) {
        window = new HelpWindow(dir);
        // Where the user left it on later openings; centred at first, as the program's windows are.
        CentreOnScreen(window);
    }
    // An empty topic gives "index.html", "scan" gives "scan.html", and "scan.html" stays as it is.
    QString page = QString::fromStdString(topic.empty() ? std::string("index") : topic);
    if (!page.endsWith(QStringLiteral(".html")))
        page += QStringLiteral(".html");
    const QString file = QString::fromStdString(ResolvePath(QDir(dir).filePath(page).toStdString()));
    if (QFileInfo::exists(file))
        window->Browser()->setSource(QUrl::fromLocalFile(file));
    else
        window->Browser()->setHtml(
            QStringLiteral("<p>The help page %1 is not installed.</p>").arg(page.toHtmlEscaped()));
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace quillon::qt
