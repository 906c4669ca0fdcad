#pragma once
// Qt views of the run window's lamps and status controls. They hold no behaviour: each renders the
// state of its core control, and the core controls call back when what they show changes.
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <array>

#include "controls/Indicators.hpp"

namespace quillon::qt {

// A stored colour (0x00BBGGRR, or 0x8000000F for the button face) as the desktop shows it.
QColor ColorOf(OleColor color, const QPalette& palette);
// The desktop font for a label font: "MS Sans Serif" is the system sans face at that size.
QFont LabelQFont(const LabelFont& font);

// A lamp: a small square painted in its fill colour inside its border colour. It reports the look
// it shows, so tests can read it back.
class LampWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LampWidget(QWidget* parent = nullptr);

    void Show(const Shape& shape);

    QColor fillColor() const { return ColorOf(shape_.FillColor, palette()); }
    QColor borderColor() const { return ColorOf(shape_.BorderColor, palette()); }
    bool isLit() const { return IsLit(shape_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
};

// The status line: the label lblStatus at the top-left corner, the control exactly its size.
class StatusLabelView : public QWidget
{
    Q_OBJECT
public:
    StatusLabelView(ucStatusLabel& core, QWidget* parent = nullptr);
    ~StatusLabelView() override;

    void Render();
    QLabel* label() const { return lblStatus_; }
    QColor textColor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ucStatusLabel& core_;
    QLabel* lblStatus_;
    bool rendering_ = false;
};

// The parts every frame of lamps shares: its caption, tool tip, size and font from its core control,
// and each lamp ("<lampName><i>") with its label ("<labelName><i>") where the indicator places them.
void SetUpLampFrame(QGroupBox& frame, const char* objectName, const char* caption, const char* toolTip, int widthTwips,
                    int heightTwips);
void AddFrameLamp(QGroupBox& frame, const LampIndicator& indicator, size_t index, const QString& lampName,
                  const QString& labelName, LampWidget*& lamp, QLabel*& label);

// The frame "Test Running" with its four lamps and labels.
class TestRunningView : public QGroupBox
{
    Q_OBJECT
public:
    TestRunningView(ucTestRunning& core, QWidget* parent = nullptr);
    ~TestRunningView() override;

    void Render();
    LampWidget* lamp(int index) const { return lamps_[static_cast<size_t>(index)]; }
    QLabel* label(int index) const { return labels_[static_cast<size_t>(index)]; }

private:
    ucTestRunning& core_;
    std::array<LampWidget*, 4> lamps_{};
    std::array<QLabel*, 4> labels_{};
};

}  // namespace quillon::qt
