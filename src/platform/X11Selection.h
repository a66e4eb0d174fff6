#pragma once

#include "core/Bytes.h"

#include <QString>

#include <functional>

typedef struct _XDisplay Display;

namespace vemra::X11Selection {

// The X server's time now, read on a connection of its own to the display
// `shown` is connected to (to $DISPLAY when null); 0 (CurrentTime) when the
// display cannot be opened.
unsigned long timeNow(Display* shown);

// Owns the CLIPBOARD selection of the X display in $DISPLAY with `text`
// (UTF-8, offered with the password-manager hint) and serves it until
// `seconds` have passed, then gives it up unless another client took it
// first. `ready` is called once, with an empty text when the selection is
// ours and with the reason otherwise. Returns 0, or 1 when it never owned it.
int serve(const Bytes& text, int seconds, const std::function<void(const QString& failure)>& ready);

}  // namespace vemra::X11Selection
