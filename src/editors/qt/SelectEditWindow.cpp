/*
 * Builds the window in which a test is picked for editing or deletion and ties it to its core.
 * Clicks go to the core; when the core reports a change, Render copies its lists, texts and
 * enabled states into the controls. While that copying runs, the lists' row signals are kept from
 * the core. When the core asks for the test editor, a new editor window takes this one's place;
 * once the core has closed, the end of Render hides the window.
 */
#include "editors/qt/SelectEditWindow.hpp"

#include <QGroupBox>

#include "editors/qt/SelectRunParts.hpp"
#include "editors/qt/TestEditorWindow.hpp"

namespace quillon::qt {

namespace {

// Twips. The fourth button spans 6360 (240 + 3 * 2040) to 7815, inside the width of 8400, and the
// row ends at 5655 of 5880.
constexpr int kWidth = 8400;
constexpr int kHeight = 5880;
constexpr int kButtonTop = 5160;

QPushButton* RowButton(QWidget* parent, const char* name, const ButtonState& state, int column)
{
    auto* button = new QPushButton(ToQ(state.Caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(ToQ(state.ToolTip));
    PlaceTw(button, 240 + column * 2040, kButtonTop, 1455, 495);
    return button;
}

}  // namespace

frmSelectEditWindow::frmSelectEditWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : CoreWindow(std::move(handOver)),
      state_(state),
      platform_(platform),
      navigator_(navigator),
      core_(state, platform, navigator)
{
    setObjectName(QStringLiteral("frmSelectEdit"));
    NoControlBox(this);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25, true));
    setWindowTitle(ToQ(core_.Caption));

    PickerLabel(this, "lblTestSetCaption", QStringLiteral("Select a Test Set"), 240, 240, 3600, 255);
    lstTestSet_ = new QListWidget(this);
    lstTestSet_->setObjectName(QStringLiteral("lstTestSet"));
    lstTestSet_->setToolTip(ToQ(core_.lstTestSetToolTip));
    PlaceTw(lstTestSet_, 240, 480, 3600, 1215);

    lblInfo_ = PickerLabel(this, "lblInfo", QString(), 4080, 480, 4080, 1215, true);
    lblInfo_->setStyleSheet(QStringLiteral("color: #0000FF;"));

    auto* tests = new QGroupBox(QStringLiteral("Select a Test"), this);
    tests->setObjectName(QStringLiteral("fraTest"));
    PlaceTw(tests, 240, 1920, 2295, 3015);
    // Its coordinates are relative to the group box, its parent, not to the window.
    lstTest_ = new QListWidget(tests);
    lstTest_->setObjectName(QStringLiteral("lstTest"));
    lstTest_->setToolTip(ToQ(core_.lstTestToolTip));
    PlaceTw(lstTest_, 120, 300, 2055, 2595);

    auto* info = new QGroupBox(QStringLiteral("Information About the Selected Test"), this);
    info->setObjectName(QStringLiteral("fraInfo"));
    PlaceTw(info, 2760, 1920, 5400, 3015);
    PickerLabel(info, "lblBandCaption", QStringLiteral("Band:"), 120, 360, 1080, 255);
    lblBand_ = PickerLabel(info, "lblBand", QString(), 1200, 360, 4080, 255);
    PickerLabel(info, "lblChannelsCaption", QStringLiteral("Channels:"), 120, 720, 1080, 255);
    lblChannels_ = PickerLabel(info, "lblChannels", QString(), 1200, 720, 4080, 975, true);
    PickerLabel(info, "lblDescrCaption", QStringLiteral("Description:"), 120, 1800, 5160, 255);
    lblDescr_ = PickerLabel(info, "lblDescr", QString(), 120, 2040, 5160, 855, true);

    cmdSelect_ = RowButton(this, "cmdSelect", core_.cmdSelect, 0);
    cmdDelete_ = RowButton(this, "cmdDelete", core_.cmdDelete, 1);
    cmdBack_ = RowButton(this, "cmdBack", core_.cmdBack, 2);
    cmdQuit_ = RowButton(this, "cmdQuit", core_.cmdQuit, 3);

    // ShowEntries moves the current row while rendering, which fires this signal too; without the
    // check the core would take it for a click.
    connect(lstTestSet_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.ClickTestSet(row);
    });
    connect(lstTest_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Rendering())
            core_.Click(row);
    });
    connect(lstTest_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { core_.DoubleClick(lstTest_->row(item)); });
    connect(cmdSelect_, &QPushButton::clicked, this, [this] { core_.Select(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { core_.Delete(); });
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });

    // Hooked up last, since Render writes through control pointers that are not set until the
    // lines above have run.
    core_.Changed = [this] { Render(); };
    core_.OpenTestEditor = [this] { OpenTestEditor(); };
}

frmSelectEditWindow::~frmSelectEditWindow()
{
    // A change reported while the window is being torn down must not reach Render.
    core_.Changed = nullptr;
}

void frmSelectEditWindow::Load()
{
    core_.Load();
    Render();
    ShowLoaded();
}

void frmSelectEditWindow::OpenTestEditor()
{
    // TakePlace hides this picker and hands over the new window before returning it, so the
    // editor's Load runs only afterwards.
    TakePlace(this, std::make_unique<frmEditWindow>(state_, platform_, navigator_, handOver_), handOver_)->Load();
}

void frmSelectEditWindow::Render()
{
    if (!BeginRender())
        return;
    ShowEntries(lstTestSet_, core_.lstTestSet, core_.TestSetIndex);
    ShowEntries(lstTest_, core_.lstTest, core_.ListIndex);
    lblInfo_->setText(ToQ(core_.lblInfo));
    lblBand_->setText(ToQ(core_.Info.lblBand));
    ShowListInLabel(lblChannels_, ToQ(core_.Info.lblChannels));
    lblDescr_->setText(ToQ(core_.Info.lblDescr));
    cmdSelect_->setEnabled(core_.cmdSelect.Enabled);
    cmdDelete_->setEnabled(core_.cmdDelete.Enabled);
    // Must end each pass that BeginRender allowed, or Rendering would stay true and row clicks
    // would be ignored. It comes last because it gives up the window's place once the core has
    // closed.
    EndRender(core_.Closed);
}

}  // namespace quillon::qt
