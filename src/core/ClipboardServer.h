#pragma once

#include <QStringList>

namespace vemra::Clipboard {

// The helper's side of "_clear-clipboard <count> <seconds>": reads the text
// from descriptor 3 and reports on descriptor 4. Returns the exit status.
// Linked only into the helper program: it needs X11.
int runClearHelper(const QStringList& arguments);

}  // namespace vemra::Clipboard
