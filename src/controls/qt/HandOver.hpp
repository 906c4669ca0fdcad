#pragma once
// How a window opened from the task selector hands its place on to the next one.
#include <QWidget>
#include <functional>
#include <memory>

namespace quillon::qt {

// How a window opened from the task selector hands its place on: `from` goes (when it still holds
// the place) and `to`, when given, takes it. Windows go through deleteLater, since the call comes
// from their own handlers.
using HandOver = std::function<void(QWidget* from, std::unique_ptr<QWidget> to)>;
// A HandOver over the one slot that holds the window opened from the task selector.
HandOver HandOverIn(std::unique_ptr<QWidget>& slot);

}  // namespace quillon::qt
