/*
 * Paints the start-up picture and keeps two transparent labels above it for the revision and the
 * status. The constructor fixes the size and places the labels, Render copies the texts from the
 * state it is given, and paintEvent redraws the whole picture from the current rectangle. Nothing
 * is kept between paints, so a status change needs only another Render.
 */
#include "app/qt/SplashWindow.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

// Both sizes are in twips, the unit that Tw and PlaceTw take.
constexpr int kWidth = 7200;
constexpr int kHeight = 4500;

}  // namespace

frmSplashWindow::frmSplashWindow() : lblRevision_(new QLabel(this)), lblStatus_(new QLabel(this))
{
    setObjectName(QStringLiteral("frmSplash"));
    // Borderless, no control box, not in the task bar.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    lblRevision_->setObjectName(QStringLiteral("lblRevision"));
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    for (QLabel* l : {lblRevision_, lblStatus_}) {
        l->setFont(SansFont(8.25, true));
        // The labels lie over the painted picture, so they must not fill their own background, or
        // a box would cover the gradient.
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    lblRevision_->setAlignment(Qt::AlignCenter);
    // Top is 4500 - 600 = 3900 and the label ends at 4200, which leaves 300 free below it.
    PlaceTw(lblRevision_, 0, kHeight - 600, kWidth, 300);
    lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PlaceTw(lblStatus_, 240, 180, 4800, 300);
    CentreOnScreen(this);
}

void frmSplashWindow::Render(const frmSplash& state)
{
    setWindowTitle(ToQ(state.Caption));
    lblRevision_->setText(ToQ(state.lblRevision));
    lblStatus_->setText(ToQ(state.lblStatus));
}

void frmSplashWindow::paintEvent(QPaintEvent*)
{
    // The picture: a dusk-blue field with a carrier wave running across it and the program's name.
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
    // One point every two pixels. The width is a double here, so x / r.width() runs smoothly from
    // 0 to 1 instead of being cut to a whole number.
    for (int x = 0; x <= r.width(); x += 2) {
        const double t = x / r.width();
        // The swing grows from left to right: 0.35 * 0.12 is about 4% of the height at the left
        // edge and 12% at the right. The sine makes seven full turns over the width.
        const double envelope = 0.35 + 0.65 * t;
        wave.lineTo(x, mid - envelope * r.height() * 0.12 * std::sin(t * 6.283 * 7));
    }
    p.setPen(QPen(QColor(0x9F, 0xE2, 0xFF, 190), 2.2));
    p.drawPath(wave);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // Seven lines at the eighths of the height; starting at 1 and stopping before 8 leaves out the
    // top and bottom edges.
    for (int i = 1; i < 8; ++i)
        p.drawLine(QPointF(0, r.height() * i / 8.0), QPointF(r.width(), r.height() * i / 8.0));

    QFont title = SansFont(26, true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, r.height() * 0.16, r.width(), r.height() * 0.25), Qt::AlignCenter, QStringLiteral("Quillon"));
    p.setFont(SansFont(10));
    p.setPen(QColor(0xD6, 0xEC, 0xFF));
    p.drawText(QRectF(0, r.height() * 0.38, r.width(), r.height() * 0.1), Qt::AlignCenter,
               QStringLiteral("Test Set verification"));
}

}  // namespace quillon::qt
