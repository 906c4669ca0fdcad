// The lamp, status and logging views render the state of their core controls.
#include <QApplication>
#include <QImage>
#include <QtTest>
#include <cstdlib>

#include "controls/qt/IndicatorViews.hpp"
#include "platform/Platform.hpp"
#include "platform/qt/Twips.hpp"
#include "results/qt/ResultViews.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

// The views never reach the platform; the controls only need one to exist.
class UnusedPlatform : public Platform
{
public:
    // The calls that can do nothing return a neutral value and go unnoticed; the two at the end
    // stop the test program instead.
    MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons, MsgIcon) override { return MsgAnswer::Ok; }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
    void DoEvents() override {}
    void Sleep(int) override {}
    void Beep() override {}
    void Hourglass(bool) override {}
    LocalTime Now() override { return {}; }
    int64_t TickMs() override { return 0; }
    std::string ShortDate(const LocalTime&) override { return {}; }
    std::string TimeText(const LocalTime&) override { return {}; }
    NumberLocale Numbers() override { return {}; }
    void ShowHelp(const std::string&) override {}
    // Has to return a reference and there is no printer to refer to, so reaching it aborts.
    Printer& GetPrinter() override { std::abort(); }
    [[noreturn]] void EndProcess(int) override { std::abort(); }
};

class IndicatorsViewTest : public QObject
{
    Q_OBJECT

private:
    // grab() paints the widget into a picture even when it was never shown, so no window is
    // needed. The middle is computed from the picture's own size, not the widget's, which keeps it
    // right on a scaled display.
    static QColor CentrePixel(QWidget& w)
    {
        const QImage image = w.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // The outermost pixel belongs to the border, so together with the centre it tells border and
    // fill apart.
    static QColor CornerPixel(QWidget& w) { return w.grab().toImage().pixelColor(0, 0); }

private slots:
    // Takes one lamp from unlit to lit and back, checking the colours it reports as well as the
    // pixels it paints.
    void lampPaintsItsLook()
    {
        LampWidget lamp;
        Shape shape;
        lamp.Show(shape);
        QCOMPARE(lamp.size(), QSize(Tw(135), Tw(135)));
        QVERIFY(!lamp.isLit());
        // An unlit lamp has no fixed fill: it takes the button colour of the palette, so the
        // expected value is read from there too.
        QCOMPARE(lamp.fillColor(), lamp.palette().color(QPalette::Button));
        QCOMPARE(lamp.borderColor(), QColor(0, 0, 0));
        QCOMPARE(CentrePixel(lamp), lamp.palette().color(QPalette::Button));
        QCOMPARE(CornerPixel(lamp), QColor(0, 0, 0));

        // SetIndicator changes the shape, and Show hands it to the lamp again. Lit turns fill and
        // border green alike.
        SetIndicator(shape, true);
        lamp.Show(shape);
        QVERIFY(lamp.isLit());
        QCOMPARE(CentrePixel(lamp), QColor(0, 255, 0));
        QCOMPARE(CornerPixel(lamp), QColor(0, 255, 0));

        // Going back shows that the lit look leaves nothing behind, the black border included.
        SetIndicator(shape, false);
        lamp.Show(shape);
        QCOMPARE(CentrePixel(lamp), lamp.palette().color(QPalette::Button));
        QCOMPARE(CornerPixel(lamp), QColor(0, 0, 0));
    }

    void statusLabelShowsTextColourAndFitsIt()
    {
        // The core is declared before its view and so outlives it. From here on only the core is
        // changed; the view has to follow by itself.
        ucStatusLabel core;
        StatusLabelView view(core);
        core.SetStatus(2);
        QCOMPARE(view.label()->text(), QStringLiteral("Select a test from the Tests menu..."));
        QCOMPARE(view.textColor(), QColor(0, 160, 0));
        QVERIFY(view.label()->font().bold());
        const QSize wide = view.size();
        QCOMPARE(view.label()->size(), wide);
        // The core measures in twips, 15 to the pixel: a view 200 pixels wide makes a core width
        // of 3000.
        QCOMPARE(core.Size().Width, wide.width() * 15);
        // The text must not be cut off; one pixel is allowed for rounding.
        QVERIFY(view.label()->sizeHint().width() <= wide.width() + 1);

        core.SetStatus(4);
        QCOMPARE(view.label()->text(), QStringLiteral("Running..."));
        QCOMPARE(view.textColor(), QColor(0, 0, 255));
        QVERIFY(view.size().width() < wide.width());
        QCOMPARE(view.label()->size(), view.size());

        // A new caption alone does not replace the text of the running status; it appears, in red,
        // once status 1 is set.
        core.SetCaption("Done with test.");
        QCOMPARE(view.label()->text(), QStringLiteral("Running..."));
        core.SetStatus(1);
        QCOMPARE(view.label()->text(), QStringLiteral("Done with test."));
        QCOMPARE(view.textColor(), QColor(255, 0, 0));

        // The control snaps back to its label's size.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QSize fitted = view.size();
        // The size limits are lifted first, since they could stop the resize and the snapping back
        // would then not be tested at all.
        view.setMinimumSize(0, 0);
        view.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        view.resize(fitted.width() + 50, fitted.height() + 20);
        QApplication::sendPostedEvents();
        // Keeps handling events and comparing until the size is right or the time is up, as the
        // correction need not happen within resize().
        QTRY_COMPARE(view.size(), fitted);
    }

    void testRunningLightsAndUnderlines()
    {
        ucTestRunning core;
        TestRunningView view(core);
        QCOMPARE(view.title(), QStringLiteral("Test Running"));
        QCOMPARE(view.size(), QSize(Tw(2535), Tw(975)));
        QCOMPARE(view.label(2)->text(), QStringLiteral("Analyzer"));
        QVERIFY(view.lamp(2)->x() < view.label(2)->x());
        QCOMPARE(view.lamp(2)->y(), view.label(2)->y());

        // The core counts the tests from 1 and the view its lamps from 0, so 3 lights lamp 2, the
        // one labelled "Analyzer". 0 stands for no test and puts all four out.
        core.SetTestRunning(3);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(view.lamp(i)->isLit(), i == 2);
        QCOMPARE(CentrePixel(*view.lamp(2)), QColor(0, 255, 0));
        core.SetTestRunning(0);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!view.lamp(i)->isLit());

        // The argument is not a label number: 5 underlines labels 2 and 3 together, and 0 removes
        // the underlines.
        core.SetUnderline(5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(view.label(i)->font().underline(), i >= 2);
        core.SetUnderline(0);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!view.label(i)->font().underline());
    }

    void loggerAndSaverLampsFollowTheirControls()
    {
        AppState state;
        UnusedPlatform platform;
        TextBoxState logBox;
        // The logger is built from the state, the platform and the text box, so all three are
        // declared before it and outlive it.
        ucLogger logger(state, platform, logBox);
        LoggerView loggerView(logger);
        QCOMPARE(loggerView.label()->text(), QStringLiteral("Logging"));
        QVERIFY(!loggerView.lamp()->isLit());
        logger.SetLogOn(true);
        QVERIFY(loggerView.lamp()->isLit());
        logger.SetLogOn(false);
        QVERIFY(!loggerView.lamp()->isLit());

        ucFileSaver saver(state, platform);
        // Only the lamp's first state is checked here, as nothing is saved.
        FileSaverView saverView(saver);
        QVERIFY(!saverView.isLit());
    }

    void textBoxShowsItsState()
    {
        TextBoxView box;
        // After the text come left, top, width and height in twips, the same four numbers TwRect
        // gets below, and then whether the box is visible.
        TextBoxState state{"first\r\nsecond", 360, 6840, 11175, 1560, false};
        box.Render(state);
        // The state separates lines with "\r\n", while the box gives its text back with "\n"
        // alone.
        QCOMPARE(box.toPlainText(), QStringLiteral("first\nsecond"));
        QCOMPARE(box.geometry(), TwRect(360, 6840, 11175, 1560));
        QVERIFY(box.isHidden());
        QVERIFY(box.isReadOnly());
        QVERIFY(box.font().fixedPitch());
        // Changing the state does not touch the box until the next Render, which replaces the
        // whole text: the first two lines must not appear twice.
        state.Visible = true;
        state.Text += "\r\nthird";
        box.Render(state);
        QVERIFY(!box.isHidden());
        QCOMPARE(box.toPlainText(), QStringLiteral("first\nsecond\nthird"));
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::IndicatorsViewTest)
#include "IndicatorsViewTest.moc"
