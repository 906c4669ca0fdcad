/*
 * Builds the Qt window over the frmRun core, turns menu choices, clicks and mouse moves into calls
 * on the core, and copies the core's state back into the widgets. Commands go through Forward,
 * which runs them and then calls Render; the core's own changes arrive through RenderSoon, which
 * holds them to the screen's frame rate during a run. Render finds the menu items by object name,
 * so the names given in the constructor and those used in Render must agree. Once the core reports
 * Closed, Render hides the window, hands it over and does nothing from then on.
 */
#include "run/qt/RunWindow.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "script/qt/SetupWindow.hpp"

namespace quillon::qt {

namespace {

// The window's stored size is its outer size; the client area below the menu bar is what is left
// of it once title bar, menu bar and borders are taken away (the log box ends 825 twips above the
// outer bottom edge).
constexpr int kClientWidthTwips = frmRun::kWidthTwips - 120;
// The last 90 twips leave a strip below the log box, which would otherwise touch the edge of the
// client area.
constexpr int kClientHeightTwips = frmRun::kHeightTwips - LogCommands::kLogBoxBottomMarginTwips + 90;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width = 0,
                  int height = 0)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(SansFont(8.25, true));
    // Without a width the label takes the size of its text, which suits fixed captions. A label
    // whose text changes needs a width here, because Render sets the text but never the size.
    if (width > 0)
        PlaceTw(label, left, top, width, height);
    else {
        label->move(Tw(left), Tw(top));
        label->adjustSize();
    }
    return label;
}

// The lamp gets only its place here; its size follows from the shape that Render passes to Show.
LampWidget* MakeLamp(QWidget* parent, const char* name, int left, int top)
{
    auto* lamp = new LampWidget(parent);
    lamp->setObjectName(QString::fromLatin1(name));
    lamp->move(Tw(left), Tw(top));
    return lamp;
}

// A frame of two lamps, each left of its label ("Print All"/"Printing", "Save All"/"Saving").
QGroupBox* MakeLampFrame(QWidget* parent, const char* name, const char* title, const char* toolTip, int left, int top)
{
    auto* frame = new QGroupBox(QString::fromLatin1(title), parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setToolTip(QString::fromLatin1(toolTip));
    PlaceTw(frame, left, top, 1215, 975);
    return frame;
}

}  // namespace

// core_ keeps a reference to bus_, so bus_ has to be constructed before it and destroyed after it.
frmRunWindow::frmRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver)
    : state_(state), bus_(state, platform), core_(state, platform, bus_, navigator), handOver_(std::move(handOver))
{
    setObjectName(QStringLiteral("frmRun"));
    NoControlBox(this);
    setFont(SansFont(8.25, true));
    auto& run = core_.Run;

    background_ = new QWidget(this);
    background_->setObjectName(QStringLiteral("background"));
    // Without tracking, Qt reports moves only while a button is held, and the sizing pointer could
    // not appear over the splitter strip.
    background_->setMouseTracking(true);
    // Mouse events on the background reach the core through eventFilter, which keeps the splitter
    // logic out of the widgets.
    background_->installEventFilter(this);
    setCentralWidget(background_);
    background_->setFixedSize(Tw(kClientWidthTwips), Tw(kClientHeightTwips));

    testRunning_ = new TestRunningView(run.ucTestRunning1, background_);
    testRunning_->setObjectName(QStringLiteral("ucTestRunning1"));
    testRunning_->move(Tw(360), Tw(240));
    calFac_ = new CalFacView(run.ucCalFac1, background_);
    calFac_->setObjectName(QStringLiteral("ucCalFac1"));
    calFac_->move(Tw(3120), Tw(120));
    logger_ = new LoggerView(run.ucLogger1, background_);
    PlaceTw(logger_, 3120, 1140, 1215, 255);
    logger_->setToolTip(QStringLiteral("Indicates that the pass/fail data is being logged"));

    auto* printing =
        MakeLampFrame(background_, "fraPrinting", "Printing",
                      "Indicates if print all is enabled and when a file is sent to the printer", 5520, 120);
    shpPrintAll_ = MakeLamp(printing, "shpPrintAll", 120, 330);
    MakeLabel(printing, "lblPrintAll", QStringLiteral("Print All"), 330, 300);
    // This lamp shows core_.shpPrinting, the copy of the printer control's face, and not the
    // control itself.
    shpPrinting_ = MakeLamp(printing, "ucPrinter1", 120, 630);
    MakeLabel(printing, "lblPrinting", QStringLiteral("Printing"), 330, 600);

    auto* saving = MakeLampFrame(background_, "fraSaving", "Saving",
                                 "Indicates if save all is enabled and when a file is being saved", 6960, 120);
    shpSaveAll_ = MakeLamp(saving, "shpSaveAll", 120, 330);
    MakeLabel(saving, "lblSaveAll", QStringLiteral("Save All"), 330, 300);
    saver_ = new FileSaverView(run.ucFileSaver1, saving);
    saver_->setObjectName(QStringLiteral("ucFileSaver1"));
    saver_->move(Tw(120), Tw(630));
    MakeLabel(saving, "lblSaving", QStringLiteral("Saving"), 330, 600);

    // The buttons start without text: Render fills in caption, tool tip and state from the core.
    // Each click goes through Forward, so its effect shows at once, even during a run.
    const auto runButton = [this](const char* name, int left, int top, int width, std::function<void()> click) {
        auto* button = new QPushButton(background_);
        button->setObjectName(QString::fromLatin1(name));
        PlaceTw(button, left, top, width, 375);
        connect(button, &QPushButton::clicked, this, [this, click = std::move(click)] { Forward(click); });
        return button;
    };
    cmdPause_ = runButton("cmdPause", 8400, 120, 975, [this] { core_.Run.PauseClicked(); });
    cmdAbort_ = runButton("cmdAbort", 8400, 600, 975, [this] { core_.Run.AbortClicked(); });
    cmdLoop_ = runButton("cmdLoop", 9600, 120, 1575, [this] { core_.Run.LoopClicked(); });
    cmdStopOnFail_ = runButton("cmdStopOnFail", 9600, 600, 1575, [this] { core_.Run.StopOnFailureClicked(); });
    // The clicked signal does not tell which keys are held, so the press itself is watched for
    // Shift.
    cmdPause_->installEventFilter(this);
    shpLoop_ = MakeLamp(background_, "shpLoop", 11280, 240);
    shpStopOnFail_ = MakeLamp(background_, "shpStopOnFail", 11280, 720);

    lblErrMsg_ = MakeLabel(background_, "lblErrMsg", QString(), 8520, 1080, 2655, 255);
    lblErrMsg_->setStyleSheet(QStringLiteral("color: red;"));
    // A QLabel has no clicked signal; its presses are caught in eventFilter.
    lblErrMsg_->installEventFilter(this);

    status_ = new StatusLabelView(run.ucStatusLabel1, background_);
    status_->setObjectName(QStringLiteral("ucStatusLabel1"));
    status_->move(Tw(frmRun::kStatusLeftTwips), Tw(1440));
    MakeLabel(background_, "lblMeasCaption", QStringLiteral("Measurements:"), frmRun::kMeasurementsLeftTwips, 1440);
    lblMeas_ = MakeLabel(background_, "lblMeas", QString(), 7920, 1440, 540, 255);
    MakeLabel(background_, "lblFailCaption", QStringLiteral("Failures:"), 8520, 1440);
    lblFail_ = MakeLabel(background_, "lblFail", QString(), 9480, 1440, 540, 255);
    lblLoop_ = MakeLabel(background_, "lblLoop", QString(), 10320, 1440, 975, 255);

    txtResult_ = new TextBoxView(background_);
    txtResult_->setObjectName(QStringLiteral("txtResult"));
    txtLog_ = new TextBoxView(background_);
    txtLog_->setObjectName(QStringLiteral("txtLog"));

    auto* bar = menuBar();
    auto& saving_ = run.Saving;
    auto* file = bar->addMenu(ToQ(run.mnuFile.Caption));
    file->setObjectName(QStringLiteral("mnuFile"));
    // Being checkable matters in two places: RenderItem sets the mark only on such an action, and
    // Qt flips the mark by itself on a click. The Render after the command puts it back to the
    // core's state, also when the command was refused.
    AddItem(file, "mnuSaveAll", saving_.mnuSaveAll, [this] { core_.EnableSaveAll(); })->setCheckable(true);
    AddItem(file, "mnuPrintAll", run.mnuPrintAll, [this] { core_.EnablePrintAll(); })->setCheckable(true);
    AddItem(file, "mnuSaveCur", saving_.mnuSaveCur, [this] {
        core_.SaveCurrentResults();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    AddItem(file, "mnuPrintCur", run.mnuPrintCur, [this] {
        core_.PrintCurrentResults();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    file->addSeparator();
    AddItem(file, "mnuComment", core_.mnuComment, [this] { core_.AddComment(); });
    file->addSeparator();
    AddItem(file, "mnuBack", core_.mnuBack, [this] { core_.Back(); });
    AddItem(file, "mnuExit", core_.mnuExit, [this] { core_.Exit(); });

    auto* tests = bar->addMenu(ToQ(run.mnuTests.Caption));
    tests->setObjectName(QStringLiteral("mnuTests"));
    // The items that start a run go through AddRunItem, the others through AddItem; the difference
    // is when the command starts.
    AddRunItem(tests, "mnuRunAnlTest", core_.mnuRunAnlTest, [this] { core_.RunAnalyzerOnly(); });
    AddRunItem(tests, "mnuRunGenTest", core_.mnuRunGenTest, [this] { core_.RunGeneratorOnly(); });
    AddRunItem(tests, "mnuRunBoth", core_.mnuRunBoth, [this] { core_.RunBothTests(); });
    tests->addSeparator();
    auto* cableCal = tests->addMenu(ToQ(core_.mnuCableCal.Caption));
    cableCal->setObjectName(QStringLiteral("mnuCableCal"));
    AddRunItem(cableCal, "mnuRunCal0", core_.mnuRunCal[0], [this] { core_.RunGeneralCalibration(); });
    AddRunItem(cableCal, "mnuRunCal1", core_.mnuRunCal[1], [this] { core_.RunCustomChannelCalibration(); });
    AddRunItem(tests, "mnuRunSysTest", core_.mnuRunSysTest, [this] { core_.RunSystemTest(); });
    tests->addSeparator();
    auto* showScript = tests->addMenu(ToQ(core_.mnuShowScript.Caption));
    showScript->setObjectName(QStringLiteral("mnuShowScript"));
    for (int k = 0; k < 5; ++k) {
        // The number is part of the object name, "mnuShowTest0" to "mnuShowTest4", and Render
        // builds the same names to find the items again.
        const QByteArray name = QByteArray("mnuShowTest") + QByteArray::number(k);
        AddItem(showScript, name.constData(), core_.mnuShowTest[static_cast<size_t>(k)],
                [this, k] { core_.ShowScript(k); });
    }

    auto* log = bar->addMenu(ToQ(run.mnuLog.Caption));
    log->setObjectName(QStringLiteral("mnuLog"));
    AddItem(log, "mnuOnOff", run.Log.mnuOnOff, [this] { core_.LogOnOff(); });
    AddItem(log, "mnuClear", run.Log.mnuClear, [this] { core_.LogClear(); });
    AddItem(log, "mnuPrint", core_.mnuPrint, [this] { core_.LogPrint(); });

    auto* help = bar->addMenu(ToQ(run.mnuHelp.Caption));
    help->setObjectName(QStringLiteral("mnuHelp"));
    AddItem(help, "mnuContents", core_.mnuContents, [this] { core_.HelpContents(); });
    help->addSeparator();
    AddItem(help, "mnuAbout", core_.mnuAbout, [this] { core_.HelpAbout(); });
    // The order must match the array of menu states in Render, which pairs the two by index.
    menus_ = {file, tests, log, help};

    // The cabling instructions a script asks for, modal over this window.
    run.Runner().Setup().LineCounter = &SetupWindow::LineCount;
    // The view lives on the stack for as long as the modal dialog shows. Render follows so that
    // this window is up to date when the run goes on.
    run.ShowSetup = [this](frmSetup& window) {
        SetupWindow view(window, state_, this);
        view.ShowModal();
        Render();
    };

    // The timer draws the last state of a burst of changes: single shot, started by RenderSoon and
    // stopped by any Render that comes first.
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { Render(); });
    // Bound last among the hooks, since a Render touches all the widgets and menus made above.
    core_.Changed = [this] { RenderSoon(); };
    // The menu bar takes its height from the window, so it is added to keep the whole client area
    // visible below it.
    setFixedSize(Tw(kClientWidthTwips), Tw(kClientHeightTwips) + bar->sizeHint().height());

    // The pause after a finished test: no input reaches any window; a key pressed then, a File menu
    // shortcut too, is dropped and not carried out when the run ends.
    pauseFilter_ = std::make_unique<InputFilter>(
        [this](QEvent* event) { return core_.Run.PausingAfterTest() && TakePauseInput(event); });
    // Installed on the application and not on this window, so that input meant for other windows
    // passes through it too.
    QCoreApplication::instance()->installEventFilter(pauseFilter_.get());
}

frmRunWindow::~frmRunWindow()
{
    // Unhooked first, so that no late change of the core can start a Render over widgets that are
    // going away.
    core_.Changed = nullptr;
    // The views over the core's controls let go of them in their destructors: they go now, while
    // the core (a member, gone before QWidget deletes the children) is still there.
    delete takeCentralWidget();
}

QAction* frmRunWindow::AddItem(QMenu* menu, const char* name, const MenuItemState& item, std::function<void()> command)
{
    auto* action = menu->addAction(ToQ(item.Caption));
    action->setObjectName(QString::fromLatin1(name));
    // The action carries only the command. Whether it may run is decided in the core, which checks
    // the item again.
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] { Forward(command); });
    return action;
}

QAction* frmRunWindow::AddRunItem(QMenu* menu, const char* name, const MenuItemState& item,
                                  std::function<void()> command)
{
    auto* action = menu->addAction(ToQ(item.Caption));
    action->setObjectName(QString::fromLatin1(name));
    // A run lets events run for as long as it lasts: it starts once the menu that asked for it has
    // closed and its handling is over, so no key press after it goes to the menu bar.
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
        // The queued call waits for the event loop to come round again. With this window as its
        // context it is dropped if the window is destroyed before then. The command is copied and
        // not moved, as the item can be chosen again.
        QMetaObject::invokeMethod(
            this, [this, command] { Forward(command); }, Qt::QueuedConnection);
    });
    return action;
}

bool frmRunWindow::TakePauseInput(QEvent* event)
{
    // Releases and shortcut events are taken along with the presses, since one key stroke sends
    // several of these. Paint, timer and other events are let through.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

QAction* frmRunWindow::Action(const char* name) const
{
    // Searches the whole tree below the window, submenus included, and gives null for an unknown
    // name.
    return findChild<QAction*>(QString::fromLatin1(name));
}

QMenu* frmRunWindow::Menu(const char* name) const
{
    return findChild<QMenu*>(QString::fromLatin1(name));
}

void frmRunWindow::RenderItem(const char* name, const MenuItemState& item)
{
    if (auto* action = Action(name)) {
        // Text, state and mark are set from the core each time, so the core stays the one place
        // where they are decided.
        action->setText(ToQ(item.Caption));
        action->setEnabled(item.Enabled);
        if (action->isCheckable())
            action->setChecked(item.Checked);
    }
}

void frmRunWindow::Forward(const std::function<void()>& command)
{
    command();
    // The Render here is immediate and does not go through RenderSoon. It also covers commands
    // that change the core without calling Changed, such as AddComment.
    Render();
}

void frmRunWindow::Open()
{
    // The core sets up menus, caption and boxes before the window is shown, so it does not first
    // appear in an unfinished state.
    core_.Open();
    CentreOnScreen(this);
    show();
    raise();
    activateWindow();
    Render();
}

namespace {

// The time between two frames of the screen that shows `window`.
qint64 FrameNs(const QWidget* window)
{
    const QScreen* screen = window->screen();
    const double hz = screen != nullptr ? screen->refreshRate() : 0.0;
    // A missing screen, or a rate outside 1 to 1000 Hz, counts as 60 Hz, which makes a frame of
    // 16,666,666 ns and avoids a division by zero.
    return static_cast<qint64>(1e9 / (hz >= 1.0 && hz <= 1000.0 ? hz : 60.0));
}

}  // namespace

void frmRunWindow::RenderSoon()
{
    const auto& run = core_.Run;
    // Each step of a run changes what the window shows, far more often than a screen shows it; the
    // window shows the state of each frame. The pause after a test shows its state at once: the
    // window then waits without letting events run.
    if (!run.Running() || run.PausingAfterTest() || !sinceRender_.isValid()) {
        Render();
        return;
    }
    const qint64 frame = FrameNs(this);
    const qint64 since = sinceRender_.nsecsElapsed();
    // A full frame has passed since the last drawing, so this change can be shown without waiting.
    if (since >= frame) {
        Render();
        return;
    }
    // A timer already running is left alone: it will draw whatever the state is when it fires, so
    // no change is lost. The wait is rounded up to whole milliseconds so as not to end within the
    // frame: 10,200,000 ns left gives 11 ms.
    if (!frameTimer_.isActive())
        frameTimer_.start(static_cast<int>((frame - since + 999999) / 1000000));
}

void frmRunWindow::Render()
{
    // This drawing shows everything a waiting timer would have shown.
    frameTimer_.stop();
    // After the hand-over the widgets are left as they are. Forward still calls Render once after
    // the Back command, and it returns here.
    if (closing_)
        return;
    ++renders_;
    // The frame is counted from the start of the drawing; this is also what makes sinceRender_
    // valid for RenderSoon.
    sinceRender_.start();
    auto& run = core_.Run;
    setWindowTitle(ToQ(core_.Caption));

    const std::pair<QPushButton*, const ButtonState*> buttons[] = {{cmdPause_, &run.cmdPause},
                                                                   {cmdAbort_, &run.cmdAbort},
                                                                   {cmdLoop_, &run.cmdLoop},
                                                                   {cmdStopOnFail_, &run.cmdStopOnFail}};
    // Buttons and their core states are paired by address, so the states are read afresh at each
    // drawing.
    for (const auto& [button, shown] : buttons) {
        button->setText(ToQ(shown->Caption));
        button->setToolTip(ToQ(shown->ToolTip));
        button->setEnabled(shown->Enabled);
    }
    shpLoop_->Show(run.shpLoop);
    shpStopOnFail_->Show(run.shpStopOnFail);
    shpPrintAll_->Show(core_.shpPrintAll);
    shpPrinting_->Show(core_.shpPrinting);
    shpSaveAll_->Show(run.Saving.shpSaveAll);
    lblErrMsg_->setText(ToQ(run.lblErrMsg.Caption));
    lblErrMsg_->setToolTip(ToQ(run.lblErrMsg.ToolTip));
    lblMeas_->setText(ToQ(run.lblMeas.Caption));
    lblFail_->setText(ToQ(run.lblFail.Caption));
    lblLoop_->setText(ToQ(run.lblLoop.Caption));
    lblLoop_->setVisible(run.lblLoop.Visible);
    status_->Render();
    txtResult_->Render(run.txtResult);
    txtLog_->Render(run.txtLog);
    // The focus is a request made once, by ShowScript for one. It is cleared as it is carried out;
    // left set, it would pull the focus back to the result box at every drawing.
    if (run.ResultBoxFocused) {
        run.ResultBoxFocused = false;
        txtResult_->setFocus();
    }
    // The core only names the pointer it wants and calls Changed when that differs; the cursor
    // itself is chosen here.
    background_->setCursor(core_.BackgroundPointer == frmRun::Pointer::SizeNS ? Qt::SizeVerCursor : Qt::ArrowCursor);

    const std::array<const MenuItemState*, 4> menus{&run.mnuFile, &run.mnuTests, &run.mnuLog, &run.mnuHelp};
    // A menu is switched through its menuAction, the entry that stands for it in the menu bar.
    for (size_t i = 0; i < menus_.size(); ++i)
        menus_[i]->menuAction()->setEnabled(menus[i]->Enabled);
    RenderItem("mnuSaveAll", run.Saving.mnuSaveAll);
    RenderItem("mnuPrintAll", run.mnuPrintAll);
    RenderItem("mnuSaveCur", run.Saving.mnuSaveCur);
    RenderItem("mnuPrintCur", run.mnuPrintCur);
    RenderItem("mnuComment", core_.mnuComment);
    RenderItem("mnuBack", core_.mnuBack);
    RenderItem("mnuExit", core_.mnuExit);
    RenderItem("mnuRunAnlTest", core_.mnuRunAnlTest);
    RenderItem("mnuRunGenTest", core_.mnuRunGenTest);
    RenderItem("mnuRunBoth", core_.mnuRunBoth);
    RenderItem("mnuRunCal0", core_.mnuRunCal[0]);
    RenderItem("mnuRunCal1", core_.mnuRunCal[1]);
    RenderItem("mnuRunSysTest", core_.mnuRunSysTest);
    for (int k = 0; k < 5; ++k) {
        const QByteArray name = QByteArray("mnuShowTest") + QByteArray::number(k);
        RenderItem(name.constData(), core_.mnuShowTest[static_cast<size_t>(k)]);
    }
    // Submenus have no action made by AddItem, so they are reached as menus. Both names must stay
    // as the constructor gives them, because Menu returns null for any other.
    Menu("mnuCableCal")->menuAction()->setEnabled(core_.mnuCableCal.Enabled);
    Menu("mnuShowScript")->menuAction()->setEnabled(core_.mnuShowScript.Enabled);
    RenderItem("mnuOnOff", run.Log.mnuOnOff);
    RenderItem("mnuClear", run.Log.mnuClear);
    RenderItem("mnuPrint", core_.mnuPrint);
    RenderItem("mnuContents", core_.mnuContents);
    RenderItem("mnuAbout", core_.mnuAbout);

    if (core_.Closed) {
        // Set before hide and the hand-over, so that a Render or a close event raised by either
        // finds the window already closing. Control returns from the callback into this window,
        // and through Forward into one more Render, so the receiver must not delete the window
        // inside the call.
        closing_ = true;
        hide();
        if (handOver_)
            handOver_(this, nullptr);
    }
}

void frmRunWindow::closeEvent(QCloseEvent* event)
{
    // A close request from the desktop is refused as long as the core has not closed the window,
    // so that Back can store the user's choices first.
    if (closing_)
        event->accept();
    else
        event->ignore();
}

bool frmRunWindow::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (watched == background_ && (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is turned from pixels into twips and rounded to the nearest: 10.5 pixels
        // give 157.5 and become 158. It counts from the top of the background, which lies below
        // the menu bar.
        const int y = static_cast<int>(mouse->position().y() * 15.0 + 0.5);
        // A press names the button that caused it, while a move has none and must be asked which
        // buttons are held.
        if (type == QEvent::MouseButtonPress)
            core_.MousePress(y, mouse->button() == Qt::LeftButton);
        else
            core_.MouseMove(y, (mouse->buttons() & Qt::LeftButton) != 0);
        // The event is only observed here and goes on to the background as usual.
        return false;
    }
    if (watched == lblErrMsg_ && type == QEvent::MouseButtonPress) {
        Forward([this] { core_.ErrMsgClicked(); });
        // The press is used up by the switch and goes no further.
        return true;
    }
    // The press is passed on below, so the button still goes down and sends its click.
    if (watched == cmdPause_ && type == QEvent::MouseButtonPress) {
        // Shift alone held on the press switches single step; the click that follows pauses.
        if (static_cast<QMouseEvent*>(event)->modifiers() == Qt::ShiftModifier)
            core_.Run.PauseShiftPressed();
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace quillon::qt
