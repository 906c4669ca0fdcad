/*
 * Builds the window in which a test is picked to run, adding the test list and an information
 * panel to the frame that RunPickerWindow provides. The base forwards clicks to the core and calls
 * Render when the core reports a change; Render then copies the core's state into the controls.
 */
#include "editors/qt/SelectRunWindow.hpp"

#include <QGroupBox>

namespace quillon::qt {

frmSelectRunWindow::frmSelectRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : RunPickerWindow(state, platform, navigator, std::move(handOver), "frmSelectRun")
{
    lstTest_ = new QListWidget(this);
    lstTest_->setObjectName(QStringLiteral("lstTest"));
    lstTest_->setToolTip(ToQ(core_.lstTestToolTip));
    PlaceTw(lstTest_, 240, 720, 2055, 3135);

    auto* info = new QGroupBox(QStringLiteral("Information About the Selected Test"), this);
    info->setObjectName(QStringLiteral("fraInfo"));
    PlaceTw(info, 2520, 600, 4200, 3255);
    PickerLabel(info, "lblBandCaption", QStringLiteral("Band:"), 120, 360, 1080, 255);
    lblBand_ = PickerLabel(info, "lblBand", QString(), 1200, 360, 2880, 255);
    PickerLabel(info, "lblChannelsCaption", QStringLiteral("Channels:"), 120, 720, 1080, 255);
    lblChannels_ = PickerLabel(info, "lblChannels", QString(), 1200, 720, 2880, 975, true);
    PickerLabel(info, "lblDescrCaption", QStringLiteral("Description:"), 120, 1800, 3960, 255);
    lblDescr_ = PickerLabel(info, "lblDescr", QString(), 120, 2040, 3960, 1095, true);

    // Needs lstTest_ to exist, and creates the Select button that RenderPickerRow later writes to.
    AddListAndButtons(lstTest_);
}

void frmSelectRunWindow::Render()
{
    if (!BeginRender())
        return;
    // Moving the current row here emits currentRowChanged, which the base ignores while rendering.
    ShowEntries(lstTest_, core_.lstTest, core_.ListIndex);
    lblBand_->setText(ToQ(core_.Info.lblBand));
    ShowListInLabel(lblChannels_, ToQ(core_.Info.lblChannels));
    lblDescr_->setText(ToQ(core_.Info.lblDescr));
    RenderPickerRow();
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
