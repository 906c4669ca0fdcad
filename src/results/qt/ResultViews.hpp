#pragma once
// Qt views of the results controls: the saver's and the logger's lamps, and the read-only text boxes
// (result box and log box) that show a core TextBoxState.
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>

#include "controls/qt/IndicatorViews.hpp"
#include "results/FileSaver.hpp"
#include "results/Logger.hpp"

namespace quillon::qt {

// A read-only multi-line box with a vertical scroll bar in Courier New 9.75 point (the report and
// the log are laid out in fixed columns).
class TextBoxView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TextBoxView(QWidget* parent = nullptr);

    // Shows the state's text, place and visibility. A text that grows at its end (and may lose
    // lines at its start, as the tail of a growing report does) changes only what differs.
    void Render(const TextBoxState& state);
    // How many times Render set the box's whole text (for the tests of the growing path).
    long WholeTextSets() const { return wholeTextSets_; }

private:
    // Brings the box from shown_ to `text` by removing lines at its start and appending at its end;
    // false when `text` is no such change of shown_.
    bool ShowGrown(const std::string& text);

    std::string given_;  // the text Render was last given, CR LF line breaks
    std::string shown_;  // the same with LF line breaks, as the box holds it
    long wholeTextSets_ = 0;
};

// The saver's face: one lamp, lit while a result file is written.
class FileSaverView : public LampWidget
{
    Q_OBJECT
public:
    FileSaverView(ucFileSaver& core, QWidget* parent = nullptr);
    ~FileSaverView() override;

    void Render();

private:
    ucFileSaver& core_;
};

// The logger's face: the lamp shp1 and the label "Logging".
class LoggerView : public QWidget
{
    Q_OBJECT
public:
    LoggerView(ucLogger& core, QWidget* parent = nullptr);
    ~LoggerView() override;

    void Render();
    LampWidget* lamp() const { return shp1_; }
    QLabel* label() const { return label_; }

private:
    ucLogger& core_;
    LampWidget* shp1_;
    QLabel* label_;
};

}  // namespace quillon::qt
