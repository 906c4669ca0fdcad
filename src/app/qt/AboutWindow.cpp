/*
 * Lays out the About box and mirrors the state held in its core object. A click on a page option
 * selects the page in the core and then calls Render, which copies the core's texts and selection
 * into the widgets. The constructor builds and connects the widgets first, then loads the core and
 * renders once, so the box is filled before it is shown.
 */
#include "app/qt/AboutWindow.hpp"

#include <QDate>
#include <QFontMetricsF>
#include <algorithm>

#include "app/qt/InstrumentsWindow.hpp"
#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

// Window size in twips, the unit that Tw and PlaceTw take; the positions below are derived from
// it.
constexpr int kWidth = 10500;
constexpr int kHeight = 7500;

}  // namespace

frmAboutWindow::frmAboutWindow(const AppState& state, QWidget* parent)
    : QDialog(parent),
      core_(state),
      lblHeading_(new QLabel(this)),
      lblTitle_(new QLabel(this)),
      txtLicense_(new QPlainTextEdit(this)),
      cmdBack_(new QPushButton(this)),
      cmdInstruments_(new QPushButton(this)),
      state_(state)
{
    setObjectName(QStringLiteral("frmAbout"));
    // A fixed dialog border without minimise or maximise buttons, kept out of the task bar.
    KeepTitleButtons(this, Qt::Dialog, {.close = true});
    setModal(true);
    setFixedSize(Tw(kWidth), Tw(kHeight));
    setFont(SansFont(8.25));

    lblHeading_->setObjectName(QStringLiteral("lblHeading"));
    lblHeading_->setAlignment(Qt::AlignCenter);
    lblHeading_->setFont(SansFont(9.75, true));
    lblHeading_->setStyleSheet(QStringLiteral("color: white; background-color: #0000C0;"));
    PlaceTw(lblHeading_, 0, 0, kWidth, 420);

    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setAlignment(Qt::AlignCenter);
    lblTitle_->setFont(SansFont(18, true));
    PlaceTw(lblTitle_, 0, 500, kWidth, 600);

    const char* const names[] = {"License", "Copyright", "GPIB"};
    // The index serves three purposes: place in names, value of frmAbout::Page and slot in
    // options_, so the order of names must match the enum. The buttons start at 360, 1860 and
    // 3360, with 60 twips between them.
    for (int i = 0; i < 3; ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(names[i]), this);
        option->setObjectName(QStringLiteral("opt%1").arg(QString::fromLatin1(names[i])));
        option->setFont(SansFont(8.25, true));
        PlaceTw(option, 360 + i * 1500, 1260, 1440, 300);
        const auto page = static_cast<frmAbout::Page>(i);
        // Qt emits clicked for a user's click but not for setChecked, so the setChecked calls in
        // Render do not come back here.
        connect(option, &QRadioButton::clicked, this, [this, page] {
            core_.Select(page);
            Render();
        });
        options_[i] = option;
    }

    txtLicense_->setObjectName(QStringLiteral("txtLicense"));
    txtLicense_->setReadOnly(true);
    txtLicense_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLicense_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtLicense_->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #E0E0E0; }"));
    // Tab stops between the widths of "Company:" and "Application:", so that the label columns of
    // the copyright and GPIB pages (one or two tabs after each label) line up.
    const QFontMetricsF metrics(txtLicense_->font());
    const qreal shortLabel = std::max(metrics.horizontalAdvance(QStringLiteral("Company:")),
                                      metrics.horizontalAdvance(QStringLiteral("Revision:")));
    // With label widths of 50 and 70 pixels the stop is 60: a short label followed by two tabs and
    // the long one followed by one tab both end at 120.
    txtLicense_->setTabStopDistance((shortLabel + metrics.horizontalAdvance(QStringLiteral("Application:"))) / 2);
    // The height comes to 4860, so the text box ends at 6540, clear of the buttons that start at
    // 6720.
    PlaceTw(txtLicense_, 360, 1680, kWidth - 720, kHeight - 1680 - 960);

    cmdBack_->setObjectName(QStringLiteral("cmdBack"));
    cmdBack_->setText(QStringLiteral("&Back"));
    // Enter presses Back. The instruments button gives up autoDefault, which a push button in a
    // dialog otherwise has, so that it does not become the default when it gets the focus.
    cmdBack_->setDefault(true);
    cmdBack_->setAutoDefault(true);
    PlaceTw(cmdBack_, (kWidth - 1500) / 2, kHeight - 780, 1500, 495);
    connect(cmdBack_, &QPushButton::clicked, this, &QDialog::accept);

    cmdInstruments_->setObjectName(QStringLiteral("cmdInstruments"));
    cmdInstruments_->setText(QStringLiteral("Reference &Instruments..."));
    cmdInstruments_->setAutoDefault(false);
    PlaceTw(cmdInstruments_, 360, kHeight - 780, 2400, 495);
    connect(cmdInstruments_, &QPushButton::clicked, this, [this] {
        // The date is read at the click, so an About box left open past midnight still hands over
        // the current day.
        const QDate today = QDate::currentDate();
        frmInstrumentsWindow instruments(state_, {today.year(), today.month(), today.day()}, this);
        // exec returns once the window is closed, so a local object lives long enough.
        instruments.exec();
    });

    core_.Load();
    Render();
    cmdBack_->setFocus();
}

void frmAboutWindow::Render()
{
    setWindowTitle(ToQ(core_.Caption));
    lblHeading_->setText(ToQ(core_.lblHeading));
    lblTitle_->setText(ToQ(core_.lblTitle));
    // The options are auto-exclusive siblings, so checking the selected one clears the others,
    // whatever the order of the loop.
    for (int i = 0; i < 3; ++i)
        options_[i]->setChecked(core_.Selected == i);
    // CR LF pairs become single newlines, the line end that Qt's text widgets work with.
    txtLicense_->setPlainText(ToQ(ReplaceAll(core_.txtLicense, "\r\n", "\n")));
}

}  // namespace quillon::qt
