#pragma once
// The windows of results management: the date prompt, the file selector and the viewer. Each lays
// out its controls, forwards clicks to its core window and renders the core state.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <memory>

#include "controls/qt/HandOver.hpp"
#include "controls/qt/IndicatorViews.hpp"
#include "results/ResultsBrowser.hpp"
#include "results/qt/ResultViews.hpp"

namespace quillon::store {
class ResultsStore;
}

namespace quillon::qt {

class frmTrendsWindow;

// Manage results from the task selector: the questions and the date prompt, then the file
// selector, which `handOver` takes in (the task selector stays open underneath). With a results
// store, the file selector offers its trends window and the import of saved reports.
void OpenResultsManagement(AppState& state, Platform& platform, const HandOver& handOver,
                           store::ResultsStore* results = nullptr);

class frmSetResultsPathWindow : public QDialog
{
    Q_OBJECT
public:
    frmSetResultsPathWindow(AppState& state, Platform& platform, QWidget* parent = nullptr);

    frmSetResultsPath& Core() { return core_; }
    QLabel* lblPrompt() const { return lblPrompt_; }
    QLineEdit* txtGetPath() const { return txtGetPath_; }
    QPushButton* cmdSetPath() const { return cmdSetPath_; }

private:
    frmSetResultsPath core_;
    QLabel* lblPrompt_;
    QLineEdit* txtGetPath_;
    QPushButton* cmdSetPath_;
};

class frmViewerWindow;

class frmResultsWindow : public QWidget
{
    Q_OBJECT
public:
    frmResultsWindow(AppState& state, Platform& platform, HandOver handOver, store::ResultsStore* results = nullptr);
    ~frmResultsWindow() override;

    void Load();
    void Render();

    frmResults& Core() { return core_; }
    QLabel* lblDirectory() const { return lblDirectory_; }
    QRadioButton* opt(int i) const { return opt_[static_cast<size_t>(i)]; }
    QListWidget* lst1() const { return lst1_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdTrends() const { return cmdTrends_; }
    QPushButton* cmdImport() const { return cmdImport_; }
    // The viewer open over the file selector, or null.
    frmViewerWindow* Viewer() const { return viewer_.get(); }
    // The trends window opened from here, or null.
    frmTrendsWindow* Trends() const { return trends_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowViewer(std::unique_ptr<frmViewer> viewer);
    void CloseViewer();

    Platform& platform_;
    HandOver handOver_;
    frmResults core_;
    bool rendering_ = false;
    bool closing_ = false;
    QLabel* lblDirectory_;
    std::array<QRadioButton*, 4> opt_{};
    QListWidget* lst1_;
    QPushButton* cmdBack_;
    QPushButton* cmdTrends_;
    QPushButton* cmdImport_;
    std::unique_ptr<frmViewerWindow> viewer_;
    std::unique_ptr<frmTrendsWindow> trends_;
};

class frmViewerWindow : public QWidget
{
    Q_OBJECT
public:
    frmViewerWindow(std::unique_ptr<frmViewer> core, std::function<void()> closed);
    ~frmViewerWindow() override;

    void Render();

    frmViewer& Core() { return *core_; }
    QPushButton* cmd(int i) const { return cmd_[static_cast<size_t>(i)]; }
    QLabel* lblFile() const { return lblFile_; }
    QLabel* lblDone() const { return lblDone_; }
    QPlainTextEdit* txtResult() const { return txtResult_; }
    LampWidget* ucPrinter1() const { return ucPrinter1_; }
    QPushButton* cmdTranscript() const { return cmdTranscript_; }
    // The transcript window while it is open, else null.
    QDialog* transcriptWindow() const { return transcript_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RenderTranscript();

    std::unique_ptr<frmViewer> core_;
    std::function<void()> closed_;
    bool closing_ = false;
    std::array<QPushButton*, 4> cmd_{};
    QLabel* lblFile_;
    QLabel* lblDone_;
    TextBoxView* txtResult_;
    LampWidget* ucPrinter1_;
    QPushButton* cmdTranscript_;
    std::unique_ptr<QDialog> transcript_;
};

}  // namespace quillon::qt
