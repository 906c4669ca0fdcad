/*
 * Draws the run window's lamps, status text and test indicators with Qt from the state of core
 * objects that know nothing of widgets. The two views hook into their core's Changed when built
 * and unhook when destroyed, so a core must outlive its view. StatusLabelView also lends its core
 * a text measurer, and Render then takes over the size the core reports.
 */
#include "run/qt/IndicatorViews.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

QColor ColorOf(OleColor color, const QPalette& palette)
{
    // The button face stands for a system colour and carries no usable red, green and blue, so the
    // palette supplies it.
    if (color == kColorButtonFace)
        return palette.color(QPalette::Button);
    // Red sits in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QFont LabelQFont(const LabelFont& font)
{
    QFont f = font.Face == "Courier New" ? CourierFont(font.PointSize, font.Bold) : SansFont(font.PointSize, font.Bold);
    f.setUnderline(font.Underline);
    return f;
}

LampWidget::LampWidget(QWidget* parent) : QWidget(parent)
{
    Show(shape_);
}

void LampWidget::Show(const Shape& shape)
{
    // The shape is copied, as painting happens later, after update has been handled.
    shape_ = shape;
    setFixedSize(Tw(shape.WidthTwips), Tw(shape.HeightTwips));
    update();
}

void LampWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
    painter.setPen(borderColor());
    // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is made
    // one pixel smaller to keep them visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

StatusLabelView::StatusLabelView(ucStatusLabel& core, QWidget* parent)
    : QWidget(parent), core_(core), lblStatus_(new QLabel(this))
{
    setObjectName(QStringLiteral("ucStatusLabel"));
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setFont(LabelQFont(core.Font()));
    core_.Changed = [this] { Render(); };
    core_.SetMeasurer([](const std::string& text, const LabelFont& font) {
        // Qt measures in pixels and the core counts in twips, 15 to the pixel: a text 100 pixels
        // wide is reported as 1500.
        const QSize size = QFontMetrics(LabelQFont(font)).size(Qt::TextSingleLine, ToQ(text));
        return SizeTwips{size.width() * 15, size.height() * 15};
    });
}

StatusLabelView::~StatusLabelView()
{
    core_.Changed = nullptr;
    core_.SetMeasurer(nullptr);
}

void StatusLabelView::Render()
{
    // setFixedSize can raise resizeEvent before it returns; the flag keeps that from being passed
    // to the core as a resize from outside.
    rendering_ = true;
    lblStatus_->setText(ToQ(core_.Text()));
    QPalette pal = lblStatus_->palette();
    pal.setColor(QPalette::WindowText, ColorOf(core_.ForeColor(), pal));
    lblStatus_->setPalette(pal);
    const QSize size(Tw(core_.Size().Width), Tw(core_.Size().Height));
    lblStatus_->setGeometry(QRect(QPoint(0, 0), size));
    setFixedSize(size);
    rendering_ = false;
}

QColor StatusLabelView::textColor() const
{
    return lblStatus_->palette().color(QPalette::WindowText);
}

void StatusLabelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!rendering_)
        core_.Resize();
}

TestRunningView::TestRunningView(ucTestRunning& core, QWidget* parent) : QGroupBox(parent), core_(core)
{
    setObjectName(QStringLiteral("ucTestRunning"));
    setTitle(ToQ(ucTestRunning::kCaption));
    setToolTip(ToQ(ucTestRunning::kToolTip));
    setFixedSize(Tw(ucTestRunning::kWidthTwips), Tw(ucTestRunning::kHeightTwips));
    setFont(SansFont(8.25, true));
    for (size_t i = 0; i < 4; ++i) {
        const auto& ind = core.Indicators()[i];
        lamps_[i] = new LampWidget(this);
        lamps_[i]->setObjectName(QStringLiteral("shp%1").arg(i));
        lamps_[i]->move(Tw(ind.LampPlace.Left), Tw(ind.LampPlace.Top));
        labels_[i] = new QLabel(ToQ(ind.Label), this);
        labels_[i]->setObjectName(QStringLiteral("lbl%1").arg(i));
        labels_[i]->move(Tw(ind.LabelPlace.Left), Tw(ind.LabelPlace.Top));
    }
    // Hooked up only once all lamps and labels exist, because Render touches each of them.
    core_.Changed = [this] { Render(); };
    Render();
}

TestRunningView::~TestRunningView()
{
    core_.Changed = nullptr;
}

void TestRunningView::Render()
{
    for (size_t i = 0; i < 4; ++i) {
        const auto& ind = core_.Indicators()[i];
        lamps_[i]->Show(ind.Lamp);
        QFont f = labels_[i]->font();
        f.setUnderline(ind.Underlined);
        labels_[i]->setFont(f);
        // The label is sized again after its font was set, since it has no layout to do so.
        labels_[i]->adjustSize();
    }
}

}  // namespace quillon::qt
