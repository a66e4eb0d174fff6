#include "KnownKeyFiles.h"

#include "FileIO.h"
#include "FileWalk.h"
#include "VemraError.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

namespace vemra::KnownKeyFiles {

namespace {

const QByteArray header = QByteArrayLiteral("# Backup key files of this vault: the SHA-256 of each file's bytes.\n");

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

QSet<QByteArray> read(const Paths& paths)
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
    QSet<QByteArray> digests;
    int number = 0;
    for (const QByteArray& line : file.bytes.split('\n')) {
        ++number;
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (!isDigest(line)) throw problem(QStringLiteral("has something other than a digest on line %1").arg(number));
        digests.insert(line);
    }
    return digests;
}

void add(const Paths& paths, const QByteArray& digest, const QByteArray& forget)
{
    const std::lock_guard lock(writing());
    const QString path = paths.knownKeyFiles();
    // What a writer killed half way left beside it.
    FileWalk::sweepLeftoversOf(FileIO::parentFolder(path), path.section(u'/', -1));
    QSet<QByteArray> digests = read(paths);
    const bool dropped = !forget.isEmpty() && digests.remove(forget);
    if (digests.contains(digest) && !dropped) return;
    digests.insert(digest);
    QList<QByteArray> sorted(digests.begin(), digests.end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray text = header;
    for (const QByteArray& line : sorted) text += line + '\n';
    try {
        // The vault's own folder, made now when the setup has not yet.
        FileIO::makeFolders(FileIO::parentFolder(path));
        FileIO::replaceFile(path, text, 0600);
    } catch (const std::system_error& e) {
        throw VemraError::io(QString::fromUtf8(e.what()));
    }
}

}  // namespace vemra::KnownKeyFiles
