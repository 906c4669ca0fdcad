/*
 * Draws the stored-results screens in Qt: a modal date prompt, a selector that lists result files
 * by kind of test, and a viewer for one file with an optional transcript beside it. Each window
 * wraps a core object that holds the state; clicks go to the core, and Render copies the core's
 * fields back into the widgets. A core ends its window by setting Closed, which the window acts on
 * after the click or in Render. The selector is owned through the HandOver callback, and itself
 * owns the viewer and the trends window.
 */
#include "store/qt/ResultsWindows.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "store/ResultsStore.hpp"
#include "store/qt/TrendsWindow.hpp"

namespace quillon::qt {

namespace {

// Client areas in twips (the viewer has the run window's size).
constexpr int kPromptWidth = 4935, kPromptHeight = 2175;
// The sizes follow from the layout in the constructor: across, 240 margin + 6975 label + 240
// margin = 7455; down, the Files frame ends at 1560 + 3255 = 4815, and 240 more gives 5055. Moving
// a frame means changing these too.
constexpr int kSelectorWidth = 7455, kSelectorHeight = 5055;
constexpr int kViewerWidth = frmViewer::kWidthTwips, kViewerHeight = frmViewer::kHeightTwips;

// Position and size are in twips, relative to the parent. The parent owns the label, so a caller
// may ignore the returned pointer when the text never changes.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(SansFont(8.25, true));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceTw(label, left, top, width, height);
    return label;
}

// The parent owns the button; position and size are in twips. The caller connects the click, and
// Render sets the enabled state where the core has one.
QPushButton* Button(QWidget* parent, const char* name, const std::string& caption, const std::string& toolTip, int left,
                    int top, int width, int height)
{
    auto* button = new QPushButton(ToQ(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(ToQ(toolTip));
    PlaceTw(button, left, top, width, height);
    return button;
}

}  // namespace

// Runs ManageResults first, which is given the modal date prompt to call; when it returns false no
// selector is made. `results` may be null, and is otherwise kept as a plain pointer by the
// selector's callbacks, so it must outlive the window.
void OpenResultsManagement(AppState& state, Platform& platform, const HandOver& handOver, store::ResultsStore* results)
{
    const auto prompt = [&state, &platform] {
        frmSetResultsPathWindow dialog(state, platform, QApplication::activeWindow());
        dialog.exec();
    };
    if (!ManageResults(state, platform, prompt))
        return;
    auto window = std::make_unique<frmResultsWindow>(state, platform, handOver, results);
    // The plain pointer is taken before the move empties `window`. Load comes after the hand-over
    // because it renders, and a render that finds the core closed calls handOver with this window,
    // which the owner must hold by then.
    frmResultsWindow* selector = window.get();
    handOver(nullptr, std::move(window));
    selector->Load();
}

// --- Date prompt --------------------------------------------------------------------------------

frmSetResultsPathWindow::frmSetResultsPathWindow(AppState& state, Platform& platform, QWidget* parent)
    : QDialog(parent), core_(state, platform)
{
    setObjectName(QStringLiteral("frmSetResultsPath"));
    setWindowTitle(QString::fromLatin1(frmSetResultsPath::kCaption));
    setFont(SansFont(8.25, true));
    setFixedSize(Tw(kPromptWidth), Tw(kPromptHeight));
    setModal(true);

    auto* frame = new QGroupBox(QString::fromLatin1(frmSetResultsPath::kFrame), this);
    frame->setObjectName(QStringLiteral("fraSetPath"));
    // The frame leaves 120 twips on each side of the client area: 120 + 4695 + 120 = 4935 across
    // and 120 + 1935 + 120 = 2175 down.
    PlaceTw(frame, 120, 120, 4695, 1935);
    lblPrompt_ = Label(frame, "lblPrompt", QString::fromLatin1(frmSetResultsPath::kPrompt), 240, 360, 4215, 495);
    txtGetPath_ = new QLineEdit(frame);
    txtGetPath_->setObjectName(QStringLiteral("txtGetPath"));
    PlaceTw(txtGetPath_, 240, 1080, 2055, 315);
    cmdSetPath_ = Button(frame, "cmdSetPath", frmSetResultsPath::kSetPath, {}, 2640, 1020, 1335, 435);
    cmdSetPath_->setDefault(true);

    core_.Load();
    txtGetPath_->setText(ToQ(core_.txtGetPath));
    // The typed text reaches the core only here. The core decides whether it will do: the dialog
    // ends only when SetPath leaves Closed set, and otherwise stays open for another try.
    connect(cmdSetPath_, &QPushButton::clicked, this, [this] {
        core_.txtGetPath = FromQ(txtGetPath_->text());
        core_.SetPath();
        if (core_.Closed)
            accept();
    });
}

// --- File selector ------------------------------------------------------------------------------

frmResultsWindow::frmResultsWindow(AppState& state, Platform& platform, HandOver handOver, store::ResultsStore* results)
    : platform_(platform), handOver_(std::move(handOver)), core_(state, platform)
{
    setObjectName(QStringLiteral("frmResults"));
    NoControlBox(this);
    setWindowTitle(QString::fromLatin1(frmResults::kCaption));
    setFont(SansFont(8.25, true));
    setFixedSize(Tw(kSelectorWidth), Tw(kSelectorHeight));

    Label(this, "lblInstruction", QString::fromLatin1(frmResults::kInstruction), 240, 120, 6975, 495);
    lblDirectory_ = Label(this, "lblDirectory", QString(), 240, 720, 6975, 735);

    auto* tests = new QGroupBox(QStringLiteral("Tests"), this);
    tests->setObjectName(QStringLiteral("fraTests"));
    PlaceTw(tests, 240, 1560, 2295, 2055);
    for (size_t i = 0; i < opt_.size(); ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(kResultKindOptions[i].Caption), tests);
        option->setObjectName(QStringLiteral("opt%1").arg(i));
        PlaceTw(option, 240, 360 + static_cast<int>(i) * 420, 1935, 315);
        // Connected to clicked, which setChecked does not emit, unlike toggled; so Render can set
        // the buttons without choosing a kind again. The index is captured by value since the loop
        // variable is gone when the click comes.
        connect(option, &QRadioButton::clicked, this, [this, i] {
            if (!rendering_)
                core_.OptionClick(static_cast<int>(i));
        });
        opt_[i] = option;
    }

    auto* files = new QGroupBox(QStringLiteral("Files"), this);
    files->setObjectName(QStringLiteral("fraFiles"));
    PlaceTw(files, 2760, 1560, 4455, 3255);
    lst1_ = new QListWidget(files);
    lst1_->setObjectName(QStringLiteral("lst1"));
    PlaceTw(lst1_, 120, 360, 4215, 2760);
    connect(lst1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!rendering_)
            core_.FileClick(lst1_->row(item));
    });

    cmdBack_ = Button(this, "cmdBack", frmResults::kBack, frmResults::kBackToolTip, 240, 3960, 1335, 495);
    connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });

    // The results database's buttons, in the free row under Back.
    cmdTrends_ = Button(this, "cmdTrends", core_.cmdTrends.Caption, core_.cmdTrends.ToolTip, 240, 4530, 1095, 435);
    cmdImport_ = Button(this, "cmdImport", core_.cmdImport.Caption, core_.cmdImport.ToolTip, 1440, 4530, 1095, 435);
    connect(cmdTrends_, &QPushButton::clicked, this, [this] { core_.TrendsClick(); });
    connect(cmdImport_, &QPushButton::clicked, this, [this] { core_.ImportClick(); });
    // Without an enabled results store both callbacks stay unset here.
    if (results != nullptr && results->Enabled()) {
        core_.OpenTrends = [this, results] {
            // The database is asked for at each click rather than kept, as it may be out of reach
            // at one click and back at the next.
            store::Database* db = results->Primary();
            if (db == nullptr) {
                platform_.MessageBox("The results database " + results->Describe() + " cannot be reached now.",
                                     "Notification", MsgButtons::Ok);
                return;
            }
            // Replaces a trends window still held from an earlier click, so there is one at most.
            // It goes with the selector, which owns it.
            trends_ = std::make_unique<frmTrendsWindow>(*db, platform_);
            trends_->Load();
            trends_->show();
            trends_->raise();
        };
        core_.ImportFolder = [results](const std::string& folder) { return results->ImportFolder(folder); };
    }

    // Set last, because Render touches the widgets made above.
    core_.Changed = [this] { Render(); };
    core_.OpenViewer = [this](std::unique_ptr<frmViewer> viewer) { ShowViewer(std::move(viewer)); };
}

frmResultsWindow::~frmResultsWindow()
{
    // These callbacks capture this window, so they are cleared before its members are destroyed;
    // the core can then no longer call into a window that is going.
    core_.Changed = nullptr;
    core_.OpenViewer = nullptr;
    core_.OpenTrends = nullptr;
    core_.ImportFolder = nullptr;
}

void frmResultsWindow::Load()
{
    CentreOnScreen(this);
    show();
    raise();
    activateWindow();
    core_.Load();
    Render();
}

// Rebuilds the widgets from the core's fields, then closes the window if the core is done. Once
// closing_ is set, further calls do nothing, so the hand-over happens once.
void frmResultsWindow::Render()
{
    if (closing_)
        return;
    rendering_ = true;
    lblDirectory_->setText(ToQ(ReplaceAll(core_.lblDirectory, "\r\n", "\n")));
    // Qt will not uncheck the checked button of an exclusive group directly. Going from option 0
    // to 2, the false for 0 has no effect, and the true for 2 is what unchecks it.
    for (size_t i = 0; i < opt_.size(); ++i)
        opt_[i]->setChecked(core_.opt == static_cast<int>(i));
    cmdTrends_->setEnabled(core_.cmdTrends.Enabled);
    cmdImport_->setEnabled(core_.cmdImport.Enabled);
    lst1_->clear();
    for (const std::string& entry : core_.lst1)
        lst1_->addItem(ToQ(entry));
    rendering_ = false;
    if (core_.Closed) {
        // Set before the steps below so that a render they cause returns at once. The hand-over
        // comes last because the owner may let go of this window there; use no member after it.
        closing_ = true;
        CloseViewer();
        hide();
        if (handOver_)
            handOver_(this, nullptr);
    }
}

// Takes over the viewer's core and replaces a viewer already open. Render comes last: if the core
// is already closed, it calls CloseViewer, which leaves viewer_ null.
void frmResultsWindow::ShowViewer(std::unique_ptr<frmViewer> viewer)
{
    CloseViewer();
    viewer_ = std::make_unique<frmViewerWindow>(std::move(viewer), [this] { CloseViewer(); });
    CentreOnScreen(viewer_.get());
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
    viewer_->Render();
}

void frmResultsWindow::CloseViewer()
{
    if (viewer_ == nullptr)
        return;
    // Called from the viewer's own handlers: it goes once they are done.
    viewer_->hide();
    // Releasing leaves viewer_ null at once, so ShowViewer can store the next viewer while the old
    // one waits for the event loop, and a second call returns at the check above.
    viewer_.release()->deleteLater();
}

// The title bar or Alt+F4 cannot close the selector by itself; it leaves through Back and the
// core's Closed, which Render turns into closing_.
void frmResultsWindow::closeEvent(QCloseEvent* event)
{
    if (closing_)
        event->accept();
    else
        event->ignore();
}

// --- Viewer -------------------------------------------------------------------------------------

frmViewerWindow::frmViewerWindow(std::unique_ptr<frmViewer> core, std::function<void()> closed)
    : core_(std::move(core)), closed_(std::move(closed))
{
    setObjectName(QStringLiteral("frmViewer"));
    NoControlBox(this);
    setWindowTitle(QString::fromLatin1(frmViewer::kCaption));
    setFont(SansFont(8.25, true));
    setFixedSize(Tw(kViewerWidth), Tw(kViewerHeight));

    // In the order of the core's cmd array, whose captions and enabled states are matched by
    // index; a change of order must be made in both.
    const std::array<std::function<void()>, 4> clicks{[this] { core_->Back(); }, [this] { core_->Print(); },
                                                      [this] { core_->Delete(); }, [this] { core_->Convert(); }};
    for (size_t i = 0; i < cmd_.size(); ++i) {
        const QByteArray name = QByteArray("cmd") + QByteArray::number(static_cast<int>(i));
        // Buttons start 1440 twips apart and are 1215 wide, so the four stand at 240, 1680, 3120
        // and 4560, and the last ends at 5775, before the lamp at 6120.
        cmd_[i] = Button(this, name.constData(), core_->cmd[i].Caption, core_->cmd[i].ToolTip,
                         240 + static_cast<int>(i) * 1440, 120, 1215, 495);
        // Each handler keeps its own copy, since the array ends with the constructor.
        const auto click = clicks[i];
        connect(cmd_[i], &QPushButton::clicked, this, [this, click] {
            // The click may already have closed the viewer through Changed. This window still
            // exists then, as CloseViewer defers the deletion, and the Render that follows returns
            // on closing_.
            click();
            Render();
        });
    }
    ucPrinter1_ = new LampWidget(this);
    ucPrinter1_->setObjectName(QStringLiteral("ucPrinter1"));
    ucPrinter1_->move(Tw(6120), Tw(300));
    Label(this, "lblPrinting", QStringLiteral("Printing"), 6360, 240, 975, 255);
    lblDone_ = Label(this, "lblDone", QString::fromLatin1(frmViewer::kDone), 7560, 240, 2640, 255);
    cmdTranscript_ = Button(this, "cmdTranscript", core_->cmdTranscript.Caption, core_->cmdTranscript.ToolTip, 10320,
                            120, 1215, 495);
    connect(cmdTranscript_, &QPushButton::clicked, this, [this] {
        core_->OpenTranscript();
        Render();
    });
    lblDone_->setStyleSheet(QStringLiteral("color: red;"));
    lblFile_ = Label(this, "lblFile", QString(), 240, 840, 11295, 255);
    lblFile_->setStyleSheet(QStringLiteral("color: black;"));
    txtResult_ = new TextBoxView(this);
    txtResult_->setObjectName(QStringLiteral("txtResult"));
    // The result text is filled in once here; Render does not refresh it. The height leaves 240
    // twips free at the bottom.
    txtResult_->Render({core_->txtResult, 240, 1200, 11295, kViewerHeight - 1200 - 240, true});

    core_->Changed = [this] { Render(); };
}

frmViewerWindow::~frmViewerWindow()
{
    core_->Changed = nullptr;
}

void frmViewerWindow::Render()
{
    if (closing_)
        return;
    for (size_t i = 0; i < cmd_.size(); ++i)
        cmd_[i]->setEnabled(core_->cmd[i].Enabled);
    lblFile_->setText(ToQ(core_->lblFile));
    lblDone_->setVisible(core_->lblDoneVisible);
    ucPrinter1_->Show(core_->ucPrinter1.Face());
    cmdTranscript_->setEnabled(core_->cmdTranscript.Enabled);
    RenderTranscript();
    // A one-time request: it is cleared as it is met, so later renders do not pull the focus back
    // to the text.
    if (core_->ResultFocused) {
        core_->ResultFocused = false;
        txtResult_->setFocus();
    }
    // Runs last, since closed_ makes the selector hide this window and give up its ownership.
    if (core_->Closed) {
        closing_ = true;
        if (closed_)
            closed_();
    }
}

// The transcript in a window of its own beside the viewer; closing it tells the core.
void frmViewerWindow::RenderTranscript()
{
    if (!core_->TranscriptShown) {
        transcript_.reset();
        return;
    }
    // An open transcript is left as it is, so renders while it is shown keep the reader's scroll
    // position and selection.
    if (transcript_)
        return;
    transcript_ = std::make_unique<QDialog>(this);
    transcript_->setObjectName(QStringLiteral("frmTranscript"));
    transcript_->setWindowTitle(ToQ(core_->TranscriptCaption));
    auto* layout = new QVBoxLayout(transcript_.get());
    auto* text = new QPlainTextEdit(transcript_.get());
    text->setObjectName(QStringLiteral("txtTranscript"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"), 9);
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    text->setPlainText(ToQ(core_->txtTranscript));
    layout->addWidget(text);
    transcript_->resize(Tw(kViewerWidth), Tw(kViewerHeight));
    // The queued call has this window as its context, so Qt drops it if the viewer is destroyed
    // first.
    connect(transcript_.get(), &QDialog::finished, this, [this] {
        // Deleting the window inside its own signal is not safe; it goes on the next render.
        QMetaObject::invokeMethod(
            this, [this] { core_->CloseTranscript(); }, Qt::QueuedConnection);
    });
    transcript_->show();
}

void frmViewerWindow::closeEvent(QCloseEvent* event)
{
    if (closing_)
        event->accept();
    else
        event->ignore();
}

}  // namespace quillon::qt
