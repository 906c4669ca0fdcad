#include "app/qt/Desktop.hpp"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QWidget>
#include <memory>

namespace quillon::qt {

namespace {

// The icon with its pictures decoded when they are first asked for, not when it is made: start-up
// sets it on every window, and only a window system that shows it (X11 asks at once; the offscreen
// platform never) needs the eight pictures and the image-format plugins the decoding loads.
class AppIconEngine : public QIconEngine
{
public:
    AppIconEngine() = default;
    AppIconEngine(const AppIconEngine&) : QIconEngine() {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Pictures().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Pictures().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The size asked for is in device pixels already.
        return Pictures().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Pictures().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return std::make_unique<AppIconEngine>(*this).release(); }

private:
    const QIcon& Pictures()
    {
        if (pictures_.isNull()) {
            for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
                pictures_.addFile(QStringLiteral(":/quillon/icons/%1x%1/quillon.png").arg(size), QSize(size, size));
        }
        return pictures_;
    }

    QIcon pictures_;
};

}  // namespace

QIcon AppIcon()
{
    return QIcon(std::make_unique<AppIconEngine>().release());
}

void PresentToDesktop()
{
    QApplication::setWindowIcon(AppIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLON_APP_ID));
}

bool WriteShownWindows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            file.write(w->windowTitle().toUtf8() + '\n');
    return file.error() == QFileDevice::NoError;
}

}  // namespace quillon::qt
