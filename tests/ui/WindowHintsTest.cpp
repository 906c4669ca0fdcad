// Windows without a control box tell the window manager, by decoration hints as well as function
// hints, that their title bar has no buttons; the About box has only its close button. Checked on a
// real X server: the test starts its own Xvfb and reads the hints back in a child on it.
#include <xcb/xcb.h>

#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/qt/Twips.hpp"
#include "platform/qt/WindowHints.hpp"

using namespace quillon::qt;

namespace {

// The result is all zeros whenever the property can't be read. Since the expected arrays start
// with 3, a failed read makes the comparison fail instead of passing unnoticed.
std::array<uint32_t, 5> HintsOf(QWidget* window)
{
    std::array<uint32_t, 5> words{};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return words;
    // This is Qt's own connection. The X server handles one connection's requests in order, so
    // what Qt has already sent on it takes effect before the read below.
    xcb_connection_t* c = x11->connection();
    const char* name = "_MOTIF_WM_HINTS";
    // The 1 means "only if it exists": an unknown name yields atom 0 rather than a new atom. XCB
    // replies are allocated with malloc, hence the free deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    if (!atom)
        return words;
    // Offset and length count 32-bit units, so 0 and 5 ask for the first 20 bytes. winId() creates
    // the native window if there is none yet.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), atom->atom, atom->atom, 0, 5),
            nullptr),
        &std::free);
    if (reply && xcb_get_property_value_length(reply.get()) >= 20)
        std::memcpy(words.data(), xcb_get_property_value(reply.get()), 20);
    return words;
}

}  // namespace

class WindowHintsTest : public QObject
{
    Q_OBJECT

private slots:
    void theHintsSayWhichButtonsAreDrawn()
    {
        // flags: functions and decorations; functions: move (+ close); decorations: border and title.
        QCOMPARE(MotifHints({}), (std::array<uint32_t, 5>{3, 4, 10, 0, 0}));
        // Close adds 32 to the functions (4 + 32 = 36). Motif has no decoration bit for it, so the
        // decorations stay 10.
        QCOMPARE(MotifHints({.close = true}), (std::array<uint32_t, 5>{3, 36, 10, 0, 0}));
        // Functions: 4 + 8 + 16 + 32 = 60. Decorations: border 2, title 8, minimize 32 and
        // maximize 64 give 106.
        QCOMPARE(MotifHints({true, true, true}), (std::array<uint32_t, 5>{3, 60, 106, 0, 0}));

        QWidget window;
        NoControlBox(&window);
        QVERIFY(window.windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(!(window.windowFlags() &
                  (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QDialog about;
        KeepTitleButtons(&about, Qt::Dialog, {.close = true});
        QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void onARealXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb (package xvfb) is not installed, so no X server can be started for this test");
        // The process id spreads parallel runs over displays :190 to :239; id 12345 gives :235.
        const QString display = QStringLiteral(":%1").arg(190 + QCoreApplication::applicationPid() % 50);
        QProcess server;
        server.start(xvfb, {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("800x600x24")});
        if (!server.waitForStarted(5000))
            QSKIP("Xvfb could not be started");
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        // Started does not yet mean listening, so this waits up to about 5 seconds for the
        // server's socket to appear.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QTest::qWait(50);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Overrides an inherited platform such as offscreen, under which the child would skip its
        // checks.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess child;
        child.setProcessEnvironment(env);
        // Runs this same executable with a single test function named, so the child does not start
        // another server.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("hintsAsTheWindowManagerReadsThem")});
        QVERIFY(child.waitForFinished(60000));
        // The server is stopped before the checks below, because a failing QVERIFY2 returns at
        // once.
        server.terminate();
        server.waitForFinished(5000);
        const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        // A skipped test also exits with 0, so the PASS line is needed to prove that the
        // comparisons ran.
        QVERIFY2(output.contains(QStringLiteral("PASS   : WindowHintsTest::hintsAsTheWindowManagerReadsThem()")),
                 qPrintable(output));
    }

    // Run by onARealXServer in a child on its X server.
    void hintsAsTheWindowManagerReadsThem()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("runs on X11 only (onARealXServer runs it there)");
        QWidget window;
        NoControlBox(&window);
        window.show();
        QCOMPARE(HintsOf(&window), MotifHints({}));
        QDialog about;
        KeepTitleButtons(&about, Qt::Dialog, {.close = true});
        about.show();
        QCOMPARE(HintsOf(&about), MotifHints({.close = true}));
        // Shown again after a hide, the hints stand.
        window.hide();
        window.show();
        QCOMPARE(HintsOf(&window), MotifHints({}));
    }
};

QTEST_MAIN(WindowHintsTest)
#include "WindowHintsTest.moc"
