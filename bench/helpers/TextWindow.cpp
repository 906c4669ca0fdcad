// A second yardstick of the start-up benchmark: the bare window with one line of text in it, so
// that it pays for the fonts (fontconfig's configuration, Qt's font list, one face) as every window
// with text does. Shown and its first events run, then the end.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Task Selector"));
    window.setWindowTitle(QStringLiteral("Task Selector"));
    window.resize(480, 420);
    window.show();
    QApplication::processEvents();
    if (const char* fd = std::getenv("QUILLON_READY_FD"); fd != nullptr && *fd != '\0')
        (void)!::write(std::atoi(fd), "r", 1);
    return 0;
}
