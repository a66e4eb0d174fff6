/*
 * Reaches files below the store folder without following links. The constructor holds a path
 * descriptor to the store. file() walks each folder from a copy of that descriptor with openat and
 * returns a File that keeps the last folder open along with the file's name in it. present(),
 * open(), at() and syncFolder() all act relative to that held folder, so the checks and the later
 * reads or renames hit the same folder, even if a path above it changes.
 */
#include "StoreFolder.h"

#include "FileWalk.h"
#include "VemraError.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

[[noreturn]] void fail(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

// ENOTDIR counts as missing: a plain file where a folder belongs means the entry cannot be there.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// A path descriptor: passing through a folder needs no right to list it.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// The self-move guard keeps the descriptor from being closed and then handed back as -1.
StoreFolder::Descriptor& StoreFolder::Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StoreFolder::Descriptor::~Descriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

StoreFolder::StoreFolder(const QString& store)
    : path_(store), fd_(::open(store.toUtf8().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (!fd_) throw VemraError::io(cannotReadText(store, errno));
}

StoreFolder::File StoreFolder::file(const QString& relative, const QString& entry, bool makeFolders) const
{
    const QStringList parts = relative.split(u'/');
    const QString path = path_ + u'/' + relative;
    // The copy is what the walk replaces at each step, so the store's own descriptor stays open
    // for later calls.
    Descriptor folder(::fcntl(fd_.fd(), F_DUPFD_CLOEXEC, 0));
    if (!folder) fail(errno, "cannot read", path_);
    QString walked = path_;
    // Only the folders are walked; for "a/b/x.age" that is "a" then "b", and "x.age" becomes the
    // File's name.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = parts[i].toUtf8();
        walked += u'/' + parts[i];
        for (;;) {
            Descriptor next(::openat(folder.fd(), part.constData(), folderFlags));
            if (next) {
                folder = std::move(next);
                break;
            }
            const int error = errno;
            if (error == ENOENT && makeFolders) {
                // EEXIST means another caller made the folder first; either way the loop retries
                // the open.
                if (::mkdirat(folder.fd(), part.constData(), 0700) == 0 || errno == EEXIST) continue;
                fail(errno, "cannot create folder", walked);
            }
            struct stat st {};
            // O_NOFOLLOW with O_DIRECTORY fails on a link, so the cause is checked here to refuse
            // links rather than treat them as missing.
            if (::fstatat(folder.fd(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                File(Descriptor(), {}, path, entry).refuse();
            // With makeFolders, any non-folder in the way fails as ENOTDIR, since no folder can be
            // made there.
            if (makeFolders) fail(error == ENOENT ? error : ENOTDIR, "cannot create folder", walked);
            if (missing(error)) return File(Descriptor(), parts.last(), path, entry);
            throw VemraError::io(cannotReadText(path, error));
        }
    }
    return File(std::move(folder), parts.last(), path, entry);
}

void StoreFolder::removeEmptyFolders(const QString& relative) const noexcept
{
    // section(u'/', 0, -2) drops the last part, so "a/b" is followed by "a" and then "", which
    // ends the loop.
    for (QString folder = relative; !folder.isEmpty(); folder = folder.section(u'/', 0, -2)) {
        try {
            const File f = file(folder, {});
            // Hidden files count: a folder with its own recipients files
            // stays. One gone already was removed by a run that was killed.
            if (f.reached() && ::unlinkat(f.folder_.fd(), f.name_.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return;
        } catch (...) {
            return;
        }
    }
}

StoreFolder::File::File(Descriptor folder, QString name, QString path, QString entry)
    : folder_(std::move(folder)), name_(name.toUtf8()), path_(std::move(path)), entry_(std::move(entry))
{
}

void StoreFolder::File::refuse() const
{
    throw VemraError::refused(QStringLiteral("entry %1 is not a regular entry").arg(entry_));
}

void StoreFolder::File::syncFolder() const
{
    if (!reached()) return;
    // A new read-only descriptor is opened because fsync needs one, and the held folder is only a
    // path descriptor.
    const int fd = ::openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FileIO::At StoreFolder::File::at() const
{
    if (!reached()) fail(ENOENT, "cannot reach", path_);
    return {folder_.fd(), name_, path_};
}

bool StoreFolder::File::present() const
{
    if (!reached()) return false;
    struct stat st {};
    if (::fstatat(folder_.fd(), name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (missing(errno)) return false;
        throw VemraError::io(cannotReadText(path_, errno));
    }
    if (!S_ISREG(st.st_mode)) refuse();
    return true;
}

StoreFolder::Descriptor StoreFolder::File::open() const
{
    if (!reached()) return Descriptor();
    // Non-blocking, so that a pipe in place of the file cannot hold us up.
    Descriptor fd(::openat(folder_.fd(), name_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (missing(errno)) return fd;
        // ELOOP here means the file itself is a link.
        if (errno == ELOOP) refuse();
        throw VemraError::io(cannotReadText(path_, errno));
    }
    struct stat st {};
    // fstat checks the object actually opened, not whatever now sits under that name.
    if (::fstat(fd.fd(), &st) != 0) throw VemraError::io(cannotReadText(path_, errno));
    if (!S_ISREG(st.st_mode)) refuse();
    return fd;
}

}  // namespace vemra
