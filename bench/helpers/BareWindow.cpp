// The yardstick of the start-up benchmark: a bare Qt window of the task selector's size, shown and
// its first events run, then the end.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Task Selector"));
    window.resize(480, 420);
    window.show();
    QApplication::processEvents();
    return 0;
}
