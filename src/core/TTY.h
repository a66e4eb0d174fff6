#pragma once

#include <QString>

namespace vemra::TTY {

// Prompts open the controlling terminal ("/dev/tty") themselves for each
// question, so they work while stdin and stdout are redirected. Without a
// controlling terminal they throw VemraError::noTTY; a failed write passes on
// as std::system_error.

bool stdinIsTTY();
bool stdoutIsTTY();

// Writes `prompt` as it is and returns the line typed, without its line feed
// (and a carriage return before it). Nothing else is trimmed.
QString readLine(const QString& prompt);

// As readLine, with echo off while the user types; the terminal echoes again
// and the cursor is on a new line afterwards.
QString readSecret(const QString& prompt);

// Asks "<question> [y/N] "; true only for "y" or "yes" in any case.
bool confirm(const QString& question);

void writeLine(const QString& text);

}  // namespace vemra::TTY
