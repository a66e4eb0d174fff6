// The desktop program: the main window, the tray icon and the settings window
// on the one application model.
#include "app/AppModel.h"
#include "app/InstanceServer.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"
#include "app/SelfTests.h"
#include "platform/FileLock.h"
#include "platform/NoBusLaunch.h"
#include "platform/NoCoreDumps.h"
#include "platform/RuntimeFolder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QSystemTrayIcon>
#include <QThread>

#include <cstdio>
#include <optional>

#include <sys/socket.h>

namespace {

bool hasOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], option) == 0) return true;
    return false;
}

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "vemra-app: %s\n", message.toLocal8Bit().constData());
    std::exit(1);
}

// How long a start waits for the running instance to answer. One that is
// stopped (SIGSTOP, a debugger) or frozen has its connection accepted by the
// kernel and never answers.
constexpr int answerMs = 3000;

enum class HandOver { shown, unreachable, silent };

// Asks the instance listening at `name` to show its window. `shown` once it
// says it did; `unreachable` when nothing listens there, or the listener
// closed without answering: it is gone, or was never ours; `silent` when it
// gave no answer within answerMs, with its process id in `peer` when known.
HandOver handOver(const QString& name, pid_t& peer)
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(answerMs);
    socket.connectToServer(name);
    // Connecting waits only while the listener's queue is full.
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return socket.state() == QLocalSocket::ConnectingState ? HandOver::silent : HandOver::unreachable;
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        peer = credentials.pid;
    socket.write("show\n");
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(deadline.remainingTime()));
    if (socket.canReadLine()) return socket.readLine() == "shown\n" ? HandOver::shown : HandOver::unreachable;
    return socket.state() == QLocalSocket::ConnectedState ? HandOver::silent : HandOver::unreachable;
}

// Listens for later starts at `name`, or hands over to the instance that
// runs; nullptr when this process should end. An instance runs while it
// holds `lock`, beside the socket, taken before it listens and kept for its
// life: however slow it is to answer, a later start never takes its name,
// and a name left by one that died, or taken by any other process, is
// replaced.
std::unique_ptr<vemra::InstanceServer> listenOrHandOver(vemra::FileLock& lock, const QString& name)
{
    QElapsedTimer unreachable;
    unreachable.start();
    bool toldUnreachable = false, toldSilent = false;
    for (;;) {
        const vemra::FileLock::Outcome outcome = lock.tryTake();
        if (outcome == vemra::FileLock::Outcome::failed) fail(lock.error());
        if (outcome == vemra::FileLock::Outcome::taken) {
            auto server = std::make_unique<vemra::InstanceServer>();
            if (!server->listen(name)) fail(QStringLiteral("cannot listen at %1: %2").arg(name, server->error()));
            return server;
        }
        pid_t peer = 0;
        const HandOver handedOver = handOver(name, peer);
        if (handedOver == HandOver::shown) return nullptr;
        // Each is said once, while this start goes on trying: the instance
        // may go on, or end and leave the lock free.
        if (handedOver == HandOver::silent) {
            if (!toldSilent) {
                const QByteArray which =
                    peer > 0 ? QByteArrayLiteral(" (process ") + QByteArray::number(peer) + ')' : QByteArray();
                std::fprintf(stderr, "vemra-app: the running Vemra%s does not answer; waiting for it\n",
                             which.constData());
            }
            toldSilent = true;
            // One that ends after this is taken over at the next try, not
            // said to be unreachable.
            unreachable.restart();
            continue;
        }
        // It is about to listen, or has just ended and left the lock free.
        if (!toldUnreachable && unreachable.elapsed() > 5000) {
            toldUnreachable = true;
            std::fprintf(stderr, "vemra-app: the running instance cannot be reached at %s; waiting for it\n",
                         name.toLocal8Bit().constData());
        }
        QThread::msleep(50);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    // The self-tests are run from a terminal, also one without a display.
    bool selfTest = hasOption(argc, argv, "--keychain-probe");
    for (int i = 1; i + 1 < argc; ++i) selfTest = selfTest || qstrcmp(argv[i], "--sample-page") == 0;
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (selfTest && noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (noDisplay) fail(QStringLiteral("no display: set DISPLAY or WAYLAND_DISPLAY"));
    // They also say nothing on standard error, Qt's own notices included.
    if (selfTest) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // A dry run is a second, throwaway window next to the real one.
    const bool dryRun = hasOption(argc, argv, "--dry-run") || hasOption(argc, argv, "--restore") ||
                        hasOption(argc, argv, "--trusted");
    const bool singleInstance = !selfTest && !dryRun;
    QString runtime;
    if (singleInstance) {
        const vemra::RuntimeFolder::Choice choice = vemra::RuntimeFolder::choose();
        if (!choice.error.isEmpty()) fail(choice.error);
        if (!choice.notice.isEmpty()) std::fprintf(stderr, "vemra-app: %s\n", choice.notice.toLocal8Bit().constData());
        runtime = choice.folder;
        // Named in the environment, so Qt uses it without a notice.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    // With the runtime folder the libraries will look in.
    vemra::platform::startNoSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vemra"));
    QApplication::setOrganizationName(QStringLiteral("Vemra"));
    const QStringList arguments = QApplication::arguments();

    // Self-tests run before the model, so no vault is touched, and always end normally.
    if (selfTest && vemra::selftest::run(arguments)) return 0;
    qInstallMessageHandler(nullptr);

    // Outlives the server, so no later start takes the name before it is given up.
    std::optional<vemra::FileLock> lock;
    std::unique_ptr<vemra::InstanceServer> server;
    QFileSystemWatcher runtimeWatch;
    if (singleInstance) {
        lock.emplace(runtime + QStringLiteral("/vemra-app.lock"));
        server = listenOrHandOver(*lock, runtime + QStringLiteral("/vemra-app"));
        if (!server) return 0;
        // A lock file removed or replaced would let a later start stand
        // beside this one: the lock is taken again on the file now there,
        // and a socket removed is made again, as later starts wait for the
        // holder of the lock to answer. When another start has the lock
        // already (this one stood still, say), that one answers at the name
        // now, and this one stops listening, so that exactly one answers.
        runtimeWatch.addPath(runtime);
        QObject::connect(&runtimeWatch, &QFileSystemWatcher::directoryChanged, [&] {
            if (!lock) return;
            if (lock->held() || lock->tryTake() == vemra::FileLock::Outcome::taken) {
                if (!server->reachable() && !server->listen(server->path()))
                    std::fprintf(stderr, "vemra-app: cannot listen at %s: %s\n", server->path().toLocal8Bit().constData(),
                                 server->error().toLocal8Bit().constData());
                return;
            }
            const QString why = lock->error().isEmpty() ? QStringLiteral("%1 is taken by another start").arg(lock->path())
                                                        : lock->error();
            std::fprintf(stderr, "vemra-app: %s; this instance no longer answers later starts\n",
                         why.toLocal8Bit().constData());
            server->close();
            lock.reset();
            runtimeWatch.removePath(runtime);
        });
    }

    // Without a tray nothing could bring a closed window back: quit instead.
    const bool tray = !dryRun && QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(!tray);

    vemra::AppModel::Options options;
    options.arguments = arguments;
    vemra::AppModel model(options);
    vemra::views::MainWindow window(model);
    window.show();
    if (server) {
        server->setHandler([&](QLocalSocket* socket) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.bringForward();
            // The answer tells the later start that this instance lives.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("shown\n");
            socket->disconnectFromServer();
        });
    }
    std::unique_ptr<vemra::views::TrayMenu> trayMenu;
    if (tray) trayMenu = std::make_unique<vemra::views::TrayMenu>(model, window);
    return app.exec();
}
