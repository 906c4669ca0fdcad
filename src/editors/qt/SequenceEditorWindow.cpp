/*
 * Joins the core sequence editor to its widgets in a loop: a signal or key press calls core_, a
 * change in core_ calls Render through OnChange, and Render copies the state back into the
 * widgets. The constructor reads captions and tooltips from core_, places the widgets at fixed
 * coordinates and sets OnChange last. Drawing can move the current row of a list, so the row
 * handlers check Rendering() and pass on only changes made outside a render. Load is called on the
 * finished window and draws the lists before showing it.
 */
#include "editors/qt/SequenceEditorWindow.hpp"

#include <QGroupBox>

#include "editors/qt/SelectRunParts.hpp"
#include "editors/qt/TestEditorKeys.hpp"

namespace quillon::qt {

namespace {

// In the units that Tw converts. The width leaves 240 free on the right: cmdQuit starts at 9585
// and is 1455 wide, so it ends at 11040, and 11040 + 240 = 11280.
constexpr int kWidth = 11280;
constexpr int kHeight = 6480;

// Caption and tooltip are copied once, here. Enabled is not applied; Render does that for cmdSave
// and cmdDelSeq. The parent owns the button, and left and top count from the parent's corner.
QPushButton* Button(QWidget* parent, const char* name, const ButtonState& state, int left, int top, int width = 1215)
{
    auto* button = new QPushButton(ToQ(state.Caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(ToQ(state.ToolTip));
    PlaceTw(button, left, top, width, 435);
    return button;
}

QListWidget* List(QWidget* parent, const char* name, const std::string& toolTip, int left, int top, int width,
                  int height)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setToolTip(ToQ(toolTip));
    PlaceTw(list, left, top, width, height);
    return list;
}

}  // namespace

frmEditSeqWindow::frmEditSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : CoreWindow(std::move(handOver)), core_(state, platform, navigator)
{
    setObjectName(QStringLiteral("frmEditSeq"));
    NoControlBox(this);
    // The children have fixed coordinates and no layout to move them, so the window keeps one
    // size.
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25, true));
    setWindowTitle(ToQ(core_.Caption));

    PickerLabel(this, "lblTestSetCaption", QStringLiteral("Available Test Sets"), 240, 120, 3480, 255);
    lstTestSet_ = List(this, "lstTestSet", core_.lstTestSetToolTip, 240, 360, 3480, 1215);

    auto* sequences = new QGroupBox(QStringLiteral("Test Sequences"), this);
    sequences->setObjectName(QStringLiteral("fraSeq"));
    PlaceTw(sequences, 240, 1800, 3480, 3600);
    lstSeq_ = List(sequences, "lstSeq", core_.lstSeqToolTip, 120, 300, 1935, 3135);
    shpCreate_ = new LampWidget(sequences);
    shpCreate_->setObjectName(QStringLiteral("shpCreate"));
    // Only moved, never sized here.
    shpCreate_->move(Tw(2280), Tw(480));
    PickerLabel(sequences, "lblCreate", QStringLiteral("Create"), 2580, 450, 840, 255);
    shpEdit_ = new LampWidget(sequences);
    shpEdit_->setObjectName(QStringLiteral("shpEdit"));
    shpEdit_->move(Tw(2280), Tw(840));
    PickerLabel(sequences, "lblEdit", QStringLiteral("Edit"), 2580, 810, 840, 255);
    cmdSave_ = Button(sequences, "cmdSave", core_.cmdSave, 2160, 1560);
    cmdDelSeq_ = Button(sequences, "cmdDelSeq", core_.cmdDelSeq, 2160, 2160);

    auto* tests = new QGroupBox(QStringLiteral("AvailableTests"), this);
    tests->setObjectName(QStringLiteral("fraTests"));
    PlaceTw(tests, 3960, 120, 2880, 5280);
    lstTest_ = List(tests, "lstTest", core_.lstTestToolTip, 120, 300, 2640, 3735);
    cmdSelTest_ = Button(tests, "cmdSelTest", core_.cmdSelTest, 120, 4140);
    PickerLabel(tests, "lblMark", QStringLiteral("X indicates a selected test"), 120, 4740, 2640, 255);

    PickerLabel(this, "lblSeqDescrCaption", QStringLiteral("Description of Sequence:"), 7080, 120, 3960, 255);
    txtDescr_ = new QPlainTextEdit(this);
    txtDescr_->setObjectName(QStringLiteral("txtDescr"));
    txtDescr_->setToolTip(ToQ(core_.txtDescrToolTip));
    txtDescr_->setFont(SansFont(8.25, false));
    TabMovesOn(txtDescr_);
    PlaceTw(txtDescr_, 7080, 360, 3960, 1095);

    auto* info = new QGroupBox(QStringLiteral("Information About the Selected Test"), this);
    info->setObjectName(QStringLiteral("fraInfo"));
    PlaceTw(info, 7080, 1680, 3960, 3720);
    PickerLabel(info, "lblBandCaption", QStringLiteral("Band:"), 120, 360, 960, 255);
    lblBand_ = PickerLabel(info, "lblBand", QString(), 1080, 360, 2760, 255);
    PickerLabel(info, "lblChannelsCaption", QStringLiteral("Channels:"), 120, 720, 960, 255);
    lblChannels_ = PickerLabel(info, "lblChannels", QString(), 1080, 720, 2760, 1095, true);
    PickerLabel(info, "lblDescrCaption", QStringLiteral("Description of Test:"), 120, 1920, 3720, 255);
    lblDescr_ = PickerLabel(info, "lblDescr", QString(), 120, 2160, 3720, 1455, true);

    cmdBack_ = Button(this, "cmdBack", core_.cmdBack, 7080, 5760, 1455);
    cmdQuit_ = Button(this, "cmdQuit", core_.cmdQuit, 9585, 5760, 1455);

    // The filter sees a key before the box does, so it can stop a single character. Pasted text
    // does not come as typed characters and reaches the core through ForwardDescription instead.
    txtDescr_->installEventFilter(this);
    ForwardDescription(txtDescr_, core_);
    connect(lstTestSet_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.ClickTestSet(row);
    });
    connect(lstSeq_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.ClickSeq(row);
    });
    connect(lstTest_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.ClickTest(row);
    });
    // The press that begins a double click on another row has already changed the current row, so
    // ClickTest runs before DoubleClickTest. On the row that is already current, only
    // DoubleClickTest runs.
    connect(lstTest_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { core_.DoubleClickTest(lstTest_->row(item)); });
    connect(cmdSave_, &QPushButton::clicked, this, [this] { core_.Save(); });
    connect(cmdDelSeq_, &QPushButton::clicked, this, [this] { core_.DelSeq(); });
    connect(cmdSelTest_, &QPushButton::clicked, this, [this] { core_.SelTest(); });
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });

    // Set last, because Render uses the widget pointers, which have no value until the lines above
    // have run.
    core_.OnChange = [this] { Render(); };
}

frmEditSeqWindow::~frmEditSeqWindow()
{
    // core_ is a member and outlives this body, so without the reset a late change could call
    // Render on a window that is being destroyed.
    core_.OnChange = nullptr;
}

void frmEditSeqWindow::Load()
{
    core_.Load();
    // Draws the loaded state before the window is shown, whether or not loading called OnChange.
    Render();
    ShowLoaded();
}

// Returning true swallows the event, false lets the box handle it. Only key presses in the
// description box are judged here; the rest goes to the base class.
bool frmEditSeqWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || watched != txtDescr_)
        return QWidget::eventFilter(watched, event);
    const auto typed = TypedChar(static_cast<QKeyEvent*>(event));
    // Arrows, Tab and shortcuts such as Ctrl+V type no character, so the box handles them itself.
    if (!typed)
        return false;
    // A refused key never reaches the box.
    return !core_.KeyDescr(*typed);
}

void frmEditSeqWindow::Render()
{
    // Returning here also skips EndRender, which must only close a render that BeginRender
    // accepted.
    if (!BeginRender())
        return;
    ShowEntries(lstTestSet_, core_.lstTestSet, core_.TestSetIndex);
    ShowEntries(lstSeq_, core_.lstSeq, core_.SeqIndex);
    ShowEntries(lstTest_, core_.lstTest, core_.TestIndex);
    shpCreate_->Show(core_.shpCreate);
    shpEdit_->Show(core_.shpEdit);
    // Enabled is redrawn each time, but the captions of these two buttons are not: a new caption
    // in the core would need its own line here, as cmdSelTest has.
    cmdSave_->setEnabled(core_.cmdSave.Enabled);
    cmdDelSeq_->setEnabled(core_.cmdDelSeq.Enabled);
    cmdSelTest_->setText(ToQ(core_.cmdSelTest.Caption));
    // setPlainText sends the caret to the start and clears the undo history, so it runs only when
    // the texts differ. While the core keeps just what was typed, the box is left alone.
    if (FromQ(txtDescr_->toPlainText()) != core_.txtDescr)
        txtDescr_->setPlainText(ToQ(core_.txtDescr));
    lblBand_->setText(ToQ(core_.Info.lblBand));
    ShowListInLabel(lblChannels_, ToQ(core_.Info.lblChannels));
    lblDescr_->setText(ToQ(core_.Info.lblDescr));
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
