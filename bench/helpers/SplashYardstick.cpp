// The start-up benchmark's fair yardstick: a plain Qt program that does what a start shows, and
// nothing else. It shows the program's splash window (its drawing copied: the gradient, the
// carrier wave, the title and two labels), then a window of the task selector's size with its
// eight buttons and four labels, lets their first events run, and ends; no data, no bus, no store.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace {

// Turns twips into pixels at 15 twips to the pixel. Adding 7 before the integer division rounds to
// the nearest pixel for values that are not negative: 495 gives 502 / 15 = 33, and 7200 gives 480.
constexpr int Tw(int twips)
{
    return (twips + 7) / 15;
}

// The families are tried in order, and the style hint lets Qt choose some other sans-serif face
// when none of them is installed.
QFont SansFont(double pointSize, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

class Splash : public QWidget
{
public:
    Splash()
    {
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
        setFixedSize(Tw(7200), Tw(4500));
        // Each label has the splash as its parent, which deletes it, so no pointer is kept.
        for (QLabel* l :
             {new QLabel(QStringLiteral("Revision 1.0.0"), this), new QLabel(QStringLiteral("Loading"), this)}) {
            l->setFont(SansFont(8.25, true));
            l->setAttribute(Qt::WA_TranslucentBackground);
            l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
            l->setGeometry(Tw(240), Tw(180), Tw(4800), Tw(300));
        }
    }

protected:
    // Paints back to front: gradient, wave, grid lines, then text. Positions are fractions of the
    // widget's rectangle, so at 480 by 300 pixels the wave's middle lies at 300 * 0.58 = 174.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QLinearGradient sky(r.topLeft(), r.bottomRight());
        sky.setColorAt(0, QColor(0x0B, 0x24, 0x5B));
        sky.setColorAt(1, QColor(0x1E, 0x6F, 0xA8));
        p.fillRect(r, sky);
        QPainterPath wave;
        const double mid = r.height() * 0.58;
        wave.moveTo(0, mid);
        // Seven sine cycles across the width, a point every 2 pixels. The envelope makes the swing
        // grow from left to right: at a height of 300 it is 0.35 * 36 = 12.6 pixels at the left
        // edge and 36 at the right.
        for (int x = 0; x <= r.width(); x += 2) {
            const double t = x / r.width();
            const double envelope = 0.35 + 0.65 * t;
            wave.lineTo(x, mid - envelope * r.height() * 0.12 * std::sin(t * 6.283 * 7));
        }
        p.setPen(QPen(QColor(0x9F, 0xE2, 0xFF, 190), 2.2));
        p.drawPath(wave);
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        for (int i = 1; i < 8; ++i)
            p.drawLine(QPointF(0, r.height() * i / 8.0), QPointF(r.width(), r.height() * i / 8.0));
        p.setFont(SansFont(26, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, r.height() * 0.16, r.width(), r.height() * 0.25), Qt::AlignCenter,
                   QStringLiteral("Quillon"));
        p.setFont(SansFont(10));
        p.setPen(QColor(0xD6, 0xEC, 0xFF));
        p.drawText(QRectF(0, r.height() * 0.38, r.width(), r.height() * 0.1), Qt::AlignCenter,
                   QStringLiteral("Test Set verification"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Declared before the widgets so that it is destroyed after them; Qt needs the application
    // object for as long as a widget exists.
    QApplication app(argc, argv);
    Splash splash;
    splash.show();
    // No event loop runs here, so the splash's pending show and paint events are handled by this
    // call, before the second window is built.
    QApplication::processEvents();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Task Selector"));
    window.setFixedSize(Tw(6600), Tw(6240));
    const char* const labels[] = {"Radio Test Set Verification", "R470 TA/LA (GSM/GPRS/EGPRS)",
                                  "What would you like to do?", "Version 1.0.0"};
    const double sizes[] = {9.75, 18, 9.75, 8.25};
    // The texts and sizes are paired by index, so both arrays must keep as many entries as the
    // loop counts. Rows are 540 twips, or 36 pixels, apart.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(labels[i]), &window);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(SansFont(sizes[i], i < 3));
        label->setGeometry(0, Tw(540 * i), Tw(6600), Tw(420));
    }
    const char* const buttons[] = {"Run a single test", "Run a sequence", "Edit a test", "Edit a sequence",
                                   "Manage results",    "Help",           "About",       "Quit"};
    // Rows start at 120 pixels and follow every 40; a button is 33 high, which leaves a gap of 7.
    for (int i = 0; i < 8; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(buttons[i]), &window);
        button->setFont(SansFont(8.25, true));
        button->setGeometry(Tw(900), Tw(1800 + 600 * i), Tw(4800), Tw(495));
    }
    window.show();
    // Hidden only after the selector is shown, so the splash stays up until its successor has been
    // asked to appear.
    splash.hide();
    QApplication::processEvents();
    // The start-up benchmark times this moment as well as the end.
    if (const char* fd = std::getenv("QUILLON_READY_FD"); fd != nullptr && *fd != '\0')
        (void)!::write(std::atoi(fd), "r", 1);
    return 0;
}
