#include "results/qt/ResultViews.hpp"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/Text.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "platform/qt/Twips.hpp"

namespace quillon::qt {

TextBoxView::TextBoxView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFont(CourierFont(9.75));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The box is only ever written by Render: nothing to undo, and no removed lines kept for it.
    document()->setUndoRedoEnabled(false);
}

void TextBoxView::Render(const TextBoxState& state)
{
    // Line breaks are CR LF in the core; the box shows each as one break.
    // A new text shows from its first line, as a text box does; growing texts reach the box as the
    // tail that fits (ShowTextTail), so their newest line is in view.
    if (state.Text != given_) {
        given_ = state.Text;
        std::string text = ReplaceAll(state.Text, "\r\n", "\n");
        if (text != shown_) {
            if (!ShowGrown(text)) {
                setPlainText(ToQ(text));
                ++wholeTextSets_;
            }
            shown_ = std::move(text);
            verticalScrollBar()->setValue(0);
        }
    }
    PlaceTw(this, state.LeftTwips, state.TopTwips, state.WidthTwips, state.HeightTwips);
    setVisible(state.Visible);
}

bool TextBoxView::ShowGrown(const std::string& text)
{
    // The text shown is `shown_`; `text` is a line-wise tail of it (none, one or more of its first
    // lines gone) with more after it. Only the lines that went and what is new are changed in
    // the box, so a growing text costs what it grows by, not all of it again. A text shown
    // through setPlainText elsewhere is not known here and is set whole.
    if (shown_.empty() || document()->characterCount() - 1 != static_cast<int>(shown_.size()))
        return false;
    size_t from = 0;  // where the kept part of shown_ starts: 0 or just after one of its breaks
    int goneLines = 0;
    while (text.compare(0, shown_.size() - from, shown_, from) != 0) {
        const size_t lf = shown_.find('\n', from);
        if (lf == std::string::npos)
            return false;
        from = lf + 1;
        ++goneLines;
    }
    if (from == shown_.size())
        return false;  // nothing kept: the whole text is new
    // Positions are set, not moved to: a cursor moved by blocks lays out every block it passes.
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (goneLines > 0) {
        cursor.setPosition(doc->findBlockByNumber(goneLines).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    const size_t kept = shown_.size() - from;
    if (text.size() > kept) {
        cursor.setPosition(doc->characterCount() - 1);
        cursor.insertText(ToQ(text.substr(kept)));
    }
    cursor.endEditBlock();
    return true;
}

FileSaverView::FileSaverView(ucFileSaver& core, QWidget* parent) : LampWidget(parent), core_(core)
{
    setObjectName(QStringLiteral("ucFileSaver"));
    core_.Changed = [this] { Render(); };
    Render();
}

FileSaverView::~FileSaverView()
{
    core_.Changed = nullptr;
}

void FileSaverView::Render()
{
    Show(core_.Face());
}

LoggerView::LoggerView(ucLogger& core, QWidget* parent)
    : QWidget(parent), core_(core), shp1_(new LampWidget(this)), label_(new QLabel(ToQ(ucLogger::kLabel), this))
{
    setObjectName(QStringLiteral("ucLogger"));
    shp1_->setObjectName(QStringLiteral("shp1"));
    shp1_->move(0, Tw(60));
    label_->setFont(SansFont(8.25, true));
    label_->move(Tw(240), 0);
    label_->adjustSize();
    core_.Changed = [this] { Render(); };
    Render();
}

LoggerView::~LoggerView()
{
    core_.Changed = nullptr;
}

void LoggerView::Render()
{
    shp1_->Show(core_.Face());
}

}  // namespace quillon::qt
