#pragma once
// The trends window: a Test Set's runs and one measurement's readings over time against its limits,
// and the measurements that fail most often across all Test Sets. It lays out its controls,
// forwards choices to frmTrends and draws what frmTrends holds.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include "store/Trends.hpp"

namespace quillon::qt {

class frmTrendsWindow : public QWidget
{
    Q_OBJECT
public:
    frmTrendsWindow(store::Database& db, Platform& platform, QWidget* parent = nullptr);
    ~frmTrendsWindow() override;

    // Loads the serial numbers and shows `serial` (or the first).
    void Load(const std::string& serial = {});
    void Render();
    // What the save buttons do once a file is chosen; false (told) when it cannot be written.
    bool SavePng(const QString& path);
    bool SaveCsv(const QString& path);

    store::frmTrends& Core() { return core_; }
    QComboBox* cboSerial() const { return cboSerial_; }
    QComboBox* cboMeasurement() const { return cboMeasurement_; }
    QTreeWidget* lstRuns() const { return lstRuns_; }
    QTreeWidget* lstFailing() const { return lstFailing_; }
    QTabWidget* tabs() const { return tabs_; }
    QChartView* chart() const { return chart_; }
    QScatterSeries* passedSeries() const { return passed_; }
    QScatterSeries* failedSeries() const { return failed_; }
    QLineSeries* lowerSeries() const { return lower_; }
    QLineSeries* upperSeries() const { return upper_; }
    QLineSeries* lowerGuardSeries() const { return lowerGuard_; }
    QLineSeries* upperGuardSeries() const { return upperGuard_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QLabel* lblFailing() const { return lblFailing_; }
    QPushButton* cmdSavePng() const { return cmdSavePng_; }
    QPushButton* cmdSaveCsv() const { return cmdSaveCsv_; }

protected:
    // Opens centred on the screen.
    void showEvent(QShowEvent* event) override;

private:
    void DrawPlot();
    // The busy indication while a query runs: the wait cursor and a word on the status line.
    void ShowBusy();

    Platform& platform_;
    store::frmTrends core_;
    // The thread the queries run on, one at a time (gone, and waited for, before the core).
    QThreadPool queries_;
    bool rendering_ = false;
    bool centred_ = false;
    QComboBox* cboSerial_;
    QComboBox* cboMeasurement_;
    QTreeWidget* lstRuns_;
    QTreeWidget* lstFailing_;
    QTabWidget* tabs_;
    QChartView* chart_;
    QScatterSeries* passed_;
    QScatterSeries* failed_;
    QLineSeries* lower_;
    QLineSeries* upper_;
    QLineSeries* lowerGuard_;
    QLineSeries* upperGuard_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QLabel* lblStatus_;
    QLabel* lblFailing_;
    QPushButton* cmdSavePng_;
    QPushButton* cmdSaveCsv_;
};

}  // namespace quillon::qt
