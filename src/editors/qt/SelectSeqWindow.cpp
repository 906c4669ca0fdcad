/*
 * Shows a list of sequences with the description of the chosen one, both taken from a core form. A
 * row change goes to core_.Click, and the core answers through Changed, which redraws the list,
 * the texts and the Select button. Back, Quit and Select are passed on in the same way, and the
 * core's OpenRunWindow callback puts the run window in this window's place.
 */
#include "editors/qt/SelectSeqWindow.hpp"

#include <QGroupBox>

#include "editors/qt/SelectRunParts.hpp"

namespace quillon::qt {

frmSelectSeqWindow::frmSelectSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : CoreWindow(std::move(handOver)),
      state_(state),
      platform_(platform),
      navigator_(navigator),
      core_(state, platform, navigator)
{
    setObjectName(QStringLiteral("frmSelectSeq"));
    NoControlBox(this);
    setFixedSize(Tw(kPickerWidthTwips), Tw(kPickerHeightTwips));
    setFont(SansFont(8.25, true));
    setWindowTitle(ToQ(core_.Caption));

    PickerLabel(this, "lblTestSetCaption", QStringLiteral("Test Set:"), 240, 240, 960, 255);
    lblTestSet_ = PickerLabel(this, "lblTestSet", QString(), 1200, 240, 5520, 255);

    auto* frame = new QGroupBox(QStringLiteral("Test Sequences"), this);
    frame->setObjectName(QStringLiteral("fraSeq"));
    PlaceTw(frame, 240, 600, 2535, 3255);
    lstSeq_ = new QListWidget(frame);
    lstSeq_->setObjectName(QStringLiteral("lstSeq"));
    // Coordinates inside a group box count from the box, not the window: this list starts at 240 +
    // 120 = 360 across and 600 + 300 = 900 down.
    PlaceTw(lstSeq_, 120, 300, 2295, 2835);

    PickerLabel(this, "lblDescrCaption", QStringLiteral("Sequence Descripton:"), 3000, 720, 3720, 255);
    lblDescr_ = PickerLabel(this, "lblDescr", QString(), 3000, 1020, 3720, 2160, true);

    cmdSelect_ = PickerButton(this, "cmdSelect", core_.cmdSelect, 0);
    cmdBack_ = PickerButton(this, "cmdBack", core_.cmdBack, 1);
    cmdQuit_ = PickerButton(this, "cmdQuit", core_.cmdQuit, 2);

    connect(lstSeq_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.Click(row);
    });
    // The row is looked up from the item at the moment of the double-click, so it matches the list
    // as shown. Unlike the row signal it needs no Rendering check, since filling the list does not
    // emit it.
    connect(lstSeq_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { core_.DoubleClick(lstSeq_->row(item)); });
    connect(cmdSelect_, &QPushButton::clicked, this, [this] { core_.Select(); });
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });

    core_.Changed = [this] { Render(); };
    core_.OpenRunWindow = [this] { OpenRunWindowFrom(this, state_, platform_, navigator_, handOver_); };
}

frmSelectSeqWindow::~frmSelectSeqWindow()
{
    // The core is a member and outlives this body, so it must not keep a callback that would
    // render a window being torn down.
    core_.Changed = nullptr;
}

void frmSelectSeqWindow::Load()
{
    core_.Load();
    // Draws before showing, so the window appears already filled, whether or not the core called
    // Changed while loading.
    Render();
    ShowLoaded();
}

void frmSelectSeqWindow::Render()
{
    if (!BeginRender())
        return;
    ShowEntries(lstSeq_, core_.lstSeq, core_.ListIndex);
    lblTestSet_->setText(ToQ(core_.lblTestSet));
    lblDescr_->setText(ToQ(core_.lblDescr));
    cmdSelect_->setEnabled(core_.cmdSelect.Enabled);
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
