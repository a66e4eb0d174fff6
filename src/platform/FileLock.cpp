/*
 * Takes an exclusive flock on the file at a path and retries until the locked file is the one
 * still linked there; the open descriptor is the lock. held() rechecks that the path still names
 * that file, and lock() returns taken at once while it does.
 */
#include "FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

bool isAt(int fd, const QByteArray& path)
{
    // Same device and inode means the descriptor and the path name one file; lstat compares a link
    // at the path as the link itself.
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

FileLock::FileLock(QString path) : path_(std::move(path)) {}

FileLock::~FileLock()
{
    if (fd_ >= 0) ::close(fd_);
}

FileLock::Outcome FileLock::lock(bool wait)
{
    if (held()) return Outcome::taken;
    const QByteArray name = QFile::encodeName(path_);
    // Each round opens the file anew: one removed or replaced between the
    // open and the lock is let go, and the one there now is taken.
    for (int round = 0; round < 100; ++round) {
        // O_NOFOLLOW makes the open fail on a link at the path.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error_ = systemError("open", path_);
            return Outcome::failed;
        }
        int locked;
        do {
            locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Only the non-waiting call can see EWOULDBLOCK, which means busy; any other error
            // means failed.
            const bool busy = errno == EWOULDBLOCK;
            if (!busy) error_ = systemError("lock", path_);
            ::close(fd);
            return busy ? Outcome::busy : Outcome::failed;
        }
        if (isAt(fd, name)) {
            // A descriptor still held from an earlier lock, whose file was replaced, is closed in
            // favour of the new one.
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
            error_.clear();
            return Outcome::taken;
        }
        ::close(fd);
    }
    error_ = QStringLiteral("cannot lock %1: it is replaced again and again").arg(path_);
    return Outcome::failed;
}

bool FileLock::held() const { return fd_ >= 0 && isAt(fd_, QFile::encodeName(path_)); }

}  // namespace vemra
