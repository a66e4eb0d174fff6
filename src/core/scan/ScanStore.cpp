/*
 * Keeps one scan result on disk, sealed by `age_`. `save` filters the result through
 * `secretShapes::kept`, turns it into JSON, encrypts it to the store's recipients file and
 * replaces the file with mode 0600. `load` reads the file with a size cap, decrypts it with the
 * metadata identity and filters it through `kept` again. `clear` unlinks the file.
 */
#include "ScanStore.h"

#include "SecretShapes.h"

#include "core/Bytes.h"
#include "core/FileIO.h"
#include "core/MemoryFile.h"
#include "core/VemraError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

ScanStore::ScanStore(Paths paths, Age age) : paths_(std::move(paths)), age_(std::move(age)) {}

QString ScanStore::file() const { return paths_.root() + u'/' + fileName; }

void ScanStore::save(const ScanResult& result) const
{
    const Bytes sealed =
        age_.encrypt(toBytes(QByteArrayView(secretShapes::kept(result).toJsonBytes())), paths_.store() + QStringLiteral("/.age-recipients.meta"));
    FileIO::replaceFile(file(), view(sealed), 0600);
}

std::optional<ScanResult> ScanStore::load() const
{
    // Read as a file anybody may have put there: a link, a pipe or a device
    // in its place is refused, not followed or waited on, and so is one too
    // large for any scan.
    const FileIO::SmallFile sealed = FileIO::readSmallFile(file(), maxFileBytes);
    switch (sealed.state) {
    // A missing file means no scan was saved, not an error.
    case FileIO::SmallFile::missing: return std::nullopt;
    case FileIO::SmallFile::unreadable:
        throw VemraError::io(QStringLiteral("cannot read %1: %2").arg(file(), QString::fromLocal8Bit(std::strerror(sealed.error))));
    case FileIO::SmallFile::unusable: {
        struct ::stat status {};
        // `lstat` does not follow a link, so it tells an oversized regular file apart from a link,
        // pipe or device, and the message names the right cause.
        const bool regular = ::lstat(QFile::encodeName(file()).constData(), &status) == 0 && S_ISREG(status.st_mode);
        throw VemraError::io(regular ? QStringLiteral("%1 is larger than any saved scan").arg(file())
                                     : QStringLiteral("%1 is not a regular file").arg(file()));
    }
    case FileIO::SmallFile::read: break;
    }
    const MemoryFile copy = MemoryFile::sealed("scan", QByteArrayView(sealed.bytes));
    const Bytes plaintext = age_.decrypt({copy, file()}, paths_.metadataIdentity(), std::nullopt);
    // `kept` runs here as well as in `save`, so whatever the file held, the result passes the same
    // filter.
    return secretShapes::kept(ScanResult::fromJsonBytes(toByteArray(plaintext)));
}

// The result of `unlink` is ignored, so a missing file or a failed removal passes silently.
void ScanStore::clear() const noexcept { ::unlink(QFile::encodeName(file()).constData()); }

}  // namespace vemra
