#include "KnownKeyFiles.h"

#include "FileIO.h"
#include "FileWalk.h"
#include "VemraError.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace vemra::KnownKeyFiles {

namespace {

const QByteArray header =
    QByteArrayLiteral("# Backup key files of this vault: the SHA-256 of each file's bytes and the recipient of its key.\n");

std::mutex& writing()
{
    static std::mutex m;
    return m;
}

bool isDigest(QByteArrayView line)
{
    if (line.size() != 64) return false;
    for (const char c : line)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// An age recipient as age-keygen writes one, plug-ins' included: a
// lower-case Bech32 string.
bool isRecipient(QByteArrayView text)
{
    if (!text.startsWith("age1") || text.size() > 1024) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What a refused file is, for a message.
QString refusedAs(const FileIO::SmallFile& file)
{
    if (S_ISDIR(file.type)) return QStringLiteral("is a folder");
    if (S_ISLNK(file.type)) return QStringLiteral("is a symbolic link, not a regular file");
    if (S_ISREG(file.type)) return QStringLiteral("is %1 bytes").arg(file.size);
    return QStringLiteral("is not a regular file");
}

}  // namespace

QByteArray digest(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

std::optional<QByteArray> digestOf(const QString& path)
{
    const FileIO::SmallFile file = FileIO::readSmallFile(path, maxKeyFileSize);
    if (file.state != FileIO::SmallFile::read) return std::nullopt;
    return digest(file.bytes);
}

QByteArray readKeyFile(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    const FileIO::SmallFile file = FileIO::readSmallFile(real.isEmpty() ? path : real, maxKeyFileSize);
    switch (file.state) {
    case FileIO::SmallFile::missing:
    case FileIO::SmallFile::unreadable: throw VemraError::io(QStringLiteral("cannot read %1: %2").arg(path, reason(file.error)));
    case FileIO::SmallFile::unusable:
        if (S_ISREG(file.type))
            throw VemraError::io(
                QStringLiteral("%1 is %2 bytes, too large for a backup key file (a few hundred bytes)").arg(path).arg(file.size));
        throw VemraError::io(QStringLiteral("%1 %2, not a backup key file").arg(path, refusedAs(file)));
    case FileIO::SmallFile::read: break;
    }
    return file.bytes;
}

std::optional<QString> notAKeyFile(QByteArrayView bytes)
{
    static const QByteArray armourBegin = QByteArrayLiteral("-----BEGIN AGE ENCRYPTED FILE-----");
    static const QByteArray armourEnd = QByteArrayLiteral("-----END AGE ENCRYPTED FILE-----");
    const QString notAge = QStringLiteral("it is not an age file");
    QByteArray data = bytes.toByteArray();
    // age -a wraps the same bytes in Base64.
    if (const QByteArray text = data.trimmed(); text.startsWith(armourBegin)) {
        const qsizetype end = text.indexOf(armourEnd);
        if (end < 0) return notAge;
        QByteArray body = text.mid(armourBegin.size(), end - armourBegin.size());
        body.replace('\r', QByteArray()).replace('\n', QByteArray());
        data = QByteArray::fromBase64(body);
    }
    const QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 2 || lines.first() != "age-encryption.org/v1") return notAge;
    // A passphrase file has one stanza, of type "scrypt"; the header ends at "---".
    for (const QByteArray& line : lines) {
        if (line.startsWith("---")) break;
        if (line.startsWith("-> scrypt ")) return std::nullopt;
    }
    return QStringLiteral("it is encrypted to a key, not protected by a passphrase");
}

Record read(const Paths& paths)
{
    const QString path = paths.knownKeyFiles();
    const auto problem = [&](const QString& what) {
        return VemraError::io(QStringLiteral("the list of this vault's backup key files %1 %2").arg(path, what));
    };
    const FileIO::SmallFile file = FileIO::readSmallFile(path, maxRecordSize);
    switch (file.state) {
    case FileIO::SmallFile::missing: return {};
    case FileIO::SmallFile::unreadable: throw problem(QStringLiteral("cannot be read: ") + reason(file.error));
    case FileIO::SmallFile::unusable:
        if (S_ISREG(file.type)) throw problem(QStringLiteral("is %1 bytes, too large to be one").arg(file.size));
        throw problem(refusedAs(file));
    case FileIO::SmallFile::read: break;
    }
    Record record;
    int number = 0;
    for (const QByteArray& line : file.bytes.split('\n')) {
        ++number;
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray digest = space < 0 ? line : line.left(space);
        if (!isDigest(digest)) throw problem(QStringLiteral("has something other than a digest on line %1").arg(number));
        const QByteArray recipient = space < 0 ? QByteArray() : line.mid(space + 1);
        if (space >= 0 && !isRecipient(recipient))
            throw problem(QStringLiteral("has something other than a recipient on line %1").arg(number));
        QString& known = record[digest];
        if (known.isEmpty()) known = QString::fromLatin1(recipient);
    }
    return record;
}

void add(const Paths& paths, const QByteArray& digest, const QString& recipient, const QByteArray& forget)
{
    if (!isDigest(digest) || !isRecipient(recipient.toLatin1()))
        throw std::invalid_argument("not a key file's digest and recipient");
    const std::lock_guard lock(writing());
    const QString path = paths.knownKeyFiles();
    // What a writer killed half way left beside it.
    FileWalk::sweepLeftoversOf(FileIO::parentFolder(path), path.section(u'/', -1));
    Record record = read(paths);
    const bool dropped = !forget.isEmpty() && forget != digest && record.remove(forget);
    if (record.value(digest) == recipient && !dropped) return;
    record.insert(digest, recipient);
    QList<QByteArray> sorted = record.keys();
    std::sort(sorted.begin(), sorted.end());
    QByteArray text = header;
    for (const QByteArray& line : sorted) {
        const QString& key = record.value(line);
        text += (key.isEmpty() ? line : line + ' ' + key.toLatin1()) + '\n';
    }
    try {
        // The vault's own folder, made now when the setup has not yet.
        FileIO::makeFolders(FileIO::parentFolder(path));
        FileIO::replaceFile(path, text, 0600);
    } catch (const std::system_error& e) {
        throw VemraError::io(QString::fromUtf8(e.what()));
    }
}

}  // namespace vemra::KnownKeyFiles
