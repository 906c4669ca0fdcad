#pragma once
// The frame "Cable Calibration Factors": renders the state of its core control, nothing more.
#include <QGroupBox>
#include <QLabel>
#include <array>

#include "controls/qt/IndicatorViews.hpp"
#include "script/CalFactors.hpp"

namespace quillon::qt {

class CalFacView : public QGroupBox
{
    Q_OBJECT
public:
    CalFacView(ucCalFac& core, QWidget* parent = nullptr);
    ~CalFacView() override;

    void Render();
    // shpCal(index) and its label.
    LampWidget* lamp(int index) const { return lamps_[static_cast<size_t>(index)]; }
    QLabel* label(int index) const { return labels_[static_cast<size_t>(index)]; }

private:
    ucCalFac& core_;
    std::array<LampWidget*, 3> lamps_{};
    std::array<QLabel*, 3> labels_{};
};

}  // namespace quillon::qt
