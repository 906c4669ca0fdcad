// Quillon: with a command (`quillon scan`, `quillon run ...`) it runs that command on the terminal
// without any window or display; without one it builds the Qt platform and hands over to the
// program's start-up.
#include <unistd.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppDir.hpp"
#include "app/InstanceLock.hpp"
#include "app/qt/AppShell.hpp"
#include "app/qt/Desktop.hpp"
#include "cli/Commands.hpp"
#include "common/Files.hpp"
#include "platform/qt/QtLocale.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "state/AppState.hpp"
#include "state/Version.hpp"
#include "store/ResultsStore.hpp"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Why the windows cannot be opened here, or empty when they can (as far as can be told before Qt
// tries: Qt ends the program with an abort when its platform finds no display). A platform other
// than X chosen with QT_QPA_PLATFORM, or a Wayland display, is left to Qt; an X display is tried.
std::string NoDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool x = platform == nullptr || *platform == '\0' || std::string(platform).rfind("xcb", 0) == 0;
    if (!x || (Set("WAYLAND_DISPLAY") && (platform == nullptr || *platform == '\0')))
        return {};
    if (!Set("DISPLAY"))
        return "there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return std::string("the display ") + std::getenv("DISPLAY") + " cannot be reached";
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (quillon::cli::WantsCommandLine(argc)) {
        // No application object: Qt's locale alone dates the folders as the windows would.
        quillon::cli::CommandContext context;
        context.terminal.inIsTty = ::isatty(STDIN_FILENO) == 1;
        context.terminal.errIsTty = ::isatty(STDERR_FILENO) == 1;
        context.formats.shortDate = quillon::qt::LocaleShortDate;
        context.formats.numbers = quillon::qt::LocaleNumbers;
        context.factoryDataFolder = quillon::FindFactoryDataFolder();
        return quillon::cli::RunCommandLine(argc, argv, context);
    }
    if (const std::string why = NoDisplay(); !why.empty()) {
        std::fputs(quillon::cli::NoDisplayMessage(why).c_str(), stderr);
        return quillon::cli::kExitUsage;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(quillon::kProductName));
    QApplication::setApplicationVersion(QString::fromStdString(quillon::PackageVersion()));
    // The program ends through its Quit buttons; closing the last window on the way is no end.
    QApplication::setQuitOnLastWindowClosed(false);

    quillon::AppState state;
    state.AppDir = quillon::ChooseAppDir();
    quillon::qt::QtPlatform platform;
    platform.SetHelpFolder(quillon::JoinPath(state.AppDir, "help"));
    quillon::InstanceLock lock;
    // Opened by start-up; lives as long as the windows that record runs into it.
    quillon::store::RecordingStore results;
    quillon::qt::AppShell shell(state, platform);

    // For smoke tests: QUILLON_EXIT_AFTER_MS ends the program on its own after that long, also
    // while start-up is still under way; QUILLON_SHOWN_WINDOWS names a file that then receives the
    // titles of the windows on show.
    bool timeUp = false;
    if (const char* ms = std::getenv("QUILLON_EXIT_AFTER_MS"); ms != nullptr && *ms != '\0') {
        QTimer::singleShot(std::atoi(ms), &app, [&timeUp] {
            if (const char* shown = std::getenv("QUILLON_SHOWN_WINDOWS"); shown != nullptr && *shown != '\0')
                quillon::qt::WriteShownWindows(QString::fromLocal8Bit(shown));
            timeUp = true;
            QApplication::closeAllWindows();
            QApplication::exit(0);
        });
    }
    shell.Start(lock, quillon::StartupOptions{quillon::FindFactoryDataFolder(), &results});
    if (timeUp)
        return 0;
    // For start-up measurements: QUILLON_EXIT_WHEN_READY ends the program once start-up has shown
    // the task selector and its first events have run.
    if (const char* ready = std::getenv("QUILLON_EXIT_WHEN_READY"); ready != nullptr && *ready != '\0') {
        QApplication::processEvents();
        // QUILLON_READY_FD: a descriptor that is told this moment (one byte), for the benchmark to
        // time the start apart from the end.
        if (const char* fd = std::getenv("QUILLON_READY_FD"); fd != nullptr && *fd != '\0')
            (void)!::write(std::atoi(fd), "r", 1);
        return 0;
    }
    return QApplication::exec();
}
