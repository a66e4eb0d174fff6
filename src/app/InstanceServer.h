#pragma once

#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

namespace vemra {

// The socket at which the one running instance answers later starts. When it
// closes it removes its socket only while the path still names that socket:
// an instance that lost the name to a later start never takes that start's
// socket away. (QLocalServer removes whatever lies at its name.)
class InstanceServer {
public:
    // Gets each accepted connection, and with it the socket's ownership.
    using Handler = std::function<void(QLocalSocket*)>;

    InstanceServer();
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Listens at `path`, replacing whatever lies there: only the holder of
    // the instance lock calls it. False, with error(), when it cannot.
    bool listen(QString path);
    // Connections wait in the socket's queue until a handler is set.
    void setHandler(Handler handler);
    // Stops listening; later starts no longer reach this instance.
    void close();
    // Whether it listens, and its socket is still the one at the path.
    bool reachable() const;
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }

private:
    void accept();
    bool atPath() const;

    QString path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    QString error_;
};

}  // namespace vemra
