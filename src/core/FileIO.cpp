/*
 * Writes files so that a reader sees either the old content or the whole new one. The data goes to
 * a locked temporary file or an unnamed O_TMPFILE file beside the target, is fsynced, and is then
 * renamed or linked into place, after which the folder is fsynced. Temporary names follow one
 * fixed ".<stem>.<UUID>.tmp" form, which stemOfTemporaryName recognises for sweeps. Small files
 * that anyone may have placed are read without following links or blocking. Failures throw
 * std::system_error.
 */
#include "FileIO.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::FileIO {

namespace {

// The message is the operation, a space and the path, as in "cannot write /a/b".
[[noreturn]] void fail(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

QByteArray native(const QString& path) { return path.toUtf8(); }

// A temporary name ends in ".<UUID>.tmp": the UUID as QUuid writes it,
// without braces and in upper case.
constexpr qsizetype uuidLength = 36;
constexpr QByteArrayView temporaryEnd = ".tmp";
// The tail after the stem is the dot, 36 UUID characters and ".tmp": 41 bytes.
constexpr qsizetype temporaryTail = 1 + uuidLength + temporaryEnd.size();

// Dashes are accepted only at 8, 13, 18 and 23, and upper-case hex digits elsewhere, so a
// lower-case UUID is not taken for ours.
bool upperUUID(QByteArrayView text)
{
    if (text.size() != uuidLength) return false;
    for (qsizetype i = 0; i < uuidLength; ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

QString tempPathFor(const QString& path, const QString& tempName)
{
    // Without `tempName`, a fresh temporaryName of the target's last component is used, in the
    // target's folder.
    return parentFolder(path) + u'/' + (tempName.isEmpty() ? temporaryName(path.section(u'/', -1)) : tempName);
}

// 0, or why not all of `data` went to `fd`.
int writeAll(int fd, QByteArrayView data)
{
    // A signal interruption retries; a write of zero bytes reports EIO so the loop cannot spin;
    // partial writes continue from where they stopped.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

}  // namespace

QString temporaryStem(const QString& name)
{
    // ".", the stem and ".<UUID>.tmp" in the 255 bytes of a file name.
    constexpr qsizetype most = 255 - 1 - temporaryTail;
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() <= most) return name;
    // The last 213 bytes are kept (255 minus the leading dot and the 41-byte tail). For example, a
    // 300-byte name starts at byte 87, moved forward past UTF-8 continuation bytes.
    qsizetype from = bytes.size() - most;
    while (from < bytes.size() && (uchar(bytes[from]) & 0xC0) == 0x80) ++from;  // whole characters only
    return QString::fromUtf8(bytes.mid(from));
}

QString temporaryName(const QString& name)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return u'.' + temporaryStem(name) + u'.' + uuid + QLatin1StringView(temporaryEnd);
}

std::optional<QString> stemOfTemporaryName(QByteArrayView name)
{
    // The shortest name accepted is 43 bytes: the leading dot, at least one stem byte and the
    // 41-byte tail.
    if (name.size() < 1 + 1 + temporaryTail || name[0] != '.' || !name.endsWith(temporaryEnd)) return std::nullopt;
    const qsizetype dot = name.size() - temporaryTail;
    if (name[dot] != '.' || !upperUUID(name.sliced(dot + 1, uuidLength))) return std::nullopt;
    // The stem is everything between the leading dot and the dot before the UUID, and it may
    // itself contain dots.
    return QString::fromUtf8(name.sliced(1, dot - 1));
}

QString parentFolder(const QString& path)
{
    // "a" gives ".", "/a" gives "/", and "x/y/z" gives "x/y".
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not synced, and no error is raised.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

SmallFile readSmallFile(int folder, const QByteArray& name, qint64 limit)
{
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? SmallFile::missing : SmallFile::unreadable, {}, errno};
    const auto refused = [](mode_t type, qint64 size) { return SmallFile{SmallFile::unusable, {}, 0, 0, 0, type, size}; };
    // Type and size are checked before opening, so a pipe, device or link at the name is never
    // opened and a larger file is never read.
    if (!S_ISREG(st.st_mode) || st.st_size > limit) return refused(st.st_mode & S_IFMT, st.st_size);
    // O_NOFOLLOW and O_NONBLOCK cover a swap between the fstatat and the open: a link now fails
    // with ELOOP, and a FIFO does not block.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) return refused(S_IFLNK, 0);
    if (fd < 0) return {SmallFile::unreadable, {}, errno};
    // Swapped meanwhile for something else: fstat tells what was opened.
    SmallFile out{SmallFile::read, {}, 0};
    if (::fstat(fd, &st) != 0) {
        out = {SmallFile::unreadable, {}, errno};
    } else if (!S_ISREG(st.st_mode)) {
        out = refused(st.st_mode & S_IFMT, st.st_size);
    } else {
        out.owner = st.st_uid;
        out.mode = st.st_mode & 07777;
        out.bytes.reserve(qsizetype(std::min<qint64>(st.st_size, limit)));
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A read error replaces anything read so far and ends the loop; a return of zero is
            // end of file.
            if (n < 0) out = {SmallFile::unreadable, {}, errno};
            if (n <= 0) break;
            out.bytes.append(buffer, n);
            if (out.bytes.size() > limit) {  // grown since
                out = refused(S_IFREG, out.bytes.size());
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

// With AT_FDCWD, a relative `path` resolves from the working directory.
SmallFile readSmallFile(const QString& path, qint64 limit) { return readSmallFile(AT_FDCWD, native(path), limit); }

bool exists(const QString& path)
{
    struct stat st {};
    // stat follows links, so a dangling link counts as absent.
    return ::stat(native(path).constData(), &st) == 0;
}

TempFile::TempFile(const QString& path, mode_t mode, const QString& tempName) : target_(path)
{
    for (;;) {
        temp_ = tempPathFor(path, tempName);
        // O_EXCL fails rather than reuse a file already at that name, and O_NOFOLLOW refuses a
        // link there.
        fd_ = ::open(native(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0) fail(errno, "cannot write", path);
        // flock is retried while a signal interrupts it.
        int locked;
        while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // A sweep that came between the creation and the lock took it for a
        // killed writer's: made again, under a new name. Where flock is not
        // to be had, sweeps go by age instead.
        struct stat st {};
        // A link count of zero means a sweep unlinked the file between its creation and the lock,
        // and the loop makes it again. A failed lock also ends the loop.
        if (locked != 0 || ::fstat(fd_, &st) != 0 || st.st_nlink > 0) break;
        ::close(fd_);
    }
    // The umask may have narrowed the mode on creation.
    if (::fchmod(fd_, mode) != 0) {
        // errno is saved before drop, whose unlink and close can change it.
        const int error = errno;
        drop();
        fail(error, "cannot write", path);
    }
}

TempFile::~TempFile() { drop(); }

void TempFile::drop()
{
    // Unlinked while still locked, so no sweep meets it unlocked.
    if (!temp_.isEmpty()) ::unlink(native(temp_).constData());
    if (fd_ >= 0) ::close(fd_);
    // With both cleared, a second call, as from the destructor, does nothing.
    temp_.clear();
    fd_ = -1;
}

void TempFile::write(QByteArrayView data)
{
    if (const int error = writeAll(fd_, data)) fail(error, "cannot write", target_);
}

void TempFile::flush()
{
    if (::fsync(fd_) != 0) fail(errno, "cannot write", target_);
}

void TempFile::rename(const QString& to, bool replace)
{
    // The content reaches the disk before any name points at it.
    if (::fsync(fd_) != 0) fail(errno, "cannot write", target_);
    if (!replace) {
        // Either branch throws before temp_ is cleared, so the destructor still removes the
        // temporary file.
        renameNoReplace(temp_, to);
    } else if (::rename(native(temp_).constData(), native(to).constData()) != 0) {
        fail(errno, "cannot replace", to);
    }
    // Once renamed, the old temporary path no longer belongs to this file, so drop must not unlink
    // it.
    temp_.clear();
    // The lock goes only once the name does.
    ::close(fd_);
    fd_ = -1;
    syncFolder(parentFolder(to));
}

void replaceFile(const QString& path, QByteArrayView data, mode_t mode, const QString& tempName)
{
    TempFile temp(path, mode, tempName);
    temp.write(data);
    temp.rename(path, true);
}

bool replaceFileIf(const QString& path, QByteArrayView data, mode_t mode, const std::function<bool()>& unchanged,
                   bool vacant)
{
    TempFile temp(path, mode);
    temp.write(data);
    // The slow part done first: what is looked at next is as fresh as it can be.
    temp.flush();
    // Returning here leaves `path` untouched, and the destructor removes the temporary file.
    if (!unchanged()) return false;
    if (!vacant) {
        temp.rename(path, true);
        return true;
    }
    try {
        temp.rename(path, false);
    } catch (const std::system_error& e) {
        // With `vacant`, EEXIST means something took the name after `unchanged` looked, and this
        // is reported as false; other errors propagate.
        if (e.code() == std::errc::file_exists) return false;
        throw;
    }
    return true;
}

void replaceFile(const QString& path, QByteArrayView data, mode_t mode, const timespec& modified)
{
    TempFile temp(path, mode);
    temp.write(data);
    // UTIME_OMIT keeps the access time; only the modification time is set, on the descriptor,
    // before the rename.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    if (::futimens(temp.fd(), times) != 0) fail(errno, "cannot write", path);
    temp.rename(path, true);
}

NewFile::NewFile(const QString& folder, const QString& name, mode_t mode) : folder_(folder), name_(name)
{
    // O_TMPFILE on a folder makes a file there with no name; `mode` is applied at creation.
    fd_ = ::open(native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) {
        // These three errors are how a kernel or file system without O_TMPFILE refuses it. A named
        // TempFile then stands in, and any other error throws.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
        named_ = std::make_unique<TempFile>(folder + u'/' + name, mode);
        return;
    }
    // The umask may have narrowed the mode on creation.
    if (::fchmod(fd_, mode) != 0) fail(errno);
}

NewFile::~NewFile() { discard(); }

void NewFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    named_.reset();
}

void NewFile::fail(int error)
{
    // The descriptor is closed before throwing, so a failed NewFile holds nothing open.
    discard();
    vemra::FileIO::fail(error, "cannot write", folder_ + u'/' + name_);
}

void NewFile::write(QByteArrayView data)
{
    // fd() gives the TempFile's descriptor when one stands in.
    if (const int error = writeAll(fd(), data)) fail(error);
}

void NewFile::place(const QString& path)
{
    if (named_) {
        named_->rename(path, false);
        named_.reset();
        return;
    }
    if (::fsync(fd_) != 0) fail(errno);
    // linkat refuses an existing target.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the open unnamed file itself,
    // not that entry.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(path).constData(), AT_SYMLINK_FOLLOW) != 0) {
        // errno is saved before discard, whose close can change it.
        const int error = errno;
        discard();
        vemra::FileIO::fail(error, "cannot write", path);
    }
    discard();
    syncFolder(parentFolder(path));
}

void createFile(const QString& path, QByteArrayView data, mode_t mode, const QString& tempName)
{
    // Without `tempName`, NewFile decides between an unnamed file and a TempFile; with one, a
    // TempFile of exactly that name is used.
    if (tempName.isEmpty()) {
        NewFile file(parentFolder(path), path.section(u'/', -1), mode);
        file.write(data);
        file.place(path);
        return;
    }
    TempFile temp(path, mode, tempName);
    temp.write(data);
    temp.rename(path, false);
}

void renameNoReplace(const QString& from, const QString& to)
{
    renameNoReplace(At{AT_FDCWD, native(from), from}, At{AT_FDCWD, native(to), to});
}

void renameNoReplace(const At& from, const At& to)
{
    const char* f = from.name.constData();
    const char* t = to.name.constData();
    if (::renameat2(from.folder, f, to.folder, t, RENAME_NOREPLACE) == 0) return;
    int error = errno;
    // EINVAL or ENOSYS means the kernel or file system lacks renameat2 with RENAME_NOREPLACE.
    if (error == EINVAL || error == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: link refuses an existing target.
        struct stat st {};
        // Folders cannot be hard-linked, so only a non-folder takes the link-then-unlink route;
        // between the two steps both names exist.
        if (::fstatat(from.folder, f, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
            if (::linkat(from.folder, f, to.folder, t, 0) == 0) {
                ::unlinkat(from.folder, f, 0);
                return;
            }
            error = errno;
        }
    }
    // Any other failure, or the fallback's own, throws with the target's path.
    fail(error, "cannot move", to.path);
}

void makeFolders(const QString& path, mode_t mode)
{
    if (path.isEmpty()) return;
    struct stat st {};
    // An existing folder ends the recursion, and anything else at the path fails with ENOTDIR.
    if (::stat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        fail(ENOTDIR, "cannot create folder", path);
    }
    const QString parent = parentFolder(path);
    // parentFolder returns "/" for "/" and "." for "." itself, so the recursion stops there;
    // parents are made before the child.
    if (parent != path) makeFolders(parent, mode);
    // EEXIST counts as success, as when the folder appeared between the stat and the mkdir.
    if (::mkdir(native(path).constData(), mode) != 0 && errno != EEXIST) fail(errno, "cannot create folder", path);
}

}  // namespace vemra::FileIO
