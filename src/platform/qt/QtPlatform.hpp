#pragma once
// The platform on a Qt desktop.
#include <QWidget>
#include <memory>

#include "platform/Platform.hpp"

namespace quillon::qt {

class QtPrinter;

class QtPlatform : public Platform
{
public:
    QtPlatform();
    ~QtPlatform() override;

    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                         MsgIcon icon = MsgIcon::None) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText = {}) override;
    void DoEvents() override;
    void Sleep(int milliseconds) override;
    void Beep() override;
    void Hourglass(bool on) override;
    LocalTime Now() override;
    int64_t TickMs() override;
    std::string ShortDate(const LocalTime& t) override;
    std::string TimeText(const LocalTime& t) override;
    NumberLocale Numbers() override;
    void ShowHelp(const std::string& topic) override;
    Printer& GetPrinter() override;
    [[noreturn]] void EndProcess(int code) override;

    // Where help pages live (AppDir/help).
    void SetHelpFolder(const std::string& folder) { helpFolder_ = folder; }
    // The window that dialogs are placed over.
    void SetParentWindow(QWidget* w) { parent_ = w; }

private:
    QWidget* parent_ = nullptr;
    std::string helpFolder_;
    std::unique_ptr<QtPrinter> printer_;
    int hourglassDepth_ = 0;
};

// Windows-1252 text of the core to a QString and back.
QString ToQ(const std::string& cp1252);
std::string FromQ(const QString& s);

}  // namespace quillon::qt
