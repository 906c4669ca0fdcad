#include "editors/qt/SelectRunWindow.hpp"

#include <QGroupBox>

#include "editors/qt/SelectRunParts.hpp"

namespace quillon::qt {

frmSelectRunWindow::frmSelectRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : CoreWindow(std::move(handOver)),
      state_(state),
      platform_(platform),
      navigator_(navigator),
      core_(state, platform, navigator)
{
    setObjectName(QStringLiteral("frmSelectRun"));
    NoControlBox(this);
    setFixedSize(Tw(kPickerWidthTwips), Tw(kPickerHeightTwips));
    setFont(SansFont(8.25, true));
    setWindowTitle(ToQ(core_.Caption));

    PickerLabel(this, "lblTestSetCaption", QStringLiteral("Test Set:"), 240, 240, 960, 255);
    lblTestSet_ = PickerLabel(this, "lblTestSet", QString(), 1200, 240, 5520, 255);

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

    cmdSelect_ = PickerButton(this, "cmdSelect", core_.cmdSelect, 0);
    cmdBack_ = PickerButton(this, "cmdBack", core_.cmdBack, 1);
    cmdQuit_ = PickerButton(this, "cmdQuit", core_.cmdQuit, 2);

    connect(lstTest_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.Click(row);
    });
    connect(lstTest_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (core_.cmdSelect.Enabled)
            core_.DoubleClick(lstTest_->row(item));
    });
    connect(cmdSelect_, &QPushButton::clicked, this, [this] { core_.Select(); });
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });

    core_.Changed = [this] { Render(); };
    core_.OpenRunWindow = [this] { OpenRunWindowFrom(this, state_, platform_, navigator_, handOver_); };
}

frmSelectRunWindow::~frmSelectRunWindow()
{
    core_.Changed = nullptr;
}

void frmSelectRunWindow::Load()
{
    core_.Load();
    Render();
    ShowLoaded();
}

void frmSelectRunWindow::Render()
{
    if (!BeginRender())
        return;
    ShowEntries(lstTest_, core_.lstTest, core_.ListIndex);
    lblTestSet_->setText(ToQ(core_.lblTestSet));
    lblBand_->setText(ToQ(core_.Info.lblBand));
    ShowListInLabel(lblChannels_, ToQ(core_.Info.lblChannels));
    lblDescr_->setText(ToQ(core_.Info.lblDescr));
    cmdSelect_->setEnabled(core_.cmdSelect.Enabled);
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
