#pragma once

#include "Paths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>

namespace vemra {

// The backup key files known as this vault's own: written here (the setup, a
// replacement), put beside the vault copy by the user, or opened here with
// their passphrase and found to hold this vault's backup key. A key file is
// never rewritten, so the SHA-256 of its bytes names it wherever it is
// copied. The record is Paths::knownKeyFiles(): one digest a line, 0600,
// replaced whole. Only a file whose digest it holds counts as a key file of
// this vault; any other file beside the copy is left alone.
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

// The digests in the record; a missing record holds none. A record that
// cannot be read, or holds anything but digests, throws VemraError::io
// naming it and the cause: it counts nothing, never everything.
QSet<QByteArray> read(const Paths& paths);

// Adds `digest` to the record, and drops `forget` when given (a key file the
// same setup wrote before and no vault uses). Never writes over a record it
// could not read; throws VemraError::io as read() does, or when the record
// cannot be written. Safe to call from several threads of one process.
void add(const Paths& paths, const QByteArray& digest, const QByteArray& forget = {});

}  // namespace KnownKeyFiles

}  // namespace vemra
