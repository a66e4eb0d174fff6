/*
 * Listens on a Unix-domain socket and passes accepted connections to a handler. At bind time it
 * records the socket file's device and inode, so close() unlinks the path only while the path
 * still names that socket. listen() comes first. The handler may be set before or after it: until
 * one exists the notifier stays disabled and connections wait in the kernel queue.
 */
#include "InstanceServer.h"

#include <QFile>
#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vemra {

InstanceServer::InstanceServer() = default;

InstanceServer::~InstanceServer() { close(); }

bool InstanceServer::listen(QString path)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero that the zeroed address supplies, so a name
    // exactly its size is refused.
    if (size_t(name.size()) >= sizeof address.sun_path) {
        error_ = QStringLiteral("the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat st {};
    // What lies at the name is left by an instance that ended, or taken by a
    // process that is no instance: the caller holds the lock.
    const bool listening = fd >= 0 && (::unlink(name.constData()) == 0 || errno == ENOENT) &&
                           ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(fd, SOMAXCONN) == 0 && ::lstat(name.constData(), &st) == 0;
    if (!listening) {
        // errno comes from whichever step in the chain failed: socket, unlink, bind, listen or
        // lstat.
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    path_ = std::move(path);
    fd_ = fd;
    // The identity of the file just bound, which atPath() compares against later.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    // Enabled only once a handler exists, since accept() calls it unconditionally.
    notifier_->setEnabled(bool(handler_));
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { accept(); });
    error_.clear();
    return true;
}

void InstanceServer::setHandler(Handler handler)
{
    handler_ = std::move(handler);
    if (notifier_) notifier_->setEnabled(bool(handler_));
}

void InstanceServer::accept()
{
    // Takes connections until accept4 fails with something other than an interruption, so every
    // pending connection is taken in one activation.
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto* socket = new QLocalSocket;
        if (!socket->setSocketDescriptor(client)) {
            ::close(client);
            delete socket;
            continue;
        }
        // From here on the handler owns the socket.
        handler_(socket);
    }
}

bool InstanceServer::atPath() const
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path_).constData(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool InstanceServer::reachable() const { return fd_ >= 0 && atPath(); }

void InstanceServer::close()
{
    if (fd_ < 0) return;
    notifier_.reset();
    // Unlinks only when device and inode still match, so another instance's socket at the same
    // path is left in place.
    if (atPath()) ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vemra
