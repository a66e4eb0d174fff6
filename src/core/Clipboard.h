#pragma once

#include "Environment.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace vemra::Clipboard {

// The MIME type clipboard managers read as "do not record this".
inline const QString concealedType = QStringLiteral("x-kde-passwordManagerHint");
// What the app says when copy() could not take the clipboard.
inline const QString notCopied = QStringLiteral("Nothing was copied: the clipboard could not be taken. Copy again.");

// The app's road (library vemra-clipboard, Qt Gui); a QGuiApplication must
// exist. The change count is our own copy counter: the X11 and Wayland
// clipboards have none. None when the display did not give this process the
// clipboard: nothing was copied, and the text is wiped.
[[nodiscard]] std::optional<int> copy(const QString& text);
// Whether the clipboard still holds the copy `changeCount` made: false once
// a later copy, or another program, has taken it. QClipboard::changed tells
// when to ask: X11 reports every change of owner, and Wayland the end of our
// offer, focused or not.
bool holds(int changeCount);
// Clears only if this process still holds the copy `changeCount` made.
bool clear(int changeCount);
// Clears the clipboard and the X11 selection where they still hold a
// concealed copy of this process's: before it quits, so that no clipboard
// manager is handed a secret that outlives its clearing.
void clearOwnCopies();

// The command-line road, in the core so that the tool loads no GUI library.
// On X11 and Wayland the owner serves the clipboard, so a short-lived program
// hands `text` to a detached `executable` (the helper program vemra-clipboard,
// run as "_clear-clipboard <count> <seconds>", the text on an inherited pipe,
// never argv or the environment) that holds it for `seconds` and then clears
// it unless something else was copied meanwhile. Returns once the helper owns
// the clipboard; throws VemraError::io when it cannot (no display, …).
int scheduleClear(const QString& text, int seconds, const Environment& environment, const QString& executable);

// The helper program beside the running one.
QString helperProgram();

namespace detail {
// Both roads raise the one change count.
inline std::atomic<int> copies {0};
}  // namespace detail

}  // namespace vemra::Clipboard
