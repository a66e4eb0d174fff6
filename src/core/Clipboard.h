#pragma once

#include "Environment.h"

#include <QString>
#include <QStringList>

namespace vemra::Clipboard {

// The MIME type clipboard managers read as "do not record this".
inline const QString concealedType = QStringLiteral("x-kde-passwordManagerHint");

// The app's road; a QGuiApplication must exist. The change count is our own
// copy counter: the X11 and Wayland clipboards have none.
int copy(const QString& text);
// Clears only if this process still holds the copy `changeCount` made.
bool clear(int changeCount);

// The command-line road. On X11 and Wayland the owner serves the clipboard,
// so a short-lived program hands `text` to a detached copy of `executable`
// (run as "_clear-clipboard <count> <seconds>", the text on an inherited pipe,
// never argv or the environment) that holds it for `seconds` and then clears
// it unless something else was copied meanwhile. Returns once the helper owns
// the clipboard; throws VemraError::io when it cannot (no display, …).
int scheduleClear(const QString& text, int seconds, const Environment& environment, const QString& executable);

// The helper's side of "_clear-clipboard <count> <seconds>": reads the text
// from descriptor 3 and reports on descriptor 4. Returns the exit status.
int runClearHelper(const QStringList& arguments);

}  // namespace vemra::Clipboard
