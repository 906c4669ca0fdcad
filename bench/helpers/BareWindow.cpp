// The yardsticks of the start-up benchmark: a bare Qt window of the task selector's size, shown and
// its first events run, then the end. Built a second time with QUILLON_TEXT_WINDOW, the window
// holds one line of text, so that it pays for the fonts (fontconfig's configuration, Qt's font
// list, one face) as every window with text does.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef QUILLON_TEXT_WINDOW
    QLabel window(QStringLiteral("Task Selector"));
#else
    QWidget window;
#endif
    window.setWindowTitle(QStringLiteral("Task Selector"));
    window.resize(480, 420);
    window.show();
    QApplication::processEvents();
    // The start-up benchmark times this moment as well as the end.
    if (const char* fd = std::getenv("QUILLON_READY_FD"); fd != nullptr && *fd != '\0')
        (void)!::write(std::atoi(fd), "r", 1);
    return 0;
}
