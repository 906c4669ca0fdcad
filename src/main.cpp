// Quillon: builds the Qt platform and hands over to the program's start-up.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>

#include "platform/qt/QtPlatform.hpp"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));
    quillon::qt::QtPlatform platform;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon"));
    window.setCentralWidget(new QLabel(QStringLiteral("Quillon is starting.")));
    window.resize(480, 240);
    window.show();
    // For smoke tests: QUILLON_EXIT_AFTER_MS ends the program on its own after that long.
    if (const char* ms = std::getenv("QUILLON_EXIT_AFTER_MS"); ms != nullptr && *ms != '\0')
        QTimer::singleShot(std::atoi(ms), &app, &QApplication::quit);
    return QApplication::exec();
}
