#include "script/qt/CalFacView.hpp"

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

CalFacView::CalFacView(ucCalFac& core, QWidget* parent) : QGroupBox(parent), core_(core)
{
    setObjectName(QStringLiteral("ucCalFac"));
    setTitle(ToQ(ucCalFac::kCaption));
    setToolTip(ToQ(ucCalFac::kToolTip));
    setFixedSize(Tw(ucCalFac::kWidthTwips), Tw(ucCalFac::kHeightTwips));
    setFont(SansFont(8.25, true));
    for (size_t i = 0; i < lamps_.size(); ++i) {
        const auto& ind = core.shpCal()[i];
        lamps_[i] = new LampWidget(this);
        lamps_[i]->setObjectName(QStringLiteral("shpCal%1").arg(i));
        lamps_[i]->move(Tw(ind.LampPlace.Left), Tw(ind.LampPlace.Top));
        labels_[i] = new QLabel(ToQ(ind.Label), this);
        labels_[i]->setObjectName(QStringLiteral("lblCal%1").arg(i));
        labels_[i]->move(Tw(ind.LabelPlace.Left), Tw(ind.LabelPlace.Top));
        labels_[i]->adjustSize();
    }
    core_.Changed = [this] { Render(); };
    Render();
}

CalFacView::~CalFacView()
{
    core_.Changed = nullptr;
}

void CalFacView::Render()
{
    for (size_t i = 0; i < lamps_.size(); ++i)
        lamps_[i]->Show(core_.shpCal()[i].Lamp);
}

}  // namespace quillon::qt
