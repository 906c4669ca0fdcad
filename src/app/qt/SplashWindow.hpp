#pragma once
// The splash window (frmSplash): a picture with the revision and the start-up status over it.
#include <QLabel>
#include <QWidget>

#include "app/Shell.hpp"

namespace quillon::qt {

class frmSplashWindow : public QWidget
{
    Q_OBJECT
public:
    frmSplashWindow();
    void Render(const frmSplash& state);

    QLabel* lblRevision() const { return lblRevision_; }
    QLabel* lblStatus() const { return lblStatus_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* lblRevision_;
    QLabel* lblStatus_;
};

}  // namespace quillon::qt
