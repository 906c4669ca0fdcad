#pragma once
// Parts the two run pickers share: their labels and buttons, and the hand-over to the run window.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "editors/qt/EditorWindowParts.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "run/RunControl.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

inline constexpr int kPickerWidthTwips = 6960;
inline constexpr int kPickerHeightTwips = 5160;
inline constexpr int kPickerButtonTop = 4200;

inline QLabel* PickerLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                           int height, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(SansFont(8.25, true));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wrap);
    PlaceTw(label, left, top, width, height);
    return label;
}

// A picker's wrapped label showing a list ("1, 62, 124"): the whole list when it fits the label,
// otherwise as many entries as fit followed by "…", with the whole list as the label's tool tip.
inline void ShowListInLabel(QLabel* label, const QString& list)
{
    const QFontMetrics metrics(label->font());
    const QRect box(0, 0, label->width(), 1 << 20);
    const auto fits = [&](const QString& text) {
        const QRect needed = metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        return needed.height() <= label->height() && needed.width() <= label->width();
    };
    QString shown = list;
    if (!fits(list)) {
        shown = QStringLiteral("…");
        for (qsizetype cut = list.indexOf(QStringLiteral(", ")); cut > 0;
             cut = list.indexOf(QStringLiteral(", "), cut + 2)) {
            const QString candidate = list.left(cut) + QStringLiteral(", …");
            if (!fits(candidate))
                break;
            shown = candidate;
        }
    }
    label->setText(shown);
    label->setToolTip(shown == list ? QString() : list);
}

// Buttons "&Select", "&Back", "&Quit" in a row along the bottom, at column 0, 1 or 2.
inline QPushButton* PickerButton(QWidget* parent, const char* name, const ButtonState& state, int column)
{
    auto* button = new QPushButton(ToQ(state.Caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(ToQ(state.ToolTip));
    PlaceTw(button, 240 + column * 2520, kPickerButtonTop, 1455, 495);
    return button;
}

// The picker's Select: the run window takes the picker's place and opens.
inline void OpenRunWindowFrom(QWidget* picker, AppState& state, Platform& platform, Navigator& navigator,
                              const HandOver& handOver)
{
    TakePlace(picker, std::make_unique<frmRunWindow>(state, platform, navigator, handOver), handOver)->Open();
}

}  // namespace quillon::qt
