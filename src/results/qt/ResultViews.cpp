#include "results/qt/ResultViews.hpp"

#include <QScrollBar>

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
}

void TextBoxView::Render(const TextBoxState& state)
{
    // Line breaks are CR LF in the core; the box shows each as one break.
    const QString text = ToQ(ReplaceAll(state.Text, "\r\n", "\n"));
    // A new text shows from its first line, as a text box does; growing texts reach the box as the
    // tail that fits (ShowTextTail), so their newest line is in view.
    if (text != toPlainText()) {
        setPlainText(text);
        verticalScrollBar()->setValue(0);
    }
    PlaceTw(this, state.LeftTwips, state.TopTwips, state.WidthTwips, state.HeightTwips);
    setVisible(state.Visible);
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
