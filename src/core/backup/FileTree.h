#pragma once

#include "core/FileWalk.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QStringList>

#include <sys/types.h>
#include <time.h>

namespace vemra::FileTree {

struct FileState {
    qint64 size = 0;
    timespec modified{};
    mode_t mode = 0;
};

// Relative "/"-separated path → state, in ascending order.
using Listing = std::map<QString, FileState>;

struct Tree {
    Listing files;
    // What could not be read: never to be taken for absent.
    std::vector<Unreadable> unreadable;
};

// Every regular file below `top` (hidden ones included) that `include` accepts,
// by its path relative to `top`. Symbolic links are never followed or listed;
// folders for which `descend` is false are not entered. A missing `top` gives
// nothing. `sweep` as for FileWalk::walk.
Tree scan(const QString& top, const std::function<bool(const QString&)>& include,
          const std::function<bool(const QString&)>& descend = {}, const FileWalk::Sweep& sweep = {});

// As scan, but the first folder or item that cannot be read fails it:
// VemraError::io("cannot read <path>: <system text>").
Listing list(const QString& top, const std::function<bool(const QString&)>& include,
             const std::function<bool(const QString&)>& descend = {});

// Whether a path below the store lies in its folder of unfinished changes or
// of what the store set aside (StoreOperation): what lies there may be
// damaged, so a pass over the store's files leaves what does not open there,
// naming it, and goes on.
bool unsettled(const QString& relative);

// `name` inside `folder`, with one slash between them.
QString join(const QString& folder, const QString& name);

// The real path of `path`: links and ".." resolved in the part that exists,
// the rest appended as written (without "." or ".." pieces).
QString realPath(const QString& path);
// Whether `inner` is `outer` or lies below it, both real paths.
bool within(const QString& inner, const QString& outer);

// Whether anything (a link included) is at `path`.
bool exists(const QString& path);
bool isFolder(const QString& path);

// Removes `path` with everything below it; throws std::system_error.
void removeAll(const QString& path);
// As removeAll, but never throws.
void removeAllQuietly(const QString& path);

// The lines of a recipients file: split at "\n", each trimmed of spaces and
// tabs, empty ones dropped. None when the file is missing, unreadable or not
// UTF-8. Read as a file anybody may have put there (FileIO::readSmallFile):
// a link, a pipe or a file over 1 MiB is none too.
std::optional<QStringList> recipientLines(const QString& path);

}  // namespace vemra::FileTree
