#pragma once

#include "Environment.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The desktop's Trash (the freedesktop.org Trash specification): a file moved
// there lies in "files/" under a name of its own, next to "info/<name>.trashinfo"
// that says where it came from and when, so the file manager can put it back.
namespace vemra::Trash {

// The trash of the home file system: $XDG_DATA_HOME/Trash when that is an
// absolute path, else $HOME/.local/share/Trash; none without an absolute HOME.
std::optional<QString> homeTrash(const Environment& environment);

// Moves the regular file at `path` to the trash of its own file system (the
// home trash, else $topdir/.Trash/$uid or $topdir/.Trash-$uid), folders made
// 0700 where missing, and returns where it lies now. Only the file whose
// bytes, read through the descriptor opened here (never through a link at
// its name), have the lower-case hexadecimal SHA-256 `sha256` moves: a file
// put at the name meanwhile is moved back, and the call fails. Throws
// VemraError::io ("cannot move <path> to the Trash: <why>"); the file then
// lies where it was, unless the message says where else.
QString move(const QString& path, const QByteArray& sha256, const Environment& environment = processEnvironment());

}  // namespace vemra::Trash
