#pragma once
// How the program presents itself to the desktop: its icon and the name of its launcher; and, for
// the smoke tests of an installation, the windows on show.
#include <QIcon>
#include <QString>

namespace quillon::qt {

// The application icon at every size it is rendered in (16 to 256 pixels).
QIcon AppIcon();

// Every window shows the application icon; the desktop matches the windows to the launcher.
void PresentToDesktop();

// Writes the title of each visible top-level window, one a line, to a file. False when the file
// cannot be written.
bool WriteShownWindows(const QString& path);

}  // namespace quillon::qt
