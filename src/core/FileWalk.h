#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace vemra {

// A folder or item that a walk could not open, read or stat.
struct Unreadable {
    QString path;      // full path
    QString relative;  // below the walked folder; empty for that folder itself
    int error = 0;     // errno

    // "cannot read <path>: <system text>"
    QString message() const;
};

// "cannot read <path>: <system text>", the one wording for a file or folder
// that is there but cannot be read.
QString cannotReadText(const QString& path, int error);

namespace FileWalk {

struct File {
    QString relative;  // "/"-separated, below the walked folder
    // Zero when the walk was told they are not needed.
    qint64 size = 0;
    timespec modified {};
    mode_t mode = 0;
};

struct Result {
    std::vector<File> files;  // in the order met
    std::vector<Unreadable> unreadable;
};

// Whether `relative` is an unreadable item or lies in or below an unreadable folder.
bool touches(const std::vector<Unreadable>& unreadable, const QString& relative);

// Which files named as our temporary files are (isLeftover) a walk takes
// for ours: `ours(folder, stem)` for FileIO::temporaryName's form in `folder`
// (relative to the walked one, empty for itself), true for a form a writer of
// ours makes there (FileIO::temporaryStem). Those are not listed, and deleted
// when their writer is gone (sweepLeftoversOf); any other name is the user's,
// listed like any file. Empty: none are taken.
using Sweep = std::function<bool(const QString& folder, const QString& stem)>;

// Every regular file below `top`. `skip(relative, isFolder)` leaves a name out
// (a folder is then not entered). Symbolic links are neither followed nor
// listed. What cannot be opened, read to its end or stat'ed is reported, never
// taken for empty; an item that vanishes meanwhile is simply gone. A missing
// `top` gives an empty result. `sweep` says which temporary files are ours.
// `needsState(name)` says which files' state the caller reads (all when not
// given): the others cost no system call when the folder tells their type.
// With `jobs` > 1 that many threads read folders at once (`skip`, `sweep` and
// `needsState` are then called from all of them); the result is the same.
Result walk(const QString& top, const std::function<bool(const QString& relative, bool isFolder)>& skip = {},
            const Sweep& sweep = {}, const std::function<bool(const char* name)>& needsState = {}, int jobs = 1);

// Whether a file name is named as our temporary files are, exactly as
// FileIO::temporaryName names them. Whose it is, the folder's forms tell (Sweep).
bool isLeftover(const char* name);

// The stem of such a name; none for another name.
std::optional<QString> leftoverStem(const char* name);

// Deletes the temporary files of ours for the file `name` in `folder`
// (FileIO::temporaryName) that a killed writer left, whatever their age, as
// a walk that sweeps does, for a file outside any walked folder. A writer
// holds flock on its temporary file until it has its name (FileIO::TempFile):
// a locked one is left. Where the lock cannot be tried (no flock on the file
// system, a file this process cannot read) one goes once over an hour old.
// Only regular files, never a link with such a name. Never fails.
void sweepLeftoversOf(const QString& folder, const QString& name);

}  // namespace FileWalk

}  // namespace vemra
