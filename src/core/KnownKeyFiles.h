#pragma once

#include "Paths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace vemra {

// The backup key files known as this vault's own: written here (the setup, a
// replacement), or opened here with their passphrase and found to hold one
// of this vault's backup keys. A key file is never rewritten, so the SHA-256
// of its bytes names it wherever it is copied. The record is
// Paths::knownKeyFiles(), 0600, replaced whole: a line for each file, its
// digest and the recipient of the key it holds, so a file counts only while
// that key is a current backup key of the vault. A line of a digest alone
// was written before recipients were recorded, when a file the user put
// beside the copy was taken without being opened: it stays, read as a file
// whose key is not known, and counts for nothing until the file is opened
// here again. Any file not recorded with its key is left alone.
namespace KnownKeyFiles {

// An age passphrase file of one identity is a few hundred bytes: anything
// larger is no backup key file.
inline constexpr qint64 maxKeyFileSize = 64 * 1024;
// Thousands of key files' digests; a larger record is not one of ours.
inline constexpr qint64 maxRecordSize = 1024 * 1024;

// The lower-case hexadecimal SHA-256 of a key file's bytes.
QByteArray digest(QByteArrayView bytes);

// The digest of the regular file at `path`, read as one anybody may have put
// there (never through a link at its name, never a pipe, never past
// maxKeyFileSize); none for anything else or a file that cannot be read.
std::optional<QByteArray> digestOf(const QString& path);

// The bytes of a file the user names as a key file (a link they picked is
// followed). Throws VemraError::io naming the file and why it is none.
QByteArray readKeyFile(const QString& path);

// Why `bytes` cannot be a backup key file, told by their form before any
// passphrase is tried: they are no age file, or one encrypted to keys rather
// than protected by a passphrase (an archive, say). None for the form of one.
std::optional<QString> notAKeyFile(QByteArrayView bytes);

// Each recorded digest with the recipient of its file's key; empty for a
// line of a digest alone.
using Record = QHash<QByteArray, QString>;

// The record; a missing one holds nothing. A record that cannot be read, or
// holds a line that is not a digest with or without a recipient, throws
// VemraError::io naming it and the cause: it counts nothing, never
// everything.
Record read(const Paths& paths);

// Records `digest` as a file that opened here and holds the key of
// `recipient`, and drops `forget` when given (a key file the same setup wrote
// before and no vault uses). Never writes over a record it could not read;
// throws VemraError::io as read() does, or when the record cannot be
// written. Safe to call from several threads of one process.
void add(const Paths& paths, const QByteArray& digest, const QString& recipient, const QByteArray& forget = {});

}  // namespace KnownKeyFiles

}  // namespace vemra
