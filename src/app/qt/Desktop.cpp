#include "app/qt/Desktop.hpp"

#include <QApplication>
#include <QFile>
#include <QWidget>

namespace quillon::qt {

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quillon/icons/%1x%1/quillon.png").arg(size), QSize(size, size));
    return icon;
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
