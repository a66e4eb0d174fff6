#pragma once

#include "core/Environment.h"
#include "core/Paths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A new backup key file on its way to the name the user chose: written first
// under a temporary name beside it (".<name>.<UUID>.tmp", not "*.age", so
// nothing takes it for a key file), and given that name only once checked,
// never over another file. A key replacement puts it in place before it
// rewrites the vault, so the new key has its file before anything needs it.
//
// Where a file is staged is noted in the vault (<root>/".backup-key-staged")
// until it is placed or dropped, so the next staging, or the finishing of a
// replacement, removes what a run killed before either left behind.
namespace vemra::StagedKeyFile {

QString recordPath(const Paths& paths);

// Removes the staged file the record names, if it is still there under the
// staged form (a regular file), then the record. Never fails.
void sweep(const Paths& paths);

// Sweeps, notes the temporary name for `destination`, then writes `contents`
// there (0600, flushed) and returns its path. Throws std::system_error.
QString stage(const Paths& paths, const QString& destination, QByteArrayView contents);

// Removes the staged file `temporary` (one of the staged form only) and the
// note of it. Never fails.
void discard(const Paths& paths, const QString& temporary);

// Gives the staged file `temporary` the name `destination` once its bytes,
// read through one descriptor, have the KnownKeyFiles digest `digest` and
// open with `passphrase` to the identity of `recipient`; the name then holds
// that very file, flushed, and the note of it goes. Never over an existing file. Throws VemraError::io
// naming the file; the staged file then stays where it was.
void place(const QString& temporary, const QString& destination, const QByteArray& digest, const QString& passphrase,
           const QString& recipient, const Paths& paths, const Environment& environment);

}  // namespace vemra::StagedKeyFile
