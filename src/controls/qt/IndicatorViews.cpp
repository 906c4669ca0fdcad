/*
 * Draws the status line and the lamp frame from their core objects. Each view hooks its Render to
 * the core's Changed, so a change in the core is copied into the Qt widgets at once. The status
 * view also lends the core a measurer based on real font metrics, which decides where text is cut.
 * The views hold the cores by reference and unhook in their destructors, so a core must outlive
 * its view.
 */
#include "controls/qt/IndicatorViews.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

QColor ColorOf(OleColor color, const QPalette& palette)
{
    // Must come before the byte split, which would read 0x8000000F as a red of 15.
    if (color == kColorButtonFace)
        return palette.color(QPalette::Button);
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
    shape_ = shape;
    setFixedSize(Tw(shape.WidthTwips), Tw(shape.HeightTwips));
    update();
}

void LampWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
    painter.setPen(borderColor());
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so a 9 by 9 lamp
    // needs 8 by 8 to keep its border inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

StatusLabelView::StatusLabelView(ucStatusLabel& core, QWidget* parent)
    : QWidget(parent), core_(core), lblStatus_(new QLabel(this))
{
    setObjectName(QStringLiteral("ucStatusLabel"));
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setFont(LabelQFont(core.Font()));
    // Hooked before the measurer is set: SetMeasurer refits and calls Changed, which gives the
    // first Render.
    core_.Changed = [this] { Render(); };
    core_.SetMeasurer([](const std::string& text, const LabelFont& font) {
        const QSize size = QFontMetrics(LabelQFont(font)).size(Qt::TextSingleLine, ToQ(text));
        // The core counts in twips, 15 to the pixel: 80 pixels wide is 1200.
        return SizeTwips{size.width() * 15, size.height() * 15};
    });
}

StatusLabelView::~StatusLabelView()
{
    // Cleared first, since resetting the measurer refits the core and would otherwise call Render
    // on a view being destroyed.
    core_.Changed = nullptr;
    core_.SetMeasurer(nullptr);
}

void StatusLabelView::Render()
{
    // Setting the size below can raise resizeEvent; the flag stops that from going back through
    // the core into Render again.
    rendering_ = true;
    lblStatus_->setText(ToQ(core_.Shown()));
    lblStatus_->setToolTip(ToQ(core_.ToolTip()));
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
    // Only a resize from outside reaches the core, whose Changed then restores the label's size.
    if (!rendering_)
        core_.Resize();
}

void SetUpLampFrame(QGroupBox& frame, const char* objectName, const char* caption, const char* toolTip, int widthTwips,
                    int heightTwips)
{
    frame.setObjectName(QString::fromLatin1(objectName));
    frame.setTitle(ToQ(caption));
    frame.setToolTip(ToQ(toolTip));
    frame.setFixedSize(Tw(widthTwips), Tw(heightTwips));
    frame.setFont(SansFont(8.25, true));
}

void AddFrameLamp(QGroupBox& frame, const LampIndicator& indicator, size_t index, const QString& lampName,
                  const QString& labelName, LampWidget*& lamp, QLabel*& label)
{
    // The frame is the parent and owns both widgets; the caller's pointers only refer to them.
    lamp = new LampWidget(&frame);
    lamp->setObjectName(lampName + QString::number(index));
    lamp->move(Tw(indicator.LampPlace.Left), Tw(indicator.LampPlace.Top));
    label = new QLabel(ToQ(indicator.Label), &frame);
    label->setObjectName(labelName + QString::number(index));
    label->move(Tw(indicator.LabelPlace.Left), Tw(indicator.LabelPlace.Top));
    label->adjustSize();
}

TestRunningView::TestRunningView(ucTestRunning& core, QWidget* parent) : QGroupBox(parent), core_(core)
{
    SetUpLampFrame(*this, "ucTestRunning", ucTestRunning::kCaption, ucTestRunning::kToolTip, ucTestRunning::kWidthTwips,
                   ucTestRunning::kHeightTwips);
    for (size_t i = 0; i < lamps_.size(); ++i)
        AddFrameLamp(*this, core.Indicators()[i], i, QStringLiteral("shp"), QStringLiteral("lbl"), lamps_[i],
                     labels_[i]);
    core_.Changed = [this] { Render(); };
    // Setting the hook does not call it, so the first drawing is asked for here.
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
        labels_[i]->adjustSize();
    }
}

}  // namespace quillon::qt
