#pragma once
// Parts the two run pickers share: their labels and buttons, and the hand-over to the run window.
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
