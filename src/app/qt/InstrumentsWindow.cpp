/*
 * Lays out the calibration register's dialog and keeps its widgets in step with a core object that
 * holds the state. A user's action goes to the core first, and Render then copies the core's state
 * back into the widgets, so what is on show is the core's answer and not the raw input. Typed
 * texts travel the other way through TakeBoxes, just before a save. Since Render itself changes
 * the list selection, the rendering_ flag keeps those changes from being taken for the user's.
 */
#include "app/qt/InstrumentsWindow.hpp"

#include <QSignalBlocker>

#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

// Sizes in twips, the unit that Tw and PlaceTw take. kRowHeight is the distance from one box to
// the next: with boxes 330 high it leaves a gap of 90.
constexpr int kWidth = 9600;
constexpr int kHeight = 7200;
constexpr int kLabelWidth = 1800;
constexpr int kRowHeight = 420;

}  // namespace

// The core gets the date once, here, so the day it works with stays the same while the window is
// open.
frmInstrumentsWindow::frmInstrumentsWindow(const AppState& state, const CalendarDate& today, QWidget* parent)
    : QDialog(parent),
      core_(state, today),
      lblRegister_(new QLabel(this)),
      lstInstruments_(new QListWidget(this)),
      txtModel_(new QLineEdit(this)),
      txtSerial_(new QLineEdit(this)),
      txtCalibrated_(new QLineEdit(this)),
      txtDue_(new QLineEdit(this)),
      txtCertificate_(new QLineEdit(this)),
      chkRefuse_(new QCheckBox(this)),
      lblMessage_(new QLabel(this)),
      cmdNew_(new QPushButton(QStringLiteral("&New"), this)),
      cmdSave_(new QPushButton(QStringLiteral("&Save"), this)),
      cmdRemove_(new QPushButton(QStringLiteral("&Remove"), this)),
      cmdFromGenerator_(new QPushButton(QStringLiteral("Signal &Generator on the bus"), this)),
      cmdFromAnalyzer_(new QPushButton(QStringLiteral("Spectrum &Analyzer on the bus"), this)),
      cmdClose_(new QPushButton(QStringLiteral("&Close"), this))
{
    setObjectName(QStringLiteral("frmInstruments"));
    KeepTitleButtons(this, Qt::Dialog, {.close = true});
    setModal(true);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25));

    lblRegister_->setObjectName(QStringLiteral("lblRegister"));
    lblRegister_->setWordWrap(true);
    PlaceTw(lblRegister_, 240, 120, kWidth - 480, 360);
    lstInstruments_->setObjectName(QStringLiteral("lstInstruments"));
    PlaceTw(lstInstruments_, 240, 540, kWidth - 480, 1800);
    connect(lstInstruments_, &QListWidget::currentRowChanged, this, [this](int row) {
        // clear and setCurrentRow in Render emit this signal too. Without the test they would
        // change the core's selection in the middle of a redraw and start Render again from within
        // itself.
        if (rendering_)
            return;
        core_.Select(row);
        Render();
    });

    // Ties an edit box to its object name and caption; the order of the table is the order on the
    // screen.
    struct Box
    {
        QLineEdit* edit;
        const char* name;
        const char* caption;
    };
    const Box boxes[] = {{txtModel_, "txtModel", "Model:"},
                         {txtSerial_, "txtSerial", "Serial number:"},
                         {txtCalibrated_, "txtCalibrated", "Calibrated (YYYY-MM-DD):"},
                         {txtDue_, "txtDue", "Due (YYYY-MM-DD):"},
                         {txtCertificate_, "txtCertificate", "Certificate:"}};
    // The five boxes start at 2460, 2880, 3300, 3720 and 4140. The loop leaves top at 4560, and
    // the check box and the message below are placed from there, so a further row moves them down.
    int top = 2460;
    for (const Box& b : boxes) {
        auto* label = new QLabel(QString::fromLatin1(b.caption), this);
        PlaceTw(label, 240, top + 60, kLabelWidth, 300);
        b.edit->setObjectName(QString::fromLatin1(b.name));
        label->setBuddy(b.edit);
        PlaceTw(b.edit, 240 + kLabelWidth, top, 3600, 330);
        top += kRowHeight;
    }
    // The column to the right of the boxes: it starts at 5880, which leaves the two bus buttons a
    // width of 3480.
    const int side = 240 + kLabelWidth + 3600 + 240;
    PlaceTw(cmdFromGenerator_, side, 2460, kWidth - side - 240, 400);
    PlaceTw(cmdFromAnalyzer_, side, 2940, kWidth - side - 240, 400);
    connect(cmdFromGenerator_, &QPushButton::clicked, this, [this] {
        // The core fills in its own fields, and the boxes show them once Render has run.
        core_.TakeFromBus(kSignalGenerator);
        Render();
    });
    connect(cmdFromAnalyzer_, &QPushButton::clicked, this, [this] {
        core_.TakeFromBus(kSpectrumAnalyzer);
        Render();
    });

    chkRefuse_->setObjectName(QStringLiteral("chkRefuse"));
    chkRefuse_->setText(QStringLiteral("Re&fuse to run with a reference instrument out of calibration or not listed"));
    PlaceTw(chkRefuse_, 240, top + 60, kWidth - 480, 330);
    // Qt emits clicked for a user's click and not for setChecked, so no rendering_ test is needed
    // here. Render then sets the tick from the core's chkRefuse, which has the last word on
    // whether it stays.
    connect(chkRefuse_, &QCheckBox::clicked, this, [this](bool checked) {
        core_.RefuseClicked(checked);
        Render();
    });

    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setWordWrap(true);
    lblMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user mark and copy the message text.
    lblMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // What remains between the check box and the buttons: 7200 - 4560 - 480 - 720 gives 1440, so
    // the message ends at 6480, just above the button row at 6580. A further row of boxes would
    // take its 420 from here.
    PlaceTw(lblMessage_, 240, top + 480, kWidth - 480, kHeight - top - 480 - 720);

    const int buttonTop = kHeight - 620;
    int left = 240;
    // The buttons start at 240, 1660 and 3080, 120 apart; Close stands alone at the right margin.
    for (QPushButton* b : {cmdNew_, cmdSave_, cmdRemove_}) {
        PlaceTw(b, left, buttonTop, 1300, 420);
        left += 1420;
    }
    PlaceTw(cmdClose_, kWidth - 240 - 1300, buttonTop, 1300, 420);
    cmdNew_->setObjectName(QStringLiteral("cmdNew"));
    cmdSave_->setObjectName(QStringLiteral("cmdSave"));
    cmdRemove_->setObjectName(QStringLiteral("cmdRemove"));
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdNew_, &QPushButton::clicked, this, [this] {
        core_.New();
        Render();
    });
    connect(cmdSave_, &QPushButton::clicked, this, [this] {
        // Save takes no arguments and works from the core's fields, so the typed texts must be
        // there before it runs.
        TakeBoxes();
        core_.Save();
        Render();
    });
    connect(cmdRemove_, &QPushButton::clicked, this, [this] {
        core_.Remove();
        Render();
    });
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::accept);

    // The core is loaded before the first Render, which would otherwise show an empty state.
    core_.Load();
    Render();
}

// The counterpart of the setText calls in Render: a new box needs a line in both, or its text is
// lost at the redraw after a save.
void frmInstrumentsWindow::TakeBoxes()
{
    core_.txtModel = FromQ(txtModel_->text());
    core_.txtSerial = FromQ(txtSerial_->text());
    core_.txtCalibrated = FromQ(txtCalibrated_->text());
    core_.txtDue = FromQ(txtDue_->text());
    core_.txtCertificate = FromQ(txtCertificate_->text());
}

void frmInstrumentsWindow::Render()
{
    // Must stay set until the widgets are filled and be cleared on the way out; a return in
    // between would leave the list deaf to the user's clicks.
    rendering_ = true;
    setWindowTitle(ToQ(core_.Caption));
    lblRegister_->setText(ToQ(core_.lblRegister));
    lstInstruments_->clear();
    for (const std::string& line : core_.lstInstruments)
        lstInstruments_->addItem(ToQ(line));
    // Comes after the list is refilled, because a row that does not exist yet cannot be made
    // current. A Selected of -1 leaves no row current.
    lstInstruments_->setCurrentRow(core_.Selected);
    txtModel_->setText(ToQ(core_.txtModel));
    txtSerial_->setText(ToQ(core_.txtSerial));
    txtCalibrated_->setText(ToQ(core_.txtCalibrated));
    txtDue_->setText(ToQ(core_.txtDue));
    txtCertificate_->setText(ToQ(core_.txtCertificate));
    // The element type is spelled out because the pointers are of different widget classes. Remove
    // and the bus buttons follow flags of their own below, while the list and Close stay enabled
    // in a register that cannot be edited.
    for (QWidget* w : std::initializer_list<QWidget*>{txtModel_, txtSerial_, txtCalibrated_, txtDue_, txtCertificate_,
                                                      chkRefuse_, cmdNew_, cmdSave_})
        w->setEnabled(core_.Editable);
    chkRefuse_->setChecked(core_.chkRefuse);
    cmdRemove_->setEnabled(core_.cmdRemoveEnabled);
    cmdFromGenerator_->setEnabled(core_.cmdFromGeneratorEnabled);
    cmdFromAnalyzer_->setEnabled(core_.cmdFromAnalyzerEnabled);
    lblMessage_->setText(ToQ(ReplaceAll(core_.lblMessage, "\r\n", "\n")));
    rendering_ = false;
}

}  // namespace quillon::qt
