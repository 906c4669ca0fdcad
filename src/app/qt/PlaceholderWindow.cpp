/*
 * Builds a small fixed-size window whose text names the missing window, with one button that runs
 * the callback handed to the constructor. The window itself neither hides nor closes on a click;
 * what happens next is up to that callback. A close that comes from the window system is refused,
 * while a close made by the program goes through.
 */
#include "app/qt/PlaceholderWindow.hpp"

#include <QCloseEvent>

#include "platform/qt/Twips.hpp"

namespace quillon::qt {

PlaceholderWindow::PlaceholderWindow(const QString& name, const QString& title, std::function<void()> back)
    : message_(new QLabel(this)), cmdBack_(new QPushButton(QStringLiteral("&Back"), this)), back_(std::move(back))
{
    setObjectName(name);
    NoControlBox(this);
    setWindowTitle(title);
    setFixedSize(Tw(6600), Tw(2700));
    setFont(SansFont(8.25, true));
    message_->setObjectName(QStringLiteral("lblPlaceholder"));
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setText(
        QStringLiteral("The window \"%1\" (%2) is not part of this version of Quillon yet.").arg(title, name));
    // Margins of 360 on both sides leave 6600 - 720 = 5880 for the text.
    PlaceTw(message_, 360, 360, 6600 - 720, 1200);
    cmdBack_->setObjectName(QStringLiteral("cmdBack"));
    cmdBack_->setDefault(true);
    PlaceTw(cmdBack_, (6600 - 1500) / 2, 1860, 1500, 495);
    connect(cmdBack_, &QPushButton::clicked, this, [this] {
        // An empty callback makes the click do nothing; calling an empty std::function would
        // throw.
        if (back_)
            back_();
    });
    CentreOnScreen(this);
}

}  // namespace quillon::qt

namespace quillon::qt {

void PlaceholderWindow::closeEvent(QCloseEvent* event)
{
    // No control box, as the windows it stands in for: only "&Back" leaves it.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

}  // namespace quillon::qt
