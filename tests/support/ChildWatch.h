#pragma once
// For tests that kill a parent and watch what becomes of its children.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::test {

// While it lives, orphans below this process become its children, so it can
// reap them and tell when they ended.
class Subreaper {
public:
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
};

// The children of `parent`, started by any of its threads.
inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + u'/' + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : file.readAll().split(' '))
            if (pid.toInt() > 0) children.push_back(pid.toInt());
    }
    return children;
}

// The name the kernel gives `pid` (its executable's, at most 15 bytes).
inline QByteArray commandOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A child of `parent` whose name begins with `command`, once it has started;
// -1 when none has after a minute.
inline pid_t childNamed(pid_t parent, const QByteArray& command)
{
    QElapsedTimer waited;
    waited.start();
    do {
        for (pid_t pid : childrenOf(parent))
            if (commandOf(pid).startsWith(command)) return pid;
        QThread::msleep(10);
    } while (waited.elapsed() < 60000);
    return -1;
}

// A process anywhere below `ancestor` whose name begins with `command`, once
// it has started; -1 when none has within `limit`.
inline pid_t descendantNamed(pid_t ancestor, const QByteArray& command,
                             std::chrono::milliseconds limit = std::chrono::minutes(1))
{
    QElapsedTimer waited;
    waited.start();
    do {
        std::vector<pid_t> below = childrenOf(ancestor);
        for (size_t i = 0; i < below.size(); ++i) {
            if (commandOf(below[i]).startsWith(command)) return below[i];
            for (pid_t child : childrenOf(below[i])) below.push_back(child);
        }
        QThread::msleep(10);
    } while (waited.elapsed() < limit.count());
    return -1;
}

// A process held by a pidfd from while it runs, so its number cannot be
// taken by another before it is seen to end.
class Watched {
public:
    explicit Watched(pid_t pid) : pid_(pid), fd_(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Watched()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    bool valid() const { return fd_ >= 0; }

    // Whether it ends within `limit` from now; reaped when it is this
    // process's child by then.
    bool endsWithin(std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pollfd p {fd_, POLLIN, 0};
        int ready;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ready = ::poll(&p, 1, int(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return true;
    }

    // How it ended, once endsWithin has seen it end as this process's child.
    std::optional<int> status() const { return status_; }

    // Ends it (a test's cleanup) and reaps it when it is this process's child.
    void kill() const
    {
        ::kill(pid_, SIGKILL);
        endsWithin(std::chrono::seconds(60));
    }

private:
    pid_t pid_;
    int fd_;
    mutable std::optional<int> status_;
};

}  // namespace vemra::test
