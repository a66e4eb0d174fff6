#include "FileWalk.h"

#include "FileIO.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <sys/file.h>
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

// Where no lock tells, a temporary file older than this belongs to a
// process that was killed.
constexpr time_t leftoverAge = 3600;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary file `name` in `folder` when its writer is gone:
// a writer holds flock on it until it has its name (FileIO::TempFile).
// Where the lock cannot be tried (no flock on the file system, the file
// not readable) it goes once older than `cutoff`. Never a link, nor what
// is not a regular file, nor a file put in its place meanwhile.
void removeIfAbandoned(int folder, const char* name, time_t cutoff)
{
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP && named.st_mtim.tv_sec < cutoff) ::unlinkat(folder, name, 0);
        return;
    }
    const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool untold = !unlocked && errno != EWOULDBLOCK && errno != EINTR;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (unlocked || (untold && opened.st_mtim.tv_sec < cutoff)) &&
        ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
        ::unlinkat(folder, name, 0);
    ::close(fd);
}

// Folder entries as getdents64 gives them: reading them raw spares the
// stat and fcntl calls of fdopendir, twice per folder.
struct LinuxDirent {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// What one walk asks, shared by all its threads.
struct Rules {
    QString top;
    const std::function<bool(const QString&, bool)>& skip;
    const std::function<bool(const char*)>& needsState;
    const Sweep& ours;
    time_t cutoff;

    // Deletes `name` in the folder `fd` (`relative`) when it is a killed
    // writer's temporary file of ours; whether it was one of ours at all.
    bool swept(int fd, const QString& relative, const char* name) const
    {
        if (!ours) return false;
        const std::optional<QString> stem = leftoverStem(name);
        if (!stem || !ours(relative, *stem)) return false;
        removeIfAbandoned(fd, name, cutoff);
        return true;
    }

    void unreadable(Result& out, const QString& relative, int error) const
    {
        out.unreadable.push_back({relative.isEmpty() ? top : top + u'/' + relative, relative, error});
    }
};

// Reads one folder at a time; one per thread.
struct FolderReader {
    struct Item {
        std::string name;
        unsigned char type;
    };
    alignas(LinuxDirent) char buffer[32768];

    // The folder's items, read whole so that one buffer serves every level;
    // `enter(fd, name, relative)` is called for each subfolder, files go to `out`.
    template <typename Enter>
    void read(const Rules& rules, int fd, const QString& relative, Result& out, Enter enter)
    {
        std::vector<Item> items;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                rules.unreadable(out, relative, errno);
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
            if (rules.swept(fd, relative, raw)) continue;
            if (item.type == DT_LNK || (item.type != DT_UNKNOWN && item.type != DT_DIR && item.type != DT_REG))
                continue;
            const QString name = QString::fromUtf8(raw, qsizetype(item.name.size()));
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            const bool knownFolder = item.type == DT_DIR;
            if (rules.skip && item.type != DT_UNKNOWN && rules.skip(path, knownFolder)) continue;
            struct stat st {};
            const bool stated =
                item.type == DT_UNKNOWN || (item.type == DT_REG && (!rules.needsState || rules.needsState(raw)));
            if (stated && ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!gone(errno)) rules.unreadable(out, path, errno);
                continue;
            }
            const bool folder = stated ? S_ISDIR(st.st_mode) : knownFolder;
            if (rules.skip && item.type == DT_UNKNOWN && rules.skip(path, folder)) continue;
            if (folder)
                enter(fd, item.name, path);
            else if (!stated || S_ISREG(st.st_mode))
                out.files.push_back({path, qint64(st.st_size), st.st_mtim, st.st_mode});
        }
    }
};

// Opens a subfolder met in the folder `parent`; -1 when it is gone, a link
// or unreadable (the last reported).
int openFolder(const Rules& rules, int parent, const char* name, const QString& relative, Result& out)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && !gone(errno) && errno != ELOOP) rules.unreadable(out, relative, errno);
    return fd;
}

struct SerialWalk {
    const Rules& rules;
    Result& out;
    FolderReader reader;

    // Takes `fd` over.
    void walk(int fd, const QString& relative)
    {
        reader.read(rules, fd, relative, out, [this](int parent, const std::string& name, const QString& path) {
            const int child = openFolder(rules, parent, name.c_str(), path, out);
            if (child >= 0) walk(child, path);
        });
        ::close(fd);
    }
};

// Folders are read by several threads, each into its own node; the nodes are
// joined in the order a single thread meets them, so the result is the same.
class ParallelWalk {
public:
    explicit ParallelWalk(const Rules& rules) : rules_(rules) {}

    Result run(int fd, int jobs)
    {
        nodes_.emplace_back();
        tasks_.push_back({std::make_shared<Folder>(fd), {}, {}, 0, true});
        std::vector<std::thread> threads;
        try {
            for (int i = 1; i < jobs; ++i) threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads do the same walk.
        }
        work();
        for (std::thread& t : threads) t.join();
        Result out;
        size_t files = 0, unreadable = 0;
        for (const Node& node : nodes_) {
            files += node.own.files.size();
            unreadable += node.own.unreadable.size();
        }
        out.files.reserve(files);
        out.unreadable.reserve(unreadable);
        join(nodes_.front(), out);
        return out;
    }

private:
    struct Folder {
        int fd;
        explicit Folder(int f) : fd(f) {}
        ~Folder() { ::close(fd); }
    };
    // Where a subfolder's findings go among its parent's own.
    struct Place {
        size_t files, unreadable, node;
    };
    struct Node {
        Result own;
        std::vector<Place> children;
    };
    struct Task {
        std::shared_ptr<Folder> parent;  // kept open until every child is opened
        std::string name;
        QString relative;
        size_t node;
        bool isTop = false;
    };

    void work()
    {
        FolderReader reader;
        for (;;) {
            Task task;
            Node* node = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty() || busy_ == 0; });
                if (tasks_.empty()) return;
                task = std::move(tasks_.back());
                tasks_.pop_back();
                node = &nodes_[task.node];
                ++busy_;
            }
            std::shared_ptr<Folder> folder;
            if (task.isTop) {
                folder = std::move(task.parent);
            } else {
                const int fd = openFolder(rules_, task.parent->fd, task.name.c_str(), task.relative, node->own);
                task.parent.reset();
                if (fd >= 0) folder = std::make_shared<Folder>(fd);
            }
            if (folder) {
                std::vector<Task> found;
                reader.read(rules_, folder->fd, task.relative, node->own,
                            [&](int, const std::string& name, const QString& path) {
                                found.push_back({folder, name, path, 0});
                                node->children.push_back({node->own.files.size(), node->own.unreadable.size(), 0});
                            });
                std::lock_guard lock(mutex_);
                // Last pushed is taken first: pushed in reverse, the first child goes first.
                for (size_t i = found.size(); i-- > 0;) {
                    found[i].node = node->children[i].node = nodes_.size();
                    nodes_.emplace_back();
                    tasks_.push_back(std::move(found[i]));
                }
                if (!found.empty()) ready_.notify_all();
            }
            std::lock_guard lock(mutex_);
            if (--busy_ == 0 && tasks_.empty()) ready_.notify_all();
        }
    }

    void join(Node& node, Result& out)
    {
        size_t files = 0, unreadable = 0;
        const auto take = [&](size_t f, size_t u) {
            std::move(node.own.files.begin() + long(files), node.own.files.begin() + long(f), std::back_inserter(out.files));
            std::move(node.own.unreadable.begin() + long(unreadable), node.own.unreadable.begin() + long(u),
                      std::back_inserter(out.unreadable));
            files = f;
            unreadable = u;
        };
        for (const Place& place : node.children) {
            take(place.files, place.unreadable);
            join(nodes_[place.node], out);
        }
        take(node.own.files.size(), node.own.unreadable.size());
    }

    const Rules& rules_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_;
    std::deque<Node> nodes_;  // grows while others fill theirs: a deque keeps them in place
    int busy_ = 0;
};

}  // namespace

bool touches(const std::vector<Unreadable>& unreadable, const QString& relative)
{
    for (const Unreadable& u : unreadable)
        if (u.relative.isEmpty() || relative == u.relative || relative.startsWith(u.relative + u'/')) return true;
    return false;
}

std::optional<QString> leftoverStem(const char* name) { return FileIO::stemOfTemporaryName(name); }

bool isLeftover(const char* name) { return leftoverStem(name).has_value(); }

void sweepLeftoversOf(const QString& folder, const QString& name)
{
    const time_t cutoff = ::time(nullptr) - leftoverAge;
    const QString stem = FileIO::temporaryStem(name);
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir) return;
    while (const dirent* item = ::readdir(dir))
        if (leftoverStem(item->d_name) == stem) removeIfAbandoned(::dirfd(dir), item->d_name, cutoff);
    ::closedir(dir);
}

Result walk(const QString& top, const std::function<bool(const QString&, bool)>& skip, const Sweep& sweep,
            const std::function<bool(const char*)>& needsState, int jobs)
{
    const Rules rules{top, skip, needsState, sweep, ::time(nullptr) - leftoverAge};
    Result out;
    const int fd = ::open(top.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) rules.unreadable(out, {}, errno);
        return out;
    }
    if (jobs > 1) return ParallelWalk(rules).run(fd, jobs);
    SerialWalk{rules, out, {}}.walk(fd, {});
    return out;
}

}  // namespace FileWalk

}  // namespace vemra
