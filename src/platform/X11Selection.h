#pragma once

#include "core/Bytes.h"

#include <QString>

#include <functional>

namespace vemra::X11Selection {

// Owns the CLIPBOARD selection of the X display in $DISPLAY with `text`
// (UTF-8, offered with the password-manager hint) and serves it until
// `seconds` have passed, then gives it up unless another client took it
// first. `ready` is called once, with an empty text when the selection is
// ours and with the reason otherwise. Returns 0, or 1 when it never owned it.
int serve(const Bytes& text, int seconds, const std::function<void(const QString& failure)>& ready);

}  // namespace vemra::X11Selection
