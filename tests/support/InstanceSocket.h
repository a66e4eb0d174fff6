#pragma once
// The desktop program's running instance, seen from outside: the process that
// answers at its socket, and the sockets a process listens at.

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace vemra::test {

// The process that answers at `socket` as a later start asks it, once it has
// shown its window; 0 when nothing listens there, or no answer came within
// `limitMs` (poll it: a starting instance answers once it is ready).
inline pid_t answeringInstance(const QString& socket, int limitMs = 5000)
{
    QLocalSocket client;
    client.connectToServer(socket);
    if (!client.waitForConnected(limitMs)) return 0;
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    client.write("show\n");
    while (!client.canReadLine() && client.waitForReadyRead(limitMs)) {
    }
    return client.readLine() == "shown\n" ? peer.pid : 0;
}

// The paths of the sockets at which process `pid` listens.
inline QStringList listening(pid_t pid)
{
    QSet<QByteArray> own;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target - 1);
        // "socket:[1234]"
        if (n > 9 && std::strncmp(target, "socket:[", 8) == 0) own.insert(QByteArray(target + 8, int(n) - 9));
    }
    QFile table(QStringLiteral("/proc/net/unix"));
    QStringList paths;
    if (!table.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/net/unix)")};
    // "Num RefCount Protocol Flags Type St Inode Path"; flag 00010000 is listening.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 7 && fields[3] == "00010000" && own.contains(fields[6]))
            paths << QFile::decodeName(fields.value(7));
    }
    return paths;
}

}  // namespace vemra::test
