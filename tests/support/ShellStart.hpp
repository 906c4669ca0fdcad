#pragma once
// The program's shell started on the default simulated bench, in `<appDir>/quillon`, for window
// tests that go through the whole program.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "RunOperator.hpp"
#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/AppShell.hpp"
#include "common/Files.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

inline void StartShellOnDefaultBench(const QTemporaryDir& appDir, InstanceLock& lock, std::unique_ptr<AppState>& state,
                                     std::unique_ptr<QtPlatform>& platform, std::unique_ptr<AppShell>& shell)
{
    qputenv("QUILLON_BENCH", QByteArray(QUILLON_BENCH_DIR) + "/default.yaml");
    state = std::make_unique<AppState>();
    state->AppDir = appDir.path().toStdString() + "/quillon";
    platform = std::make_unique<QtPlatform>();
    platform->SetHelpFolder(JoinPath(state->AppDir, "help"));
    shell = std::make_unique<AppShell>(*state, *platform);
    Operator op;
    shell->Start(lock, StartupOptions{QUILLON_BUILT_SHARE_DIR});
    QVERIFY(shell->TaskSelector() != nullptr);
}

}  // namespace quillon::qt
