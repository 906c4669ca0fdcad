/*
 * Lays out and runs the modal cabling dialog from the state held in the core window. Render reads
 * the core's picture path, text box and height afresh, so ShowModal calls it just before exec() to
 * pick up what was set since the last showing. Positions are worked out in twips from the top
 * down: the text's line count decides how far the box grows, and the buttons and the window's
 * height follow by the same amount. Each button tells the core first and then accepts the dialog.
 */
#include "script/qt/SetupWindow.hpp"

#include <QFontMetrics>
#include <QPixmap>
#include <QTextLayout>

#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

constexpr int kPictureTopTwips = 120;
constexpr int kPictureHeightTwips = 3840;
constexpr int kLabelTopTwips = 4080;
constexpr int kButtonWidthTwips = 1095;
constexpr int kButtonHeightTwips = 375;
constexpr int kButtonGapTwips = 240;
// The part of a window's height that its caption and borders take.
constexpr int kFrameTwips = 405;

}  // namespace

SetupWindow::SetupWindow(frmSetup& core, AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      core_(core),
      state_(state),
      img1_(new QLabel(this)),
      label_(new QLabel(ToQ(frmSetup::kLabel), this)),
      txt1_(new QPlainTextEdit(this)),
      cmdCont_(new QPushButton(ToQ(frmSetup::kContCaption), this)),
      cmdBack_(new QPushButton(ToQ(frmSetup::kBackCaption), this))
{
    setObjectName(QStringLiteral("frmSetup"));
    KeepTitleButtons(this, Qt::Dialog, {});
    setWindowTitle(ToQ(frmSetup::kCaption));
    setModal(true);
    img1_->setObjectName(QStringLiteral("img1"));
    img1_->setAlignment(Qt::AlignCenter);
    txt1_->setObjectName(QStringLiteral("txt1"));
    txt1_->setReadOnly(true);
    txt1_->setFont(SansFont(8.25));
    txt1_->setFrameShape(QFrame::NoFrame);
    // A margin would leave the text less room than the full width LineCount wraps to, and the box
    // could then need more lines than were counted.
    txt1_->document()->setDocumentMargin(0);
    txt1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    label_->setFont(SansFont(8.25, true));
    cmdCont_->setObjectName(QStringLiteral("cmdCont"));
    cmdCont_->setToolTip(ToQ(frmSetup::kContToolTip));
    cmdCont_->setFont(SansFont(8.25, true));
    cmdBack_->setObjectName(QStringLiteral("cmdBack"));
    cmdBack_->setToolTip(ToQ(frmSetup::kBackToolTip));
    cmdBack_->setFont(SansFont(8.25, true));

    connect(cmdCont_, &QPushButton::clicked, this, [this] {
        core_.Cont();
        accept();
    });
    connect(cmdBack_, &QPushButton::clicked, this, [this] {
        core_.Back(state_);
        accept();
    });
    // LineCount is static and captures nothing, so the core can go on using it after this window
    // is destroyed.
    core_.LineCounter = &SetupWindow::LineCount;
    Render();
}

SetupWindow::~SetupWindow() = default;

int SetupWindow::LineCount(const std::string& text, int widthTwips)
{
    const QString all = ToQ(ReplaceAll(text, "\r\n", "\n"));
    const qreal width = Tw(widthTwips);
    int lines = 0;
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, SansFont(8.25));
        layout.beginLayout();
        int count = 0;
        // Each line needs its width before the next createLine(), which starts where the previous
        // line broke; an invalid line means the paragraph is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        // A paragraph counts as at least one line, so blank lines keep their row: "A\n\nB" gives
        // 3.
        lines += count > 0 ? count : 1;
    }
    return lines > 0 ? lines : 1;
}

void SetupWindow::Render()
{
    const TextBoxState& box = core_.txt1;
    const int width = frmSetup::kWidthTwips;
    const int inner = width - 2 * frmSetup::kTextLeftTwips;
    PlaceTw(img1_, frmSetup::kTextLeftTwips, kPictureTopTwips, inner, kPictureHeightTwips);
    PlaceTw(label_, frmSetup::kTextLeftTwips, kLabelTopTwips, inner, 255);
    // The box is sized in lines of 225 twips; where this desktop's font needs taller lines, the box and
    // the window grow by the difference so no instruction is hidden behind a scroll bar.
    const int lines = LineCount(box.Text, box.WidthTwips);
    // Pixels become twips at 15 each, with 6 pixels to spare: 4 lines of 16 pixels need (64 + 6) *
    // 15 = 1050 twips, so a box 930 high grows by 120.
    const int neededTwips = (lines * QFontMetrics(txt1_->font()).lineSpacing() + 6) * 15;
    const int extraTwips = neededTwips > box.HeightTwips ? neededTwips - box.HeightTwips : 0;
    PlaceTw(txt1_, box.LeftTwips, box.TopTwips, box.WidthTwips, box.HeightTwips + extraTwips);
    const int buttonsTop = box.TopTwips + box.HeightTwips + extraTwips + kButtonGapTwips;
    PlaceTw(cmdCont_, width - frmSetup::kTextLeftTwips - 2 * kButtonWidthTwips - 120, buttonsTop, kButtonWidthTwips,
            kButtonHeightTwips);
    PlaceTw(cmdBack_, width - frmSetup::kTextLeftTwips - kButtonWidthTwips, buttonsTop, kButtonWidthTwips,
            kButtonHeightTwips);
    // The core's height includes caption and borders, but setFixedSize takes the size without
    // them, so 5520 twips with no growth becomes 5115.
    setFixedSize(Tw(width), Tw(core_.HeightTwips + extraTwips - kFrameTwips));

    QPixmap picture;
    if (!core_.PicturePath.empty())
        picture.load(QString::fromLocal8Bit(core_.PicturePath.c_str()));
    // An empty path and a file that fails to load both end here, so the previous picture never
    // stays beside new instructions. Scaling uses the label's size, which is why the label is
    // placed first.
    if (picture.isNull())
        img1_->clear();
    else
        img1_->setPixmap(picture.scaled(img1_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QString text = ToQ(ReplaceAll(box.Text, "\r\n", "\n"));
    // Setting the text again would reset the cursor and scroll position, so unchanged text is left
    // alone.
    if (txt1_->toPlainText() != text)
        txt1_->setPlainText(text);
}

void SetupWindow::ShowModal()
{
    Render();
    exec();
}

}  // namespace quillon::qt
