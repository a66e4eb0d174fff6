/*
 * Writes a key file under a temporary name beside its destination, checks it, and then moves it
 * into place. A record in the vault root names the staged path before the file exists, so sweep
 * can find and delete what a killed run left. stage sweeps first, writes the record, then the
 * file, and returns the temporary path for place or discard. place opens it without following
 * links, checks its type, size and digest, checks that the passphrase opens it to the expected
 * recipient, renames it without replacing anything, and then confirms the destination is the very
 * file it checked.
 */
#include "StagedKeyFile.h"

#include "BackupStrings.h"
#include "Restorer.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/FileWalk.h"
#include "core/KnownKeyFiles.h"
#include "core/StoreFolder.h"
#include "core/VemraError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::StagedKeyFile {

namespace S = BackupStrings;

namespace {

const QString recordName = QStringLiteral(".backup-key-staged");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The form stage() gives a name, and no other.
bool isStagedName(const QString& name)
{
    return FileIO::stemOfTemporaryName(name.toUtf8()).has_value();
}

using Descriptor = StoreFolder::Descriptor;

QString recorded(const Paths& paths)
{
    const FileIO::SmallFile record = FileIO::readSmallFile(paths.root() + u'/' + recordName, 64 * 1024);
    // Any outcome other than a full read gives an empty string, which removeStaged ignores because
    // it does not start with '/'.
    return record.state == FileIO::SmallFile::read ? QString::fromUtf8(record.bytes).trimmed() : QString();
}

void dropRecord(const Paths& paths)
{
    // The folder is synced only when something was actually removed.
    if (::unlink(native(paths.root() + u'/' + recordName).constData()) == 0) FileIO::syncFolder(paths.root());
}

// The staged file at `path`, a regular file of the staged form, goes.
void removeStaged(const QString& path)
{
    struct stat st {};
    // Only an absolute path whose last part has the staged form and which lstat shows to be a
    // regular file is deleted; a link or any other name is left alone.
    if (path.startsWith(u'/') && isStagedName(path.section(u'/', -1)) && ::lstat(native(path).constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && ::unlink(native(path).constData()) == 0)
        FileIO::syncFolder(FileIO::parentFolder(path));
}

}  // namespace

QString recordPath(const Paths& paths) { return paths.root() + u'/' + recordName; }

void sweep(const Paths& paths)
{
    FileWalk::sweepLeftoversOf(paths.root(), recordName);
    if (!FileIO::exists(recordPath(paths))) return;
    const QString staged = recorded(paths);
    removeStaged(staged);
    // Where a disk has no unnamed files, the staged file was written under a
    // name of its own first.
    if (staged.startsWith(u'/') && isStagedName(staged.section(u'/', -1)))
        FileWalk::sweepLeftoversOf(FileIO::parentFolder(staged), staged.section(u'/', -1));
    dropRecord(paths);
}

void discard(const Paths& paths, const QString& temporary)
{
    removeStaged(temporary);
    // The record is dropped only while it still names this temporary, since a later stage may have
    // replaced it.
    if (recorded(paths) == temporary) dropRecord(paths);
}

QString stage(const Paths& paths, const QString& destination, QByteArrayView contents)
{
    // Sweeping first removes an earlier staged file before its record is overwritten.
    sweep(paths);
    const QString name = destination.section(u'/', -1);
    const QString temporary = FileIO::parentFolder(destination) + u'/' + FileIO::temporaryName(name);
    // Noted before it exists: a kill after this leaves nothing unnamed.
    FileIO::replaceFile(recordPath(paths), temporary.toUtf8() + '\n', 0600);
    FileIO::createFile(temporary, contents, 0600);
    return temporary;
}

void place(const QString& temporary, const QString& destination, const QByteArray& digest, const QString& passphrase,
           const QString& recipient, const Paths& paths, const Environment& environment)
{
    const auto refuse = [&](const QString& why) {
        return VemraError::io(S::keyFileNotPlaced.arg(destination, why));
    };
    // O_NOFOLLOW refuses a link put at the temporary name, and O_NONBLOCK keeps a pipe there from
    // stalling the open.
    const Descriptor file(::open(native(temporary).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd() < 0) throw refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat opened {};
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // being read.
    if (::fstat(file.fd(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > KnownKeyFiles::maxKeyFileSize)
        throw refuse(S::stagedChanged);
    QByteArray bytes(qsizetype(opened.st_size), '\0');
    // A short read counts as a changed file, the same as a digest mismatch.
    if (::pread(file.fd(), bytes.data(), size_t(bytes.size()), 0) != ssize_t(bytes.size()) ||
        KnownKeyFiles::digest(bytes) != digest)
        throw refuse(S::stagedChanged);

    // Opened as a restore will open it: with the passphrase, to the new key.
    bool opens = false;
    try {
        // The decryption reads the same descriptor whose bytes were hashed, and any VemraError
        // during it or from recipient leaves opens false.
        const Bytes identity = Bootstrap(paths, environment).decryptWithPassphrase(file.fd(), passphrase);
        opens = Restorer::recipient(identity, environment) == recipient;
    } catch (const VemraError&) {
    }
    if (!opens) throw refuse(S::stagedDoesNotOpen);

    try {
        // renameNoReplace fails when the destination already exists, and the system error text
        // becomes the reason.
        FileIO::renameNoReplace(temporary, destination);
    } catch (const std::system_error& e) {
        throw refuse(QString::fromLocal8Bit(std::strerror(e.code().value())));
    }
    // The name led to the file checked, or it goes back.
    struct stat placed {};
    // If the destination is not the inode that was checked, the file is moved back where possible;
    // failure there is ignored and the refusal is still thrown.
    if (::lstat(native(destination).constData(), &placed) != 0 || placed.st_dev != opened.st_dev ||
        placed.st_ino != opened.st_ino) {
        try {
            FileIO::renameNoReplace(destination, temporary);
        } catch (const std::system_error&) {
        }
        throw refuse(S::stagedChanged);
    }
    FileIO::syncFolder(FileIO::parentFolder(destination));
    // The record goes only after the rename is synced, so a kill before this still lets sweep see
    // it.
    if (recorded(paths) == temporary) dropRecord(paths);
}

}  // namespace vemra::StagedKeyFile
