#pragma once
// Typed characters as the editors' key rules see them, and the boxes' text after any change, which
// goes through the same rules whichever way it came (typing, paste by keys, menu or middle button,
// drag and drop, input-method text).
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QWidget>
#include <optional>
#include <string>

#include "editors/TestEditor.hpp"
#include "platform/qt/QtPlatform.hpp"

namespace quillon::qt {

// The character a key press types (Backspace and Enter included), or nothing for keys that type
// none, which the box handles as usual: arrows, Home, End, Delete (xcb gives it the text "\x7f"),
// Tab, Escape and shortcuts with Ctrl, Alt or Meta (paste, cut, select all). Whatever such a key
// puts into the box passes the rules as the box's next change.
inline std::optional<char> TypedChar(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace)
        return kKeyBackspace;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return kKeyEnter;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    const std::string text = FromQ(event->text());
    if (text.empty())
        return std::nullopt;
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x20 || c == 0x7f)
        return std::nullopt;
    return text.front();
}

// Tab moves on to the next control, as in any dialog, rather than typing a tab into a one-line text.
inline void TabMovesOn(QPlainTextEdit* box)
{
    box->setTabChangesFocus(true);
}

// After the rules kept less than the box took in, the box shows what they kept, with the caret after
// the last character taken.
inline void ShowKept(QLineEdit* box, const std::string& edited, const std::string& kept, size_t caret)
{
    if (edited == kept)
        return;
    const QSignalBlocker quiet(box);
    if (FromQ(box->text()) != kept)
        box->setText(ToQ(kept));
    box->setCursorPosition(static_cast<int>(ToQ(kept.substr(0, caret)).size()));
}

inline void ShowKept(QPlainTextEdit* box, const std::string& edited, const std::string& kept, size_t caret)
{
    if (edited == kept)
        return;
    const QSignalBlocker quiet(box);
    if (FromQ(box->toPlainText()) != kept)
        box->setPlainText(ToQ(kept));
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(static_cast<int>(ToQ(kept.substr(0, caret)).size()));
    box->setTextCursor(cursor);
}

}  // namespace quillon::qt
