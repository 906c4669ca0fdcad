/*
 * Builds a two-tab window over a store::frmTrends core: one tab lists a Test Set's runs and plots
 * one measurement, the other lists failing measurements. A choice in a combo box goes to the core,
 * whose Changed callback leads back to Render, which refills the controls from the core's fields
 * and ends with DrawPlot and ShowBusy. Refilling a combo box makes it signal as a user's choice
 * would, so Render holds rendering_ true and the handlers ignore signals meanwhile. Queries run on
 * a pool of one thread, and the tasks that follow them are queued back to the window's thread.
 */
#include "store/qt/TrendsWindow.hpp"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtCharts/QLegendMarker>
#include <algorithm>

#include "platform/Platform.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

namespace {

// Shows a stored UTC time in the bench's local time. A text that UtcMs gives no value for is shown
// as it stands, so the row still says something.
QString DateText(const std::string& utc)
{
    const auto ms = store::UtcMs(utc);
    if (!ms)
        return ToQ(utc);
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The object name lets findChild and style sheets reach the button. fromLatin1 turns each byte
// into one character, so both texts must be plain Latin-1.
QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

// Qt::Window gives the widget a frame of its own even when it has a parent, which would still
// delete it along with its other children.
frmTrendsWindow::frmTrendsWindow(store::Database& db, Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), core_(db, platform)
{
    setObjectName(QStringLiteral("frmTrends"));
    setWindowTitle(QString::fromLatin1(store::frmTrends::kCaption));
    resize(1100, 680);

    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabViews"));
    top->addWidget(tabs_);

    // One Test Set.
    auto* testSet = new QWidget(tabs_);
    auto* one = new QVBoxLayout(testSet);
    auto* pick = new QHBoxLayout;
    pick->addWidget(new QLabel(QStringLiteral("Test Set serial number:"), testSet));
    cboSerial_ = new QComboBox(testSet);
    cboSerial_->setObjectName(QStringLiteral("cboSerial"));
    cboSerial_->setMinimumWidth(160);
    pick->addWidget(cboSerial_);
    pick->addSpacing(16);
    pick->addWidget(new QLabel(QStringLiteral("Measurement:"), testSet));
    cboMeasurement_ = new QComboBox(testSet);
    cboMeasurement_->setObjectName(QStringLiteral("cboMeasurement"));
    // Render refills this box, so its width follows the present entries instead of staying at what
    // the first show needed.
    cboMeasurement_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pick->addWidget(cboMeasurement_, 1);
    one->addLayout(pick);

    lstRuns_ = new QTreeWidget(testSet);
    lstRuns_->setObjectName(QStringLiteral("lstRuns"));
    lstRuns_->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Test"), QStringLiteral("Outcome"),
                               QStringLiteral("Kind"), QStringLiteral("Bench")});
    // The rows have no children, so the space for expand arrows is left out.
    lstRuns_->setRootIsDecorated(false);
    lstRuns_->setMaximumHeight(150);
    one->addWidget(lstRuns_);

    // The chart has no parent yet: the QChartView made further down takes ownership of it. The
    // series and axes are its children and go with it.
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    passed_ = new QScatterSeries(chart);
    passed_->setName(QStringLiteral("Reading"));
    passed_->setMarkerSize(9);
    failed_ = new QScatterSeries(chart);
    failed_->setName(QStringLiteral("Failing reading"));
    // Shape and size differ as well as colour, so a failing reading still stands out where colours
    // cannot be told apart.
    failed_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    failed_->setMarkerSize(12);
    failed_->setColor(Qt::red);
    lower_ = new QLineSeries(chart);
    lower_->setName(QStringLiteral("Lower limit"));
    upper_ = new QLineSeries(chart);
    upper_->setName(QStringLiteral("Upper limit"));
    QPen limitPen(QColor(0x80, 0x80, 0x80));
    limitPen.setStyle(Qt::DashLine);
    limitPen.setWidth(2);
    lower_->setPen(limitPen);
    upper_->setPen(limitPen);
    // The guard band, U inside each limit, where the readings have a stated uncertainty.
    lowerGuard_ = new QLineSeries(chart);
    lowerGuard_->setName(QStringLiteral("Lower limit + U"));
    upperGuard_ = new QLineSeries(chart);
    upperGuard_->setName(QStringLiteral("Upper limit - U"));
    QPen guardPen(QColor(0xd0, 0x80, 0x00));
    guardPen.setStyle(Qt::DotLine);
    guardPen.setWidth(2);
    lowerGuard_->setPen(guardPen);
    upperGuard_->setPen(guardPen);
    timeAxis_ = new QDateTimeAxis(chart);
    timeAxis_->setFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    timeAxis_->setTitleText(QStringLiteral("Start of run"));
    valueAxis_ = new QValueAxis(chart);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    // attachAxis works only for a series and an axis that already belong to the same chart, so the
    // axes were added above and addSeries comes first here. The list names its element type
    // because line and scatter pointers mixed in bare braces give no single type to deduce.
    for (QXYSeries* series :
         std::initializer_list<QXYSeries*>{lower_, upper_, lowerGuard_, upperGuard_, passed_, failed_}) {
        chart->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(valueAxis_);
    }
    chart_ = new QChartView(chart, testSet);
    chart_->setObjectName(QStringLiteral("chtTrend"));
    chart_->setRenderHint(QPainter::Antialiasing);
    one->addWidget(chart_, 1);

    lblStatus_ = new QLabel(testSet);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    one->addWidget(lblStatus_);
    auto* saves = new QHBoxLayout;
    cmdSavePng_ = Button(testSet, "cmdSavePng", store::frmTrends::kSavePngCaption);
    cmdSaveCsv_ = Button(testSet, "cmdSaveCsv", store::frmTrends::kSaveCsvCaption);
    saves->addWidget(cmdSavePng_);
    saves->addWidget(cmdSaveCsv_);
    saves->addStretch(1);
    one->addLayout(saves);
    tabs_->addTab(testSet, QStringLiteral("One Test Set"));

    // All Test Sets.
    auto* allSets = new QWidget(tabs_);
    auto* all = new QVBoxLayout(allSets);
    lblFailing_ = new QLabel(allSets);
    lblFailing_->setObjectName(QStringLiteral("lblFailing"));
    all->addWidget(lblFailing_);
    lstFailing_ = new QTreeWidget(allSets);
    lstFailing_->setObjectName(QStringLiteral("lstFailing"));
    lstFailing_->setHeaderLabels({QStringLiteral("Measurement"), QStringLiteral("Failures"), QStringLiteral("Measured"),
                                  QStringLiteral("Test Sets")});
    lstFailing_->setRootIsDecorated(false);
    all->addWidget(lstFailing_, 1);
    tabs_->addTab(allSets, QStringLiteral("Most Often Failing"));

    auto* close = Button(this, "cmdClose", store::frmTrends::kCloseCaption);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    top->addLayout(bottom);

    // Render fills the box in the order of core_.Serials, so the row number is also the index into
    // that list. A box without a selection signals -1, which the range check drops.
    connect(cboSerial_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!rendering_ && i >= 0 && static_cast<size_t>(i) < core_.Serials.size())
            core_.SelectSerial(core_.Serials[static_cast<size_t>(i)]);
    });
    connect(cboMeasurement_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!rendering_ && i >= 0 && static_cast<size_t>(i) < core_.Measurements.size())
            core_.SelectMeasurement(core_.Measurements[static_cast<size_t>(i)]);
    });
    // Index 1 is the failing list, the tab added second. A tab inserted before it would shift it,
    // and this number with it.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
        if (!rendering_ && i == 1)
            core_.ShowMostFailing();
    });
    // A cancelled dialog gives an empty path, and then nothing is written.
    connect(cmdSavePng_, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Plot"), ToQ(core_.SuggestedFileName("png")),
                                         QStringLiteral("PNG images (*.png)"));
        if (!path.isEmpty())
            SavePng(path);
    });
    connect(cmdSaveCsv_, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Points"), ToQ(core_.SuggestedFileName("csv")),
                                         QStringLiteral("CSV files (*.csv)"));
        if (!path.isEmpty())
            SaveCsv(path);
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    core_.Changed = [this] { Render(); };
    core_.BusyChanged = [this] { ShowBusy(); };
    // A query of a large database runs away from the window, which stays responsive meanwhile.
    queries_.setMaxThreadCount(1);
    // The first function hands a task to the pool thread; the second brings one back.
    // QueuedConnection puts it in this window's event queue, so it runs on the thread that owns
    // the widgets, and Qt drops it if the window is destroyed before its turn.
    core_.RunQueriesAside([this](store::frmTrends::Task task) { queries_.start(std::move(task)); },
                          [this](store::frmTrends::Task task) {
                              QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
                          });
}

void frmTrendsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again after a hide or a minimise. Centring on the first alone keeps the
    // place the user has since moved the window to.
    if (!centred_) {
        centred_ = true;
        CentreOnScreen(this);
    }
}

frmTrendsWindow::~frmTrendsWindow()
{
    // A task still on the pool thread may use core_, so it must end before any member is
    // destroyed; closing during a long query therefore blocks here. The callbacks capture this
    // window and are cleared after the wait, when no pool task is left running.
    queries_.waitForDone();
    core_.Changed = nullptr;
    core_.BusyChanged = nullptr;
}

// Render ends with this call and BusyChanged makes it too, so the status line is decided here
// alone. While the core is busy the reading text covers core_.lblStatus, which comes back once
// Busy() is false.
void frmTrendsWindow::ShowBusy()
{
    if (core_.Busy()) {
        setCursor(Qt::BusyCursor);
        lblStatus_->setText(QStringLiteral("Reading the results database\u2026"));
    } else {
        unsetCursor();
        lblStatus_->setText(ToQ(core_.lblStatus));
    }
}

void frmTrendsWindow::Load(const std::string& serial)
{
    // Rendering here fills the controls whether or not the core's Load calls Changed.
    core_.Load(serial);
    Render();
}

bool frmTrendsWindow::SavePng(const QString& path)
{
    // The picture is the chart view as it stands, so its size follows the window's. The format is
    // PNG whatever extension the path has.
    if (chart_->grab().save(path, "PNG"))
        return true;
    platform_.MessageBox("The plot could not be saved as " + FromQ(path) + ".", "Notification", MsgButtons::Ok);
    return false;
}

bool frmTrendsWindow::SaveCsv(const QString& path)
{
    return core_.SavePointsCsv(FromQ(path));
}

void frmTrendsWindow::Render()
{
    // Every path from here must reach the line that clears the flag: a return in between would
    // leave the combo boxes ignoring the user.
    rendering_ = true;
    cboSerial_->clear();
    for (const std::string& s : core_.Serials)
        cboSerial_->addItem(ToQ(s));
    // With serials A, B and C, choosing B gives index 1. A serial that is not in the list gives 3,
    // one past the last row, which leaves the box without a selection instead of on the row that
    // addItem selected.
    cboSerial_->setCurrentIndex(
        static_cast<int>(std::find(core_.Serials.begin(), core_.Serials.end(), core_.Serial) - core_.Serials.begin()));
    cboMeasurement_->clear();
    for (const std::string& m : core_.Measurements)
        cboMeasurement_->addItem(ToQ(m));
    cboMeasurement_->setCurrentIndex(
        static_cast<int>(std::find(core_.Measurements.begin(), core_.Measurements.end(), core_.Measurement) -
                         core_.Measurements.begin()));
    lstRuns_->clear();
    // A run without a test number shows its kind in the Test column, so that cell is not left
    // blank.
    for (const store::TrendRun& r : core_.Runs)
        lstRuns_->addTopLevelItem(new QTreeWidgetItem(
            {DateText(r.StartUtc), ToQ(r.TestNumber.empty() ? r.KindText : r.TestNumber + "  " + r.Description),
             ToQ(r.Outcome), ToQ(r.KindText), ToQ(r.Bench)}));
    // Every column as wide as its widest text, so no date or test is cut short.
    for (int c = 0; c < lstRuns_->columnCount(); ++c)
        lstRuns_->resizeColumnToContents(c);
    lstFailing_->clear();
    for (const store::FailingMeasurement& f : core_.MostFailing)
        lstFailing_->addTopLevelItem(new QTreeWidgetItem(
            {ToQ(f.Name), QString::number(f.Failures), QString::number(f.Measured), QString::number(f.TestSets)}));
    for (int c = 0; c < lstFailing_->columnCount(); ++c)
        lstFailing_->resizeColumnToContents(c);
    lblFailing_->setText(ToQ(core_.lblFailing));
    lblFailing_->setVisible(!core_.lblFailing.empty());
    cmdSavePng_->setEnabled(!core_.Points.empty());
    cmdSaveCsv_->setEnabled(!core_.Points.empty());
    DrawPlot();
    ShowBusy();
    rendering_ = false;
}

// Sorts the core's points into six series and widens one range over readings, limits and guard
// bands, so that the axes set at the end take in all of them.
void frmTrendsWindow::DrawPlot()
{
    QList<QPointF> ok, bad, low, high, lowGuard, highGuard;
    double minY = 0, maxY = 0;
    int64_t minX = 0, maxX = 0;
    // The first value sets both ends of the range. Starting from the zeros instead would stretch
    // the time axis back to 1970 and the value axis to 0.
    bool first = true;
    const auto extend = [&](int64_t x, double y) {
        if (first) {
            minX = maxX = x;
            minY = maxY = y;
            first = false;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (const store::TrendPoint& p : core_.Points) {
        const auto x = static_cast<qreal>(p.TimeMs);
        (p.Passed ? ok : bad).append(QPointF(x, p.Reading));
        extend(p.TimeMs, p.Reading);
        // Limits and guards are optional for each point. A point without one adds nothing to that
        // line, which then runs straight between its neighbours.
        if (p.Lower) {
            low.append(QPointF(x, *p.Lower));
            extend(p.TimeMs, *p.Lower);
        }
        if (p.Upper) {
            high.append(QPointF(x, *p.Upper));
            extend(p.TimeMs, *p.Upper);
        }
        if (const auto g = store::LowerGuard(p)) {
            lowGuard.append(QPointF(x, *g));
            extend(p.TimeMs, *g);
        }
        if (const auto g = store::UpperGuard(p)) {
            highGuard.append(QPointF(x, *g));
            extend(p.TimeMs, *g);
        }
    }
    // replace() swaps all points in one change, and an empty list clears what the measurement
    // before it left behind.
    passed_->replace(ok);
    failed_->replace(bad);
    lower_->replace(low);
    upper_->replace(high);
    lowerGuard_->replace(lowGuard);
    upperGuard_->replace(highGuard);
    // No legend entry for a band the plot does not have.
    for (QLineSeries* guard : {lowerGuard_, upperGuard_})
        for (QLegendMarker* marker : chart_->chart()->legend()->markers(guard))
            marker->setVisible(!guard->points().isEmpty());
    chart_->chart()->setTitle(ToQ(core_.Serial + "  " + core_.Measurement));
    valueAxis_->setTitleText(ToQ(core_.Unit));
    // Without points there is no range to set, so the axes keep their last one; the series, legend
    // and titles are already up to date.
    if (first)
        return;
    // Room around the points, and a span for a single run.
    const int64_t spanX = std::max<int64_t>(maxX - minX, 3600 * 1000);
    const double spanY = std::max(maxY - minY, 1.0);
    // Each side gets a tenth of the span. One run reading 5 without limits has the least spans, an
    // hour and 1.0, so the axes reach 6 minutes either side of it and from 4.9 to 5.1. Without
    // those minimums both ends of an axis would coincide.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(minX - spanX / 10),
                        QDateTime::fromMSecsSinceEpoch(maxX + spanX / 10));
    valueAxis_->setRange(minY - spanY / 10, maxY + spanY / 10);
}

}  // namespace quillon::qt
