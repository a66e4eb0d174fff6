#pragma once

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>
#include <time.h>

namespace vemra::FileIO {

// Every failure throws std::system_error whose what() names the operation and
// the file ("cannot replace /x: Permission denied").

// Writes `data` to a new temporary file beside `path` (created with `mode`),
// flushes it, renames it over `path` and flushes the folder, so a crash leaves
// the old file or the new one, never a torn one. The temporary file is removed
// on failure. `tempName` is its file name; empty picks ".<name>.<UUID>.tmp".
void replaceFile(const QString& path, QByteArrayView data, mode_t mode = 0600, const QString& tempName = {});

// As replaceFile, the new file dated `modified` before it takes the name, so
// no reader sees it with another date.
void replaceFile(const QString& path, QByteArrayView data, mode_t mode, const timespec& modified);

// As replaceFile, but fails with EEXIST instead of replacing an existing file.
// Without `tempName` the data goes to an unnamed file (O_TMPFILE) linked into
// place, so no name ever holds a part of it; a named temporary file only where
// the file system has no unnamed ones.
void createFile(const QString& path, QByteArrayView data, mode_t mode = 0600, const QString& tempName = {});

// rename(2) that fails with EEXIST rather than replace an existing target.
void renameNoReplace(const QString& from, const QString& to);

// Creates `path` and its missing parents; folders made here get `mode`.
void makeFolders(const QString& path, mode_t mode = 0700);

void syncFolder(const QString& folder);

// Whether anything (following symbolic links) is at `path`.
bool exists(const QString& path);

// As exists, but only a missing file or folder on the way (ENOENT, ENOTDIR)
// means no: any other failure to look is VemraError::io("cannot read <path>:
// <system text>"), never taken for absence.
bool present(const QString& path);

QString parentFolder(const QString& path);

}  // namespace vemra::FileIO
