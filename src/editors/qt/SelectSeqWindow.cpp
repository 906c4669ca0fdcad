/*
 * Adds a sequence list and a description label to the shared run picker, which supplies the button
 * row, and redraws both from core_. The description shown is whatever core_ holds at that moment.
 */
#include "editors/qt/SelectSeqWindow.hpp"

#include <QGroupBox>

namespace quillon::qt {

frmSelectSeqWindow::frmSelectSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : RunPickerWindow(state, platform, navigator, std::move(handOver), "frmSelectSeq")
{
    auto* frame = new QGroupBox(QStringLiteral("Test Sequences"), this);
    frame->setObjectName(QStringLiteral("fraSeq"));
    PlaceTw(frame, 240, 600, 2535, 3255);
    lstSeq_ = new QListWidget(frame);
    lstSeq_->setObjectName(QStringLiteral("lstSeq"));
    PlaceTw(lstSeq_, 120, 300, 2295, 2835);

    PickerLabel(this, "lblDescrCaption", QStringLiteral("Sequence Descripton:"), 3000, 720, 3720, 255);
    lblDescr_ = PickerLabel(this, "lblDescr", QString(), 3000, 1020, 3720, 2160, true);

    // Needs the finished list, so it comes after lstSeq_ is built.
    AddListAndButtons(lstSeq_);
}

void frmSelectSeqWindow::Render()
{
    // A refused render returns here, so EndRender runs only after an accepted BeginRender.
    if (!BeginRender())
        return;
    ShowEntries(lstSeq_, core_.lstSeq, core_.ListIndex);
    lblDescr_->setText(ToQ(core_.lblDescr));
    RenderPickerRow();
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
