/*
 * Builds and drives the window in which the user picks a task. The constructor creates and places
 * the controls once, in twips; from then on Render copies texts, tool tips and enabled states from
 * core_ into them. A click runs core_.Click first and Render afterwards, so the controls show what
 * the click changed, and Load does the same around core_.Load before centring the window. A change
 * made to core_ from elsewhere stays unseen until Render is called again.
 */
#include "app/qt/TaskWindow.hpp"

#include <QCloseEvent>

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

constexpr int kWidth = 6600;
constexpr int kHeight = 6240;
constexpr int kButtonLeft = 900;
constexpr int kButtonWidth = 4800;
constexpr int kButtonHeight = 495;
constexpr int kFirstButtonTop = 1800;
constexpr int kButtonPitch = 600;
constexpr int kSmallWidth = 1500;

}  // namespace

// The labels and buttons have this window as their Qt parent, which deletes them; the pointers
// kept here own nothing.
frmTaskWindow::frmTaskWindow(AppState& state, Platform& platform, Navigator& navigator)
    : core_(state, platform, navigator),
      lblHeading_(new QLabel(this)),
      lblTitle_(new QLabel(this)),
      lblQuestion_(new QLabel(this)),
      lblVersion_(new QLabel(this)),
      lblBench_(new QLabel(this))
{
    setObjectName(QStringLiteral("frmTask"));
    NoControlBox(this);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25, true));

    lblHeading_->setObjectName(QStringLiteral("lblHeading"));
    lblHeading_->setAlignment(Qt::AlignCenter);
    lblHeading_->setFont(SansFont(9.75, true));
    lblHeading_->setStyleSheet(QStringLiteral("color: white; background-color: #0000C0;"));
    PlaceTw(lblHeading_, 0, 0, kWidth, 420);

    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setAlignment(Qt::AlignCenter);
    lblTitle_->setFont(SansFont(18, true));
    PlaceTw(lblTitle_, 0, 540, kWidth, 600);

    lblQuestion_->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion_->setAlignment(Qt::AlignCenter);
    lblQuestion_->setFont(SansFont(9.75, true));
    PlaceTw(lblQuestion_, 0, 1200, kWidth, 360);

    for (int i = 0; i < frmTask::kButtonCount; ++i) {
        const auto b = static_cast<frmTask::Button>(i);
        auto* button = new QPushButton(this);
        button->setObjectName(ToQ(core_.Buttons(b).Name));
        buttons_[i] = button;
        // Buttons before cmdHelp form the column in the order of the enumeration: index 2 lands at
        // 1800 + 2 * 600 = 3000.
        if (i < frmTask::cmdHelp)
            PlaceTw(button, kButtonLeft, kFirstButtonTop + i * kButtonPitch, kButtonWidth, kButtonHeight);
        connect(button, &QPushButton::clicked, this, [this, b] {
            core_.Click(b);
            Render();
        });
    }
    // The row of three small buttons under the column.
    const int rowTop = kFirstButtonTop + 5 * kButtonPitch + 180;
    // The row starts at 1800 + 5 * 600 + 180 = 4980. Three buttons of 1500 leave 4800 - 4500 =
    // 300, so each gap is 150 and the left edges are 900, 2550 and 4200; the last button ends at
    // 5700, flush with the column.
    const int gap = (kButtonWidth - 3 * kSmallWidth) / 2;
    PlaceTw(buttons_[frmTask::cmdHelp], kButtonLeft, rowTop, kSmallWidth, kButtonHeight);
    PlaceTw(buttons_[frmTask::cmdAbout], kButtonLeft + kSmallWidth + gap, rowTop, kSmallWidth, kButtonHeight);
    PlaceTw(buttons_[frmTask::cmdQuit], kButtonLeft + 2 * (kSmallWidth + gap), rowTop, kSmallWidth, kButtonHeight);

    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    lblVersion_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblVersion_->setFont(SansFont(8.25));
    PlaceTw(lblVersion_, kWidth - 2400, kHeight - 420, 2280, 300);

    // Under the row of small buttons, over the whole width: which bench the readings come from.
    lblBench_->setObjectName(QStringLiteral("lblBench"));
    lblBench_->setAlignment(Qt::AlignCenter);
    lblBench_->setFont(SansFont(8.25, true));
    lblBench_->setStyleSheet(QStringLiteral("color: #C00000;"));
    // The strip runs from 4980 + 495 + 60 = 5535 to 5805, just clear of the version label at 6240
    // - 420 = 5820.
    PlaceTw(lblBench_, 0, rowTop + kButtonHeight + 60, kWidth, 270);
    Render();
}

void frmTaskWindow::Load()
{
    core_.Load();
    Render();
    CentreOnScreen(this);
}

void frmTaskWindow::closeEvent(QCloseEvent* event)
{
    // The window system's close (Alt+F4) is refused; closing every window on the way out is not.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

void frmTaskWindow::Render()
{
    setWindowTitle(ToQ(core_.Caption));
    lblHeading_->setText(ToQ(core_.lblHeading));
    lblTitle_->setText(ToQ(core_.lblTitle));
    lblQuestion_->setText(ToQ(core_.lblQuestion));
    lblVersion_->setText(ToQ(core_.lblVersion));
    lblBench_->setText(ToQ(core_.lblBench));
    lblBench_->setVisible(!core_.lblBench.empty());
    for (int i = 0; i < frmTask::kButtonCount; ++i) {
        const TaskButton& b = core_.Buttons(static_cast<frmTask::Button>(i));
        buttons_[i]->setText(ToQ(b.Caption));
        buttons_[i]->setToolTip(ToQ(b.ToolTip));
        buttons_[i]->setEnabled(b.Enabled);
    }
}

}  // namespace quillon::qt
