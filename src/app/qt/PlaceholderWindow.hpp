#pragma once
// Stands in for a window that this version does not have yet: it says so and goes back to the
// task selector.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace quillon::qt {

class PlaceholderWindow : public QWidget
{
    Q_OBJECT
public:
    // `name` is the window's code name (frmSelectRun), `title` what it will do.
    PlaceholderWindow(const QString& name, const QString& title, std::function<void()> back);

    QLabel* Message() const { return message_; }
    QPushButton* cmdBack() const { return cmdBack_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* message_;
    QPushButton* cmdBack_;
    std::function<void()> back_;
};

}  // namespace quillon::qt
