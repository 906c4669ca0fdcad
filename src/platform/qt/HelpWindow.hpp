#pragma once
// The help window: HTML pages from AppDir/help, with links followed inside the window.
#include <QTextBrowser>
#include <QWidget>
#include <string>

namespace quillon::qt {

class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(const QString& folder);
    // Opens (or raises) the one help window on `topic` ("" or "index" for the contents).
    static void Show(const std::string& folder, const std::string& topic);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace quillon::qt
