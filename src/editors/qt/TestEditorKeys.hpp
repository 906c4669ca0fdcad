#pragma once
// Typed characters as the editors' key rules see them, and text boxes that only take typing.
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QWidget>
#include <optional>

#include "editors/TestEditor.hpp"
#include "platform/qt/QtPlatform.hpp"

namespace quillon::qt {

// The character a key press types (Backspace and Enter included), or nothing for keys that type
// none (arrows, Delete, modifiers), which the boxes handle as usual.
inline std::optional<char> TypedChar(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace)
        return kKeyBackspace;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return kKeyEnter;
    // Pasting would bring text past the key rules.
    if (event->matches(QKeySequence::Paste))
        return '\x16';
    const std::string text = FromQ(event->text());
    if (text.empty())
        return std::nullopt;
    return text.front();
}

// No context menu and no drops: text enters only by the keys the rules let through. Tab moves on to
// the next control, as in any dialog, rather than typing a tab into a one-line text.
inline void TypingOnly(QWidget* box)
{
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setAcceptDrops(false);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->setTabChangesFocus(true);
}

}  // namespace quillon::qt
