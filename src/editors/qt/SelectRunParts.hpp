#pragma once
// Parts the two run pickers share: their labels and buttons, the window around their list, and the
// hand-over to the run window.
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <utility>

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

// What the two run picker windows share around their own list and panel: the frame, the "Test Set:"
// row, the three buttons and their wiring to the core (a RunPicker), the double-click on the list,
// and Select's hand-over to the run window.
template <class PickerCore>
class RunPickerWindow : public CoreWindow
{
public:
    PickerCore& Core() { return core_; }
    QPushButton* cmdSelect() const { return cmdSelect_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }
    QLabel* lblTestSet() const { return lblTestSet_; }

    virtual void Render() = 0;

    // Lists the core's entries and shows the window.
    void Load()
    {
        core_.Load();
        Render();
        ShowLoaded();
    }

protected:
    RunPickerWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver,
                    const char* objectName)
        : CoreWindow(std::move(handOver)),
          state_(state),
          platform_(platform),
          navigator_(navigator),
          core_(state, platform, navigator)
    {
        setObjectName(QString::fromLatin1(objectName));
        NoControlBox(this);
        setFixedSize(Tw(kPickerWidthTwips), Tw(kPickerHeightTwips));
        setFont(SansFont(8.25, true));
        setWindowTitle(ToQ(core_.Caption));
        PickerLabel(this, "lblTestSetCaption", QStringLiteral("Test Set:"), 240, 240, 960, 255);
        lblTestSet_ = PickerLabel(this, "lblTestSet", QString(), 1200, 240, 5520, 255);
        core_.Changed = [this] { Render(); };
        core_.OpenRunWindow = [this] { OpenRunWindowFrom(this, state_, platform_, navigator_, handOver_); };
    }
    ~RunPickerWindow() override { core_.Changed = nullptr; }

    // The list's clicks go to the core; then the buttons along the bottom, made after the window's
    // own controls so that they come last in the tab order.
    void AddListAndButtons(QListWidget* list)
    {
        connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
            if (!Rendering())
                core_.Click(row);
        });
        // The core takes no double-click while Select is disabled.
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, list](QListWidgetItem* item) { core_.DoubleClick(list->row(item)); });
        cmdSelect_ = PickerButton(this, "cmdSelect", core_.cmdSelect, 0);
        cmdBack_ = PickerButton(this, "cmdBack", core_.cmdBack, 1);
        cmdQuit_ = PickerButton(this, "cmdQuit", core_.cmdQuit, 2);
        connect(cmdSelect_, &QPushButton::clicked, this, [this] { core_.Select(); });
        connect(cmdBack_, &QPushButton::clicked, this, [this] { core_.Back(); });
        connect(cmdQuit_, &QPushButton::clicked, this, [this] { core_.Quit(); });
    }

    // Shows the Test Set row and Select as the core has them.
    void RenderPickerRow()
    {
        lblTestSet_->setText(ToQ(core_.lblTestSet));
        cmdSelect_->setEnabled(core_.cmdSelect.Enabled);
    }

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    PickerCore core_;

private:
    QLabel* lblTestSet_;
    QPushButton* cmdSelect_ = nullptr;
    QPushButton* cmdBack_ = nullptr;
    QPushButton* cmdQuit_ = nullptr;
};

}  // namespace quillon::qt
