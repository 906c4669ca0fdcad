// The program's windows show its own icon, the one its launcher names, rendered at every size, and
// the desktop can match them to the launcher.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "app/InstanceLock.hpp"
#include "app/qt/AppShell.hpp"
#include "app/qt/Desktop.hpp"
#include "app/qt/TaskWindow.hpp"
#include "common/Files.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

namespace {

const QList<int> kSizes{16, 22, 24, 32, 48, 64, 128, 256};

// The icon file the installation puts under share/icons/hicolor for a size.
QImage InstalledIcon(int size)
{
    return QImage(QStringLiteral(QUILLON_BUILT_SHARE_DIR "/../../icons/%1x%1/quillon.png").arg(size));
}

// Pixels as the window system gets them (a pixmap keeps its colours premultiplied by alpha).
QImage Premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void theIconIsTheInstalledOneAtEverySize()
    {
        const QIcon icon = AppIcon();
        QList<int> sizes;
        for (const QSize& s : icon.availableSizes())
            sizes << s.width();
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, kSizes);
        for (int size : kSizes) {
            const QImage installed = InstalledIcon(size);
            QVERIFY2(!installed.isNull(), qPrintable(QString::number(size)));
            QCOMPARE(installed.size(), QSize(size, size));
            QCOMPARE(Premultiplied(icon.pixmap(QSize(size, size)).toImage()), Premultiplied(installed));
        }
    }

    void theWindowsOfAStartedProgramShowIt()
    {
        qputenv("QUILLON_BENCH", QByteArray(QUILLON_BENCH_DIR) + "/default.yaml");
        QTemporaryDir dir;
        AppState state;
        state.AppDir = JoinPath(dir.path().toStdString(), "AppDir");
        QtPlatform platform;
        InstanceLock lock;
        {
            AppShell shell(state, platform);
            shell.Start(lock, StartupOptions{QUILLON_BUILT_SHARE_DIR});
            QWidget* task = shell.TaskSelector();
            QVERIFY(task != nullptr);
            QVERIFY(task->isVisible());
            QCOMPARE(task->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
            QCOMPARE(Premultiplied(task->windowIcon().pixmap(QSize(48, 48)).toImage()),
                     Premultiplied(InstalledIcon(48)));
            QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(QUILLON_APP_ID));
        }
        lock.Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::DesktopTest)
#include "DesktopTest.moc"
