#include "FileWalk.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <strings.h>

#include <dirent.h>
#include <sys/syscall.h>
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

// Folder entries as getdents64 gives them: reading them raw spares the
// stat and fcntl calls of fdopendir, twice per folder.
struct LinuxDirent {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

struct Walker {
    QString top;
    const std::function<bool(const QString&, bool)>& skip;
    const std::function<bool(const char*)>& needsState;
    Result& out;
    bool sweep;
    time_t cutoff;
    alignas(LinuxDirent) char buffer[32768];

    // Deletes `name` when it is an old temporary file of ours; whether it was one.
    bool swept(int fd, const char* name)
    {
        if (!sweep || !isLeftover(name)) return false;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec < cutoff)
            ::unlinkat(fd, name, 0);
        return true;
    }

    void unreadable(const QString& relative, int error)
    {
        out.unreadable.push_back({relative.isEmpty() ? top : top + u'/' + relative, relative, error});
    }

    // Takes `fd` over. The names are read whole before any subfolder is
    // entered, so the one buffer serves every level.
    void walk(int fd, const QString& relative)
    {
        struct Item {
            std::string name;
            unsigned char type;
        };
        std::vector<Item> items;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                unreadable(relative, errno);
                break;
            }
            if (n == 0) break;
            for (long at = 0; at < n;) {
                const auto* item = reinterpret_cast<const LinuxDirent*>(buffer + at);
                at += item->reclen;
                const char* raw = item->name;
                if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
                items.push_back({raw, item->type});
            }
        }
        for (const Item& item : items) {
            const char* raw = item.name.c_str();
            if (swept(fd, raw)) continue;
            const QString name = QString::fromUtf8(raw, qsizetype(item.name.size()));
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            if (item.type == DT_LNK || (item.type != DT_UNKNOWN && item.type != DT_DIR && item.type != DT_REG))
                continue;
            const bool knownFolder = item.type == DT_DIR;
            if (skip && item.type != DT_UNKNOWN && skip(path, knownFolder)) continue;
            struct stat st {};
            const bool stated = item.type == DT_UNKNOWN || (item.type == DT_REG && (!needsState || needsState(raw)));
            if (stated && ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!gone(errno)) unreadable(path, errno);
                continue;
            }
            const bool folder = stated ? S_ISDIR(st.st_mode) : knownFolder;
            if (skip && item.type == DT_UNKNOWN && skip(path, folder)) continue;
            if (folder) {
                const int child = ::openat(fd, raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                    walk(child, path);
                else if (!gone(errno) && errno != ELOOP)
                    unreadable(path, errno);
            } else if (!stated || S_ISREG(st.st_mode)) {
                out.files.push_back({path, st});
            }
        }
        ::close(fd);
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

Result walk(const QString& top, const std::function<bool(const QString&, bool)>& skip, bool sweepLeftovers,
            const std::function<bool(const char*)>& needsState)
{
    Result out;
    Walker walker{top, skip, needsState, out, sweepLeftovers, ::time(nullptr) - leftoverAge, {}};
    const int fd = ::open(top.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walker.walk(fd, {});
    else if (errno != ENOENT)
        walker.unreadable({}, errno);
    return out;
}

}  // namespace FileWalk

}  // namespace vemra
