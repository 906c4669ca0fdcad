/*
 * Connects the core test editor to its widgets. Typed characters are first offered to core_ by
 * eventFilter; whatever then changes the channel box goes to core_ as whole text, and ShowKept
 * puts back what the core kept. Buttons and list clicks call core_ directly. Changes in core_ come
 * back through OnChange to Render, whose own edits the handlers skip by checking Rendering(). Load
 * needs the finished window, and gives the channel box the focus at the end.
 */
#include "editors/qt/TestEditorWindow.hpp"

#include <QGroupBox>

#include "editors/qt/SelectRunParts.hpp"
#include "editors/qt/TestEditorKeys.hpp"

namespace quillon::qt {

namespace {

// In the units that Tw converts. The right-hand column starts at 5640 and is 2880 wide, so it ends
// at 8520, and a margin of 240 makes 8760.
constexpr int kWidth = 8760;
constexpr int kHeight = 6360;

// Local to this source file; the sequence editor has its own Button with a height of 435 instead
// of 495. Enabled is left to Render.
QPushButton* Button(QWidget* parent, const char* name, const ButtonState& state, int left, int top, int width = 1215)
{
    auto* button = new QPushButton(ToQ(state.Caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(ToQ(state.ToolTip));
    PlaceTw(button, left, top, width, 495);
    return button;
}

}  // namespace

frmEditWindow::frmEditWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : CoreWindow(std::move(handOver)), core_(state, platform, navigator)
{
    setObjectName(QStringLiteral("frmEdit"));
    NoControlBox(this);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25, true));
    setWindowTitle(ToQ(core_.Caption));

    auto* info = new QGroupBox(QStringLiteral("Information About the Selected Test"), this);
    info->setObjectName(QStringLiteral("fraInfo"));
    PlaceTw(info, 240, 120, 5160, 2880);
    PickerLabel(info, "lblTestCaption", QStringLiteral("Test:"), 120, 360, 1260, 255);
    lblTest_ = PickerLabel(info, "lblTest", QString(), 1380, 360, 3660, 255);
    PickerLabel(info, "lblTestSetCaption", QStringLiteral("Test Set:"), 120, 720, 1260, 255);
    lblTestSet_ = PickerLabel(info, "lblTestSet", QString(), 1380, 720, 3660, 255);
    PickerLabel(info, "lblBandCaption", QStringLiteral("Band:"), 120, 1080, 1260, 255);
    lblBand_ = PickerLabel(info, "lblBand", QString(), 1380, 1080, 3660, 255);
    PickerLabel(info, "lblDescrCaption", QStringLiteral("Description:"), 120, 1440, 1260, 255);
    txtDescr_ = new QPlainTextEdit(info);
    txtDescr_->setObjectName(QStringLiteral("txtDescr"));
    txtDescr_->setToolTip(ToQ(core_.txtDescrToolTip));
    txtDescr_->setFont(SansFont(8.25, false));
    txtDescr_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TabMovesOn(txtDescr_);
    PlaceTw(txtDescr_, 1380, 1440, 3660, 1275);

    auto* channel = new QGroupBox(QStringLiteral("Channel"), this);
    channel->setObjectName(QStringLiteral("fraChannel"));
    PlaceTw(channel, 240, 3240, 2400, 1575);
    txtChan_ = new QLineEdit(channel);
    txtChan_->setObjectName(QStringLiteral("txtChan"));
    txtChan_->setToolTip(ToQ(core_.txtChanToolTip));
    // Selected text cannot be dragged out of the box. Text dropped into it still arrives through
    // textChanged.
    txtChan_->setDragEnabled(false);
    PlaceTw(txtChan_, 120, 360, 2160, 375);
    cmdAdd_ = Button(channel, "cmdAdd", core_.cmdAdd, 120, 900);

    lstChan_ = new QListWidget(this);
    lstChan_->setObjectName(QStringLiteral("lstChan"));
    lstChan_->setToolTip(ToQ(core_.lstChanToolTip));
    PlaceTw(lstChan_, 2880, 3360, 1335, 2415);
    cmdDelete_ = Button(this, "cmdDelete", core_.cmdDelete, 4320, 3360, 1080);

    PickerLabel(this, "lblChansCaption", QStringLiteral("Channels Available"), 5640, 240, 2880, 255);
    lblChans_ = PickerLabel(this, "lblChans", QString(), 5640, 540, 2880, 2460, true);

    auto* test = new QGroupBox(QStringLiteral("Test"), this);
    test->setObjectName(QStringLiteral("fraTest"));
    PlaceTw(test, 5640, 3240, 2880, 1095);
    cmdSave_ = Button(test, "cmdSave", core_.cmdSave, 120, 420);
    // Ends at 1545 + 1215 = 2760, which leaves the same 120 to the frame's edge (2880) as cmdSave
    // has on the left.
    cmdCreate_ = Button(test, "cmdCreate", core_.cmdCreate, 1545, 420);

    cmdBack_ = Button(this, "cmdBack", core_.cmdBack, 5760, 5280);
    cmdQuit_ = Button(this, "cmdQuit", core_.cmdQuit, 7185, 5280);

    txtChan_->installEventFilter(this);
    txtDescr_->installEventFilter(this);
    connect(txtChan_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (Rendering())
            return;
        // Copied before the core runs, because a Render during SetChannelText may replace the
        // box's text, and ShowKept has to compare with what the box took in.
        const std::string edited = FromQ(text);
        const size_t caret = core_.SetChannelText(edited);
        // If the core kept "123" of "12a3" and returned 3, the box shows "123" with the caret
        // after the 3. ShowKept blocks the box's signals, so this does not start the handler
        // again.
        ShowKept(txtChan_, edited, core_.txtChan, caret);
    });
    ForwardDescription(txtDescr_, core_);
    // Row -1 means that no row is current, as in an emptied list, and is not a click.
    connect(lstChan_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering() && row >= 0)
            core_.ClickChannel(row);
    });
    // Clicking the row that is already current does not emit currentRowChanged, so this signal
    // covers it. A click on another row emits both, and ClickChannel then runs twice with the same
    // row.
    connect(lstChan_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!Rendering())
            core_.ClickChannel(lstChan_->row(item));
    });
    connect(cmdAdd_, &QPushButton::clicked, this, [this] { core_.Add(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { core_.Delete(); });
    connect(cmdSave_, &QPushButton::clicked, this, [this] { core_.Save(); });
    connect(cmdCreate_, &QPushButton::clicked, this, [this] { core_.Create(); });
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });

    // Comes after the widgets are built, since Render writes to them.
    core_.OnChange = [this] { Render(); };
}

frmEditWindow::~frmEditWindow()
{
    // Cuts the callback before the members go, so that core_ cannot reach a half-destroyed window.
    core_.OnChange = nullptr;
}

void frmEditWindow::Load()
{
    core_.Load();
    Render();
    ShowLoaded();
    // Typing can start in the channel box at once, whatever had the focus when the window was
    // shown.
    txtChan_->setFocus();
}

// True swallows the key, false passes it on to the box. The cast below relies on the check that
// the event is a key press.
bool frmEditWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != txtChan_ && watched != txtDescr_))
        return QWidget::eventFilter(watched, event);
    const auto typed = TypedChar(static_cast<QKeyEvent*>(event));
    if (!typed)
        return false;
    // Each box has its own rule in the core. A key that is taken still goes on to the box, which
    // inserts it and reports the new text.
    const bool taken = watched == txtChan_ ? core_.KeyChannel(*typed) : core_.KeyDescr(*typed);
    // A refused key never reaches the box.
    return !taken;
}

void frmEditWindow::Render()
{
    if (!BeginRender())
        return;
    lblTest_->setText(ToQ(core_.lblTest));
    lblTestSet_->setText(ToQ(core_.lblTestSet));
    lblBand_->setText(ToQ(core_.lblBand));
    // Turns CR LF into Qt's plain line break: "1\r\n2" becomes "1\n2", still two lines.
    lblChans_->setText(ToQ(core_.lblChans).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (FromQ(txtDescr_->toPlainText()) != core_.txtDescr)
        txtDescr_->setPlainText(ToQ(core_.txtDescr));
    // setText moves the caret to the end, so equal text is left alone and the caret stays where
    // the user is typing.
    if (FromQ(txtChan_->text()) != core_.txtChan)
        txtChan_->setText(ToQ(core_.txtChan));
    ShowEntries(lstChan_, core_.lstChan, core_.ChanIndex);
    cmdAdd_->setEnabled(core_.cmdAdd.Enabled);
    cmdDelete_->setEnabled(core_.cmdDelete.Enabled);
    cmdSave_->setEnabled(core_.cmdSave.Enabled);
    cmdCreate_->setEnabled(core_.cmdCreate.Enabled);
    // ChannelFocus is compared with the last value seen, so one change moves the focus once. When
    // it goes from 0 to 1, this render moves the focus and the next one, still at 1, does not.
    // Setting the focus in each render would pull the user out of the description box.
    if (focusSeen_ != core_.ChannelFocus) {
        focusSeen_ = core_.ChannelFocus;
        txtChan_->setFocus();
    }
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
