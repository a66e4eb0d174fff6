#include "FileIO.h"

#include "VemraError.h"

#include <QUuid>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::FileIO {

namespace {

[[noreturn]] void fail(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

QByteArray native(const QString& path) { return path.toUtf8(); }

QString tempPathFor(const QString& path, const QString& tempName)
{
    const QString folder = parentFolder(path);
    if (!tempName.isEmpty()) return folder + u'/' + tempName;
    const QString name = path.section(u'/', -1);
    return folder + QStringLiteral("/.") + name + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral(".tmp");
}

// Writes and flushes a new temporary file; returns its path.
QString writeTemp(const QString& path, QByteArrayView data, mode_t mode, const QString& tempName)
{
    const QString temp = tempPathFor(path, tempName);
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail(errno, "cannot write", path);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(native(temp).constData());
        fail(error, "cannot write", path);
    };
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : EIO);
        done += n;
    }
    // The umask may have narrowed the mode on creation.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native(temp).constData());
        fail(error, "cannot write", path);
    }
    return temp;
}

}  // namespace

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0;
}

bool present(const QString& path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) == 0) return true;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    throw VemraError::io(QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

void replaceFile(const QString& path, QByteArrayView data, mode_t mode, const QString& tempName)
{
    const QString temp = writeTemp(path, data, mode, tempName);
    if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        const int error = errno;
        ::unlink(native(temp).constData());
        fail(error, "cannot replace", path);
    }
    syncFolder(parentFolder(path));
}

void createFile(const QString& path, QByteArrayView data, mode_t mode, const QString& tempName)
{
    const QString temp = writeTemp(path, data, mode, tempName);
    try {
        renameNoReplace(temp, path);
    } catch (...) {
        ::unlink(native(temp).constData());
        throw;
    }
    syncFolder(parentFolder(path));
}

void renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = native(from), t = native(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: link refuses an existing target.
        struct stat st {};
        if (::lstat(f.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (::link(f.constData(), t.constData()) == 0) {
                ::unlink(f.constData());
                return;
            }
            error = errno;
        }
    }
    fail(error, "cannot move", to);
}

void makeFolders(const QString& path, mode_t mode)
{
    if (path.isEmpty()) return;
    struct stat st {};
    if (::stat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        fail(ENOTDIR, "cannot create folder", path);
    }
    const QString parent = parentFolder(path);
    if (parent != path) makeFolders(parent, mode);
    if (::mkdir(native(path).constData(), mode) != 0 && errno != EEXIST) fail(errno, "cannot create folder", path);
}

}  // namespace vemra::FileIO
