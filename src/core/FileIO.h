#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <time.h>

namespace vemra::FileIO {

// Every failure throws std::system_error whose what() names the operation and
// the file ("cannot replace /x: Permission denied").

// A temporary file of ours: temporaryName beside its target (or `tempName`
// there), created with `mode`
// and held under flock(LOCK_EX) from its creation until it has its final name
// or is gone. A sweep (FileWalk::Sweep) takes only an unlocked one for a
// killed writer's. Removed unless it got its name.
class TempFile {
public:
    // `path` is the target: beside it, and named in errors.
    explicit TempFile(const QString& path, mode_t mode = 0600, const QString& tempName = {});
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int fd() const { return fd_; }
    void write(QByteArrayView data);
    // Flushes the content to the disk.
    void flush();
    // Flushes the content and gives it the name `to`, over a file there
    // (`replace`) or failing with EEXIST; then flushes that folder.
    void rename(const QString& to, bool replace);

private:
    void drop();

    QString target_, temp_;  // temp_ empty once it has its name
    int fd_ = -1;
};

// Writes `data` to a new temporary file beside `path` (created with `mode`),
// flushes it, renames it over `path` and flushes the folder, so a crash leaves
// the old file or the new one, never a torn one. The temporary file is removed
// on failure. `tempName` is its file name; empty picks temporaryName (TempFile).
void replaceFile(const QString& path, QByteArrayView data, mode_t mode = 0600, const QString& tempName = {});

// As replaceFile, but only over what `path` was seen to be: `unchanged()` is
// asked once the new file is written and flushed, just before it takes the
// name, so that the least time passes between the look and the rename; false
// leaves `path` as it is. With `vacant`, where nothing was, the name is taken
// only while nothing is there still. True once the new file has the name.
bool replaceFileIf(const QString& path, QByteArrayView data, mode_t mode, const std::function<bool()>& unchanged,
                   bool vacant);

// As replaceFile, the new file dated `modified` before it takes the name, so
// no reader sees it with another date.
void replaceFile(const QString& path, QByteArrayView data, mode_t mode, const timespec& modified);

// As replaceFile, but fails with EEXIST instead of replacing an existing file.
// Without `tempName` the data goes to an unnamed file (O_TMPFILE) linked into
// place, so no name ever holds a part of it; a named temporary file only where
// the file system has no unnamed ones.
void createFile(const QString& path, QByteArrayView data, mode_t mode = 0600, const QString& tempName = {});

// A new file written through a descriptor and put in place only once whole:
// an unnamed file (O_TMPFILE) in `folder`, or, where the file system has
// none, a TempFile there. Dropped unless placed, so a failure or a kill
// leaves no name holding part of it that a later sweep would not take.
class NewFile {
public:
    // `name` is the final file name, for the temporary name and errors.
    NewFile(const QString& folder, const QString& name, mode_t mode = 0600);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    int fd() const { return named_ ? named_->fd() : fd_; }
    void write(QByteArrayView data);
    // Flushes the content and gives it the name `path` (on the file system of
    // `folder`, in any folder there), failing with EEXIST rather than replace
    // anything; then flushes that folder.
    void place(const QString& path);

private:
    [[noreturn]] void fail(int error);
    void discard();

    QString folder_, name_;
    int fd_ = -1;                      // the unnamed file
    std::unique_ptr<TempFile> named_;  // instead, where there are none
};

// A file named relative to an open folder, so that no link on the way to
// that folder can lead elsewhere; `path` names it in messages.
struct At {
    int folder;
    QByteArray name;
    QString path;
};

// rename(2) that fails with EEXIST rather than replace an existing target.
void renameNoReplace(const QString& from, const QString& to);
void renameNoReplace(const At& from, const At& to);

// Creates `path` and its missing parents; folders made here get `mode`.
void makeFolders(const QString& path, mode_t mode = 0700);

void syncFolder(const QString& folder);

// A small file read whole as one anybody may have put there: never through a
// link at its own name, never waiting on a pipe or a device, never past
// `limit` bytes. `unusable` is anything but a regular file (a link, a
// folder, a pipe) or a larger one, and says what was refused (`type`, the
// S_IFMT bits, and `size`); `error` says why it is missing or unreadable. A
// file read gives its owner and permission bits too.
struct SmallFile {
    enum State { missing, unreadable, unusable, read };
    State state = missing;
    QByteArray bytes;
    int error = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    mode_t type = 0;
    qint64 size = 0;
};
// `name` in the open folder `folder` (AT_FDCWD for a path).
SmallFile readSmallFile(int folder, const QByteArray& name, qint64 limit);
SmallFile readSmallFile(const QString& path, qint64 limit);

// Whether anything (following symbolic links) is at `path`.
bool exists(const QString& path);

// What a temporary file for the file `name` is named after: the name, or
// where ".<name>.<UUID>.tmp" would pass the 255 bytes of a file name, as much
// of its end as fits (whole characters), so the form still tells whose it is
// (an entry's ends in ".age").
QString temporaryStem(const QString& name);

// A new name for a temporary file of ours for the file `name`:
// ".<stem>.<UUID>.tmp", the UUID in upper case (QUuid's form, without
// braces). The one form our writers give their temporary files, and the
// one the sweeps take for theirs.
QString temporaryName(const QString& name);

// The stem of a name of exactly that form (case included); none for any
// other name.
std::optional<QString> stemOfTemporaryName(QByteArrayView name);

QString parentFolder(const QString& path);

}  // namespace vemra::FileIO
