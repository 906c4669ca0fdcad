#pragma once
// What the picker and editor windows share: the core closes them, never the window manager, and
// they fill their lists from the core's entries.
#include <QCloseEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editors/qt/TestEditorKeys.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

// A window driven by a core form. Render runs between BeginRender and EndRender; once the core has
// closed the form the window hides, gives up its place and renders no more.
class CoreWindow : public QWidget
{
protected:
    explicit CoreWindow(HandOver handOver) : handOver_(std::move(handOver)) {}

    // False once the window has closed: nothing is left to render.
    bool BeginRender()
    {
        if (closing_)
            return false;
        rendering_ = true;
        return true;
    }

    void EndRender(bool closed)
    {
        rendering_ = false;
        if (closed) {
            closing_ = true;
            hide();
            handOver_(this, nullptr);
        }
    }

    // Set while the window writes the core state into its controls, whose change signals then must
    // not go back to the core.
    bool Rendering() const { return rendering_; }

    // The editor's description box: each change goes to the core's SetDescrText, and the box shows
    // what the core kept of it, with the caret where the core puts it.
    template <class EditorCore>
    void ForwardDescription(QPlainTextEdit* box, EditorCore& core)
    {
        connect(box, &QPlainTextEdit::textChanged, this, [this, box, &core] {
            if (Rendering())
                return;
            const std::string edited = FromQ(box->toPlainText());
            const size_t caret = core.SetDescrText(edited);
            ShowKept(box, edited, core.txtDescr, caret);
        });
    }

    // Shows the freshly loaded window centred, in front and active.
    void ShowLoaded()
    {
        CentreOnScreen(this);
        show();
        raise();
        activateWindow();
    }

    // No control box: the core's Back and Quit are the only ways out.
    void closeEvent(QCloseEvent* event) override
    {
        if (closing_)
            event->accept();
        else
            event->ignore();
    }

    HandOver handOver_;

private:
    bool rendering_ = false;
    bool closing_ = false;
};

// The next window takes the place of `from`, which hides first; the caller then opens it.
template <class Window>
Window* TakePlace(QWidget* from, std::unique_ptr<Window> window, const HandOver& handOver)
{
    Window* next = window.get();
    from->hide();
    handOver(from, std::move(window));
    return next;
}

// Refills a list only when the core's entries differ from what it shows, then selects the core's row.
inline void ShowEntries(QListWidget* list, const std::vector<std::string>& entries, int current)
{
    bool same = list->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < list->count(); ++i)
        same = FromQ(list->item(i)->text()) == entries[static_cast<size_t>(i)];
    if (!same) {
        list->clear();
        for (const std::string& entry : entries)
            list->addItem(ToQ(entry));
    }
    list->setCurrentRow(current);
}

}  // namespace quillon::qt
