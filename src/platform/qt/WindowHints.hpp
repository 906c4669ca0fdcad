#pragma once
// Which title-bar buttons a window shows. Qt's window flags say it to window managers that read
// the function hints; for a title bar without buttons Qt sets those alone, and window managers that
// read only the decoration hints then draw every button. On X11 the window gets both hints.
#include <QWidget>
#include <array>
#include <cstdint>

namespace quillon::qt {

struct TitleButtons
{
    bool close = false;
    bool minimise = false;
    bool maximise = false;
};

// The five words of _MOTIF_WM_HINTS (flags, functions, decorations, input mode, status) for a
// fixed-size window with a title bar and these buttons.
std::array<uint32_t, 5> MotifHints(TitleButtons buttons);

// Gives the window the flags for these buttons and, on X11, writes both hints whenever it is shown.
void KeepTitleButtons(QWidget* window, Qt::WindowType type, TitleButtons buttons);

}  // namespace quillon::qt
