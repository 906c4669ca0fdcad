#pragma once
// Window geometry in twips: 15 twips are one logical pixel (96 dpi); Qt scales for high-DPI screens.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/qt/WindowHints.hpp"

namespace quillon::qt {

constexpr int Tw(int twips)
{
    return (twips + 7) / 15;
}

inline QRect TwRect(int left, int top, int width, int height)
{
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}

inline void PlaceTw(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(TwRect(left, top, width, height));
}

// "MS Sans Serif" and similar: a sans font at that size. The windows were laid out for a narrow face;
// Liberation Sans has those widths, where the desktop's default sans face is often wider and clips
// captions, so it is asked for first.
inline QFont SansFont(double pointSize, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// "Courier New" by name, with a monospace hint (fontconfig gives a metric-compatible face).
inline QFont CourierFont(double pointSize, bool bold = false)
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// A fixed-size top-level window without a close button (no control box).
inline void NoControlBox(QWidget* w)
{
    KeepTitleButtons(w, Qt::Window, {});
}

// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget* w);

}  // namespace quillon::qt
