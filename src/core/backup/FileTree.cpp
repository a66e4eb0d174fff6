/*
 * Helpers over the file system for the backup code. scan turns a FileWalk pass into a sorted
 * Listing plus its unreadable places, and list is scan that fails on the first of those. realPath
 * and within compare places by their resolved form. removeAll and removeAllQuietly share one
 * recursive removal that works through folder descriptors, and recipientLines reads a recipients
 * file into trimmed lines.
 */
#include "FileTree.h"

#include "core/FileIO.h"
#include "core/StoreOperation.h"
#include "core/Text.h"
#include "core/VemraError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::FileTree {

bool unsettled(const QString& relative)
{
    // The slash test keeps a sibling such as "<folder>x" from matching; the index is in range
    // because a longer string that starts with `folder` has a character there.
    for (const QString& folder : {StoreOperation::folderName, StoreOperation::setAsideName})
        if (relative == folder || (relative.startsWith(folder) && relative[folder.size()] == u'/')) return true;
    return false;
}

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

Tree scan(const QString& top, const std::function<bool(const QString&)>& include,
          const std::function<bool(const QString&)>& descend, const FileWalk::Sweep& sweep)
{
    FileWalk::Result walked = FileWalk::walk(
        top,
        [&](const QString& relative, bool folder) {
            // Returns true to skip: an unset `include` or `descend` skips nothing.
            return folder ? descend && !descend(relative) : include && !include(relative);
        },
        sweep);
    Tree tree;
    for (const FileWalk::File& f : walked.files)
        tree.files.emplace(f.relative, FileState{f.size, f.modified, f.mode});
    tree.unreadable = std::move(walked.unreadable);
    return tree;
}

Listing list(const QString& top, const std::function<bool(const QString&)>& include,
             const std::function<bool(const QString&)>& descend)
{
    Tree tree = scan(top, include, descend);
    // Only the first unreadable place is named.
    if (!tree.unreadable.empty()) throw VemraError::io(tree.unreadable.front().message());
    return std::move(tree.files);
}


QString realPath(const QString& path)
{
    QStringList rest;
    QString existing = path;
    // Drops the last piece until realpath succeeds, then replays the dropped pieces in reverse.
    // For "/a/b/../c" with only "/a" existing, the dropped pieces are "c", "..", "b", and the
    // replay gives /a, then /a/b, then /a, then /a/c.
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(existing.toUtf8().constData(), resolved)) {
            QString out = QString::fromUtf8(resolved);
            for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
                if (*it == QLatin1String(".") || it->isEmpty()) continue;
                if (*it == QLatin1String("..")) {
                    out = FileIO::parentFolder(out);
                    continue;
                }
                out = join(out, *it);
            }
            return out;
        }
        const qsizetype slash = existing.lastIndexOf(u'/');
        // A relative path with nothing resolvable comes back as given.
        if (slash < 0) return path;
        rest << existing.mid(slash + 1);
        // A slash at index 0 keeps "/" rather than an empty string.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

bool within(const QString& inner, const QString& outer)
{
    // The added slash keeps "/ab" from counting as inside "/a".
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

bool exists(const QString& path)
{
    struct stat st {};
    // lstat, so a dangling link still counts as present.
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

int removeBelow(int parent, const char* name)
{
    struct stat st {};
    // A missing item counts as removed, so items gone meanwhile are no error.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    // O_NOFOLLOW makes the open fail if a link has replaced the folder since fstatat.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return errno;
    }
    int error = 0;
    while (dirent* item = ::readdir(dir)) {
        const char* n = item->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        // Keeps the first error but goes on removing the other items.
        if (const int e = removeBelow(::dirfd(dir), n); e && !error) error = e;
    }
    ::closedir(dir);
    // A folder that could not be emptied is left in place.
    if (error) return error;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

void removeAll(const QString& path)
{
    if (const int error = removeBelow(AT_FDCWD, path.toUtf8().constData()))
        throw std::system_error(error, std::generic_category(), "cannot remove " + path.toStdString());
}

void removeAllQuietly(const QString& path)
{
    removeBelow(AT_FDCWD, path.toUtf8().constData());
}

std::optional<QStringList> recipientLines(const QString& path)
{
    // Anything over 1 MiB, or not a plain readable file, gives none.
    const FileIO::SmallFile file = FileIO::readSmallFile(path, 1 << 20);
    if (file.state != FileIO::SmallFile::read) return std::nullopt;
    const std::optional<QString> text = text::decodeStrict(file.bytes);
    if (!text) return std::nullopt;
    QStringList lines;
    for (const QString& piece : text->split(u'\n')) {
        qsizetype begin = 0, end = piece.size();
        while (begin < end && (piece[begin] == u' ' || piece[begin] == u'\t')) ++begin;
        while (end > begin && (piece[end - 1] == u' ' || piece[end - 1] == u'\t')) --end;
        if (end > begin) lines << piece.mid(begin, end - begin);
    }
    return lines;
}

}  // namespace vemra::FileTree
