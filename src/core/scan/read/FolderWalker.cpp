#include "FolderWalker.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vemra {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

struct Frame {
    dev_t dev;
    ino_t ino;
    std::string path;
    std::vector<std::string> names;
    size_t next = 0;
};

// The names in a folder, sorted; the descriptor stays open (its reading
// position moves to the end, which openat and fstatat do not mind). Read with
// getdents64 itself: a directory stream would cost a dup, an fstat, two fcntl
// calls and a close for every folder.
std::vector<std::string> namesIn(int fd)
{
    std::vector<std::string> names;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int FolderWalker::walk(const std::string& root, const Visit& visit, const ShouldStop& shouldStop)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    std::string rootPath = root;
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    std::vector<Frame> stack;
    stack.push_back(Frame{st.st_dev, st.st_ino, rootPath, namesIn(fd)});

    std::string path;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            stack.pop_back();
            if (stack.empty()) break;
            // Back up to the parent; if it moved meanwhile, its remaining items are given up.
            const int parent = ::openat(fd, "..", folderFlags);
            ::close(fd);
            fd = parent;
            struct stat ps {};
            if (fd < 0 || ::fstat(fd, &ps) != 0 || ps.st_dev != stack.back().dev || ps.st_ino != stack.back().ino) {
                if (fd >= 0) ::close(fd);
                return 0;
            }
            continue;
        }
        if (shouldStop && shouldStop()) break;
        const std::string& name = frame.names[frame.next++];
        path.assign(frame.path == "/" ? "" : frame.path).append("/").append(name);
        struct stat item {};
        if (::fstatat(fd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool enter = visit(Item{fd, name.c_str(), path, item, frame.dev});
        if (!S_ISDIR(item.st_mode) || !enter) continue;
        // A folder already on the way down (a bind mount looping back) is not entered again.
        const bool loop = std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.dev == item.st_dev && f.ino == item.st_ino; });
        if (loop) continue;
        const int child = ::openat(fd, name.c_str(), folderFlags);
        if (child < 0) continue;
        struct stat cs {};
        if (::fstat(child, &cs) != 0 || cs.st_dev != item.st_dev || cs.st_ino != item.st_ino) {
            ::close(child);
            continue;
        }
        std::vector<std::string> names = namesIn(child);
        ::close(fd);
        fd = child;
        stack.push_back(Frame{cs.st_dev, cs.st_ino, path, std::move(names)});
    }
    if (fd >= 0) ::close(fd);
    return 0;
}

}  // namespace vemra
