/*
 * Builds the callback that replaces the window in one slot; it holds the slot by reference, so the
 * slot must outlive it.
 */
#include "controls/qt/HandOver.hpp"

namespace quillon::qt {

HandOver HandOverIn(std::unique_ptr<QWidget>& slot)
{
    return [&slot](QWidget* from, std::unique_ptr<QWidget> to) {
        if (slot != nullptr && (slot.get() == from || to != nullptr)) {
            slot->hide();
            slot.release()->deleteLater();
        }
        if (to != nullptr)
            slot = std::move(to);
    };
}

}  // namespace quillon::qt
