#include "Trash.h"

#include "FileIO.h"
#include "StoreFolder.h"
#include "VemraError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::Trash {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

using Descriptor = StoreFolder::Descriptor;

// A trash folder, and the folder of the file as its info file names it:
// relative to the top of the disk for a disk's own trash.
struct Place {
    QString folder;
    std::optional<QString> relative;
};

// `path`, a folder of this user's and no link, made 0700 when missing.
bool ownFolder(const QString& path, bool create)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (errno != ENOENT || !create) return false;
        if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) return false;
        if (::lstat(native(path).constData(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The device of `path`, or of the nearest folder above it that exists.
dev_t deviceOfNearest(QString path)
{
    struct stat st {};
    while (::stat(native(path).constData(), &st) != 0) {
        const QString parent = FileIO::parentFolder(path);
        if (parent == path) return 0;
        path = parent;
    }
    return st.st_dev;
}

// The top folder of the file system that holds `folder` (a canonical path).
QString topOf(QString folder, dev_t device)
{
    while (folder != QLatin1String("/")) {
        const QString parent = FileIO::parentFolder(folder);
        struct stat st {};
        if (::stat(native(parent).constData(), &st) != 0 || st.st_dev != device) break;
        folder = parent;
    }
    return folder;
}

// The name in the trash for the n-th try (from 1): "key.age", "key 2.age", …
QString candidate(const QString& name, int n)
{
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name + u' ' + QString::number(n);
    return name.left(dot) + u' ' + QString::number(n) + name.mid(dot);
}

}  // namespace

std::optional<QString> homeTrash(const Environment& environment)
{
    const QString data = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (data.startsWith(u'/')) return QDir::cleanPath(data) + QStringLiteral("/Trash");
    const QString home = environment.value(QStringLiteral("HOME"));
    if (home.startsWith(u'/')) return QDir::cleanPath(home) + QStringLiteral("/.local/share/Trash");
    return std::nullopt;
}

QString move(const QString& path, const QByteArray& sha256, const Environment& environment)
{
    const auto refuse = [&](const QString& why) -> VemraError {
        return VemraError::io(QStringLiteral("cannot move %1 to the Trash: %2").arg(path, why));
    };

    // What moves is what is read here: never a link, never a pipe.
    const Descriptor file(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0) {
        if (errno == ELOOP) throw refuse(QStringLiteral("it is a symbolic link"));
        throw refuse(systemText(errno));
    }
    struct stat opened {};
    if (::fstat(file.fd(), &opened) != 0) throw refuse(systemText(errno));
    if (!S_ISREG(opened.st_mode)) throw refuse(QStringLiteral("it is not a regular file"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw refuse(systemText(errno));
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer, n));
    }
    if (hash.result().toHex() != sha256) throw refuse(QStringLiteral("it changed since it was checked"));

    const QString absolute = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    const QString name = absolute.section(u'/', -1);
    const QString sourceFolder = FileIO::parentFolder(absolute);

    // The home trash when the file lies on its file system, else the one at
    // the top of the file's own: a move never copies.
    Place place;
    const std::optional<QString> home = homeTrash(environment);
    if (!home) throw refuse(QStringLiteral("no home folder is set"));
    if (deviceOfNearest(*home) == opened.st_dev) {
        place.folder = *home;
        try {
            FileIO::makeFolders(place.folder, 0700);
        } catch (const std::system_error& e) {
            throw refuse(QString::fromStdString(e.what()));
        }
    } else {
        char* real = ::realpath(native(sourceFolder).constData(), nullptr);
        if (!real) throw refuse(systemText(errno));
        const QString canonical = QFile::decodeName(real);
        ::free(real);
        QString top = topOf(canonical, opened.st_dev);
        if (top == QLatin1String("/")) top.clear();
        const QString uid = QString::number(::geteuid());
        // A shared ".Trash" counts only as desktops make it: a folder, no
        // link, with the sticky bit; anything else may be another user's trap.
        struct stat shared {};
        const QString sharedTrash = top + QStringLiteral("/.Trash");
        if (::lstat(native(sharedTrash).constData(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
            (shared.st_mode & S_ISVTX) && ownFolder(sharedTrash + u'/' + uid, true))
            place.folder = sharedTrash + u'/' + uid;
        else if (ownFolder(top + QStringLiteral("/.Trash-") + uid, true))
            place.folder = top + QStringLiteral("/.Trash-") + uid;
        else
            throw refuse(QStringLiteral("its disk has no trash folder of yours"));
        // Relative to the top: the disk may be mounted elsewhere next time.
        place.relative = canonical.size() > top.size() + 1 ? canonical.mid(top.size() + 1) + u'/' : QString();
    }
    for (const QString sub : {QStringLiteral("/files"), QStringLiteral("/info")})
        if (!ownFolder(place.folder + sub, true))
            throw refuse(QStringLiteral("cannot use the folder %1").arg(place.folder + sub));
    const Descriptor files(::open(native(place.folder + QStringLiteral("/files")).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Descriptor info(::open(native(place.folder + QStringLiteral("/info")).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.fd() < 0 || info.fd() < 0) throw refuse(systemText(errno));

    const QString original = place.relative ? *place.relative + name : absolute;
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") +
                              "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                              '\n';

    // The info file first, made new: the name it takes is the file's in
    // "files/", which must be free too.
    QString trashed;
    QByteArray infoName;
    for (int n = 1; trashed.isEmpty(); ++n) {
        if (n > 1000) throw refuse(QStringLiteral("no free name in the Trash"));
        const QString candidateName = candidate(name, n);
        infoName = native(candidateName) + ".trashinfo";
        const int fd = ::openat(info.fd(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw refuse(systemText(errno));
        qsizetype written = 0;
        int error = 0;
        while (written < record.size() && !error) {
            const ssize_t w = ::write(fd, record.constData() + written, size_t(record.size() - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) error = w < 0 ? errno : EIO;
            else written += w;
        }
        if (!error && ::fsync(fd) != 0) error = errno;
        ::close(fd);
        if (error) {
            ::unlinkat(info.fd(), infoName.constData(), 0);
            throw refuse(systemText(error));
        }
        try {
            FileIO::renameNoReplace(FileIO::At{AT_FDCWD, native(absolute), absolute},
                                    FileIO::At{files.fd(), native(candidateName), place.folder + QStringLiteral("/files/") + candidateName});
            trashed = candidateName;
        } catch (const std::system_error& e) {
            ::unlinkat(info.fd(), infoName.constData(), 0);
            if (e.code().value() != EEXIST) throw refuse(systemText(e.code().value()));
        }
    }
    const QString there = place.folder + QStringLiteral("/files/") + trashed;

    // The name may have led to another file by the time it moved.
    struct stat moved {};
    if (::fstatat(files.fd(), native(trashed).constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        moved.st_dev == opened.st_dev && moved.st_ino == opened.st_ino) {
        ::fsync(files.fd());
        FileIO::syncFolder(sourceFolder);
        return there;
    }
    try {
        FileIO::renameNoReplace(FileIO::At{files.fd(), native(trashed), there}, FileIO::At{AT_FDCWD, native(absolute), absolute});
    } catch (const std::system_error&) {
        ::fsync(files.fd());
        throw refuse(QStringLiteral("another file took its name while it moved, and now lies in the Trash as %1").arg(there));
    }
    ::unlinkat(info.fd(), infoName.constData(), 0);
    FileIO::syncFolder(sourceFolder);
    throw refuse(QStringLiteral("another file took its name while it moved; that file was put back"));
}

}  // namespace vemra::Trash
