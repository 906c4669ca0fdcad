/*
 * Keeps three lamps in step with the core control: its Changed callback runs Render, which copies
 * each lamp's state to its widget.
 */
#include "script/qt/CalFacView.hpp"

namespace quillon::qt {

CalFacView::CalFacView(ucCalFac& core, QWidget* parent) : QGroupBox(parent), core_(core)
{
    SetUpLampFrame(*this, "ucCalFac", ucCalFac::kCaption, ucCalFac::kToolTip, ucCalFac::kWidthTwips,
                   ucCalFac::kHeightTwips);
    for (size_t i = 0; i < lamps_.size(); ++i)
        AddFrameLamp(*this, core.shpCal()[i], i, QStringLiteral("shpCal"), QStringLiteral("lblCal"), lamps_[i],
                     labels_[i]);
    core_.Changed = [this] { Render(); };
    Render();
}

CalFacView::~CalFacView()
{
    // The callback captures this view, so left set it would call a destroyed object on the core's
    // next change.
    core_.Changed = nullptr;
}

void CalFacView::Render()
{
    for (size_t i = 0; i < lamps_.size(); ++i)
        lamps_[i]->Show(core_.shpCal()[i].Lamp);
}

}  // namespace quillon::qt
