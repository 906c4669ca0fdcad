/*
 * Sets a window's title-bar buttons by two routes: Qt window flags at once, and a Motif property
 * sent to the X server when the window is shown. KeepTitleButtons sets the flags and attaches a
 * HintWriter, which waits for the show event and then sends the words that MotifHints builds.
 * Where Qt does not run on X11, the flags alone decide.
 */
#include "platform/qt/WindowHints.hpp"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillon::qt {

namespace {

// The Motif window-manager hint bits.
constexpr uint32_t kHintsFunctions = 1, kHintsDecorations = 2;
constexpr uint32_t kFuncMove = 4, kFuncMinimise = 8, kFuncMaximise = 16, kFuncClose = 32;
constexpr uint32_t kDecorBorder = 2, kDecorTitle = 8, kDecorMinimise = 32, kDecorMaximise = 64;

void WriteMotifHints(QWidget* window, TitleButtons buttons)
{
    // The interface is null when Qt runs on another platform, such as Wayland, and there is then
    // no property to write.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const char* name = "_MOTIF_WM_HINTS";
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // xcb allocates the reply with malloc, so it is released with free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!atom)
        return;
    const std::array<uint32_t, 5> hints = MotifHints(buttons);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom->atom,
                        atom->atom, 32, static_cast<uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

// Writes the hints when the window is shown: Qt has made and hinted the native window by then and
// has not yet mapped it, which is when window managers read them.
class HintWriter : public QObject
{
public:
    // The window is also the parent, so the filter is deleted along with it and needs no other
    // owner.
    HintWriter(QWidget* window, TitleButtons buttons) : QObject(window), window_(window), buttons_(buttons)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show && window_->isWindow())
            WriteMotifHints(window_, buttons_);
        // False lets the event go on to the window.
        return false;
    }

private:
    QWidget* window_;
    TitleButtons buttons_;
};

}  // namespace

std::array<uint32_t, 5> MotifHints(TitleButtons buttons)
{
    // There is no resize bit, which keeps the size fixed. Close alone gives functions 4 | 32 = 36
    // and decorations 2 | 8 = 10, as close has no decoration bit of its own.
    uint32_t functions = kFuncMove;
    uint32_t decorations = kDecorBorder | kDecorTitle;
    if (buttons.close)
        functions |= kFuncClose;
    if (buttons.minimise) {
        functions |= kFuncMinimise;
        decorations |= kDecorMinimise;
    }
    if (buttons.maximise) {
        functions |= kFuncMaximise;
        decorations |= kDecorMaximise;
    }
    return {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
}

void KeepTitleButtons(QWidget* window, Qt::WindowType type, TitleButtons buttons)
{
    Qt::WindowFlags flags = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (buttons.close)
        flags |= Qt::WindowCloseButtonHint;
    if (buttons.minimise)
        flags |= Qt::WindowMinimizeButtonHint;
    if (buttons.maximise)
        flags |= Qt::WindowMaximizeButtonHint;
    if (type == Qt::Dialog)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    // Qt hides a visible window when its flags change, so this belongs before the first show.
    window->setWindowFlags(flags);
    new HintWriter(window, buttons);
}

}  // namespace quillon::qt
