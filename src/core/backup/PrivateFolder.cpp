/*
 * Gives a process its own private folder for as long as the object lives, under a base chosen from
 * the environment. The constructor first sweeps away leftover folders of the same prefix, then
 * makes a fresh one with mkdtemp and holds an exclusive flock on it. That lock is how live folders
 * are told from dead ones: a sweep removes only folders whose lock it can take at once. Files are
 * then written inside with write(), and the destructor removes the tree before letting go of the
 * lock.
 */
#include "PrivateFolder.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "core/VemraError.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

// TMPDIR wins whenever it is set and not empty, without a check that it is a folder;
// XDG_RUNTIME_DIR is taken only when it is an existing folder.
QString base(const Environment& environment)
{
    const auto tmp = environment.find(QStringLiteral("TMPDIR"));
    if (tmp != environment.end() && !tmp->isEmpty()) return *tmp;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && FileTree::isFolder(runtime)) return runtime;
    return QStringLiteral("/tmp");
}

// Folders of this prefix left by a process that was killed still hold a
// plaintext identity. A live folder is held locked by its owner, so only the
// ones nobody holds are removed.
void sweep(const QString& folder, const QString& prefix)
{
    // A base that cannot be opened is simply not swept.
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir) return;
    const QByteArray start = (prefix + u'.').toUtf8();
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name(item->d_name);
        // Only names made by the constructor's pattern match: the prefix, a dot and mkdtemp's six
        // characters, e.g. prefix "id" gives "id.Ab3x9Q", 3 + 6 = 9 characters.
        if (name.size() != size_t(start.size()) + 6 || !name.starts_with(start.constData())) continue;
        // O_DIRECTORY with O_NOFOLLOW makes a link or a non-folder of a matching name fail to
        // open, so it is skipped.
        const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A live owner holds LOCK_EX, so LOCK_NB fails and its folder stays; the lock taken here
        // is released by the close below.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            FileTree::removeAllQuietly(folder + u'/' + QString::fromUtf8(item->d_name));
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

PrivateFolder::PrivateFolder(const Environment& environment, const QString& prefix)
{
    QString folder = base(environment);
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    sweep(folder, prefix);
    // Another process's sweep may take a new folder before it is locked: then
    // it is gone (no links left) and a fresh one is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Rebuilt on each attempt because mkdtemp overwrites the Xs in place.
        QByteArray pattern = (folder + u'/' + prefix + QStringLiteral(".XXXXXX")).toUtf8();
        // mkdtemp failing (no such base, no permission) ends the attempts at once and leads to the
        // throw.
        if (!::mkdtemp(pattern.data())) break;
        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // A folder removed by another sweep before this lock was taken has no links left, so
        // st_nlink > 0 proves it is still the folder made here.
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            path_ = QString::fromUtf8(pattern);
            lock_ = fd;
            return;
        }
        if (fd >= 0) ::close(fd);
        // The lost or unlockable folder is cleaned up and another name tried; after eight failures
        // the constructor throws.
        FileTree::removeAllQuietly(QString::fromUtf8(pattern));
    }
    throw VemraError::io(BackupStrings::noTemporaryDirectory);
}

PrivateFolder::~PrivateFolder()
{
    // Removed while the lock is still held, so no sweep can take the folder midway.
    FileTree::removeAllQuietly(path_);
    ::close(lock_);
}

QString PrivateFolder::write(const QString& name, const Bytes& data) const
{
    const QString target = file(name);
    // O_EXCL fails on any existing name and O_NOFOLLOW refuses a link there, so only a file made
    // by this call is written.
    const int fd = ::open(target.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + target.toStdString());
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A write interrupted by a signal is retried; a short write continues from `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes has no errno of its own, so it is reported as EIO.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot write " + target.toStdString());
        }
        done += size_t(n);
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    // fchmod above sets 0600 whatever the umask did to the mode given to open.
    return target;
}

}  // namespace vemra
