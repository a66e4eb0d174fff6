#include "FileWalk.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <strings.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vemra {

QString cannotReadText(const QString& path, int error)
{
    return QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString Unreadable::message() const { return cannotReadText(path, error); }

namespace FileWalk {

namespace {

bool gone(int error) { return error == ENOENT || error == ENOTDIR; }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A temporary file older than this belongs to a process that was killed.
constexpr time_t leftoverAge = 3600;

struct Walker {
    QString top;
    const std::function<bool(const QString&, bool)>& skip;
    Result& out;
    bool sweep;
    time_t cutoff;

    // Deletes `name` when it is an old temporary file of ours; whether it was one.
    bool swept(DIR* dir, const char* name)
    {
        if (!sweep || !isLeftover(name)) return false;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtim.tv_sec < cutoff)
            ::unlinkat(::dirfd(dir), name, 0);
        return true;
    }

    void unreadable(const QString& relative, int error)
    {
        out.unreadable.push_back({relative.isEmpty() ? top : top + u'/' + relative, relative, error});
    }

    void walk(int fd, const QString& relative)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            unreadable(relative, errno);
            ::close(fd);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                if (errno != 0) unreadable(relative, errno);
                break;
            }
            const char* raw = item->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
            if (swept(dir, raw)) continue;
            const QString name = QString::fromUtf8(raw);
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            const bool knownFolder = item->d_type == DT_DIR;
            if (skip && item->d_type != DT_UNKNOWN && skip(path, knownFolder)) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!gone(errno)) unreadable(path, errno);
                continue;
            }
            const bool folder = S_ISDIR(st.st_mode);
            if (skip && item->d_type == DT_UNKNOWN && skip(path, folder)) continue;
            if (folder) {
                const int child = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                    walk(child, path);
                else if (!gone(errno) && errno != ELOOP)
                    unreadable(path, errno);
            } else if (S_ISREG(st.st_mode)) {
                out.files.push_back({path, st});
            }
        }
        ::closedir(dir);
    }
};

}  // namespace

bool touches(const std::vector<Unreadable>& unreadable, const QString& relative)
{
    for (const Unreadable& u : unreadable)
        if (u.relative.isEmpty() || relative == u.relative || relative.startsWith(u.relative + u'/')) return true;
    return false;
}

bool isLeftover(const char* name)
{
    const size_t n = std::strlen(name);
    // ".", then at least the UUID (36) and ".tmp".
    if (name[0] != '.' || n < 41) return false;
    if (strcasecmp(name + n - 4, ".tmp") != 0) return false;
    const char* uuid = name + n - 40;
    for (int i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !isHex(uuid[i])) return false;
    }
    return uuid == name + 1 || uuid[-1] == '.';
}

Result walk(const QString& top, const std::function<bool(const QString&, bool)>& skip, bool sweepLeftovers)
{
    Result out;
    Walker walker{top, skip, out, sweepLeftovers, ::time(nullptr) - leftoverAge};
    const int fd = ::open(top.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walker.walk(fd, {});
    else if (errno != ENOENT)
        walker.unreadable({}, errno);
    return out;
}

}  // namespace FileWalk

}  // namespace vemra
