/*
 * Centres a window by its frame within the part of the screen that panels leave free, and leaves
 * it where it is when no screen exists.
 */
#include "platform/qt/Twips.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace quillon::qt {

void CentreOnScreen(QWidget* w)
{
    QScreen* screen = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = w->frameGeometry().size().isValid() ? w->frameGeometry().size() : w->size();
    w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace quillon::qt
