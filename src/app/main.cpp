// The desktop program: the main window, the tray icon and the settings window
// on the one application model.
#include "app/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"
#include "app/SelfTests.h"
#include "platform/NoCoreDumps.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSystemTrayIcon>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Why `folder` may not hold our socket, or nothing when it may: a folder
// another user owns, could enter or could swap would let them stand in for
// the running instance. A relative one is no base folder at all.
std::optional<QString> notPrivate(const QString& folder)
{
    if (!folder.startsWith(u'/')) return QStringLiteral("is not an absolute path");
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid()) return QStringLiteral("belongs to another user");
    if ((st.st_mode & 0777) != 0700)
        return QStringLiteral("is not private (mode %1, not 0700)").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

// $XDG_RUNTIME_DIR, else the folder Qt would pick; when that is not private,
// a folder of our own under the user's cache. Named in the environment, so Qt
// uses it without a notice.
QString runtimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        const passwd* user = ::getpwuid(::geteuid());
        folder = QDir::tempPath() + QStringLiteral("/runtime-") +
                 (user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    if (const std::optional<QString> problem = notPrivate(folder)) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (!QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
        const QString own = cache + QStringLiteral("/vemra-runtime");
        QDir().mkpath(cache);
        ::mkdir(QFile::encodeName(own).constData(), 0700);
        if (const std::optional<QString> also = notPrivate(own))
            fail(QStringLiteral("neither %1 (it %2) nor %3 (it %4) can hold the socket of the running instance")
                     .arg(folder, *problem, own, *also));
        std::fprintf(stderr, "vemra-app: %s %s; using %s instead\n", folder.toLocal8Bit().constData(),
                     problem->toLocal8Bit().constData(), own.toLocal8Bit().constData());
        folder = own;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return folder;
}

// Asks the instance listening at `name` to show its window, waiting as long
// as it takes; true once it says it did. False when nothing listens there, or
// the listener closed without answering: it is gone, or was never ours.
bool handedToRunningInstance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(-1)) return false;
    socket.write("show\n");
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) socket.waitForReadyRead(-1);
    return socket.canReadLine() && socket.readLine() == "shown\n";
}

// Listens for later starts at `folder`/vemra-app, or hands over to the
// instance that runs; nullptr when this process should end. An instance runs
// while it holds the lock beside the socket, taken before it listens and kept
// for its life: however slow it is to answer, a later start never takes its
// name, and a name left by one that died, or taken by any other process, is
// replaced.
std::unique_ptr<QLocalServer> listenOrHandOver(const QString& folder)
{
    const QString lockPath = folder + QStringLiteral("/vemra-app.lock");
    const QString name = folder + QStringLiteral("/vemra-app");
    // Never closed: the lock ends with the process, and no child inherits it.
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) fail(QStringLiteral("cannot open %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    QElapsedTimer waiting;
    waiting.start();
    bool told = false;
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            QLocalServer::removeServer(name);
            // No socket options: with them Qt renames its socket over an
            // existing one. The folder is private.
            auto server = std::make_unique<QLocalServer>();
            if (!server->listen(name))
                fail(QStringLiteral("cannot listen at %1: %2").arg(name, server->errorString()));
            return server;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            fail(QStringLiteral("cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
        if (handedToRunningInstance(name)) return nullptr;
        // It is about to listen, or has just ended and left the lock free;
        // one that stays unreachable is said once, while this start waits.
        if (!told && waiting.elapsed() > 5000) {
            told = true;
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
    const QString runtime = singleInstance ? runtimeFolder() : QString();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vemra"));
    QApplication::setOrganizationName(QStringLiteral("Vemra"));
    const QStringList arguments = QApplication::arguments();

    // Self-tests run before the model, so no vault is touched, and always end normally.
    if (selfTest && vemra::selftest::run(arguments)) return 0;
    qInstallMessageHandler(nullptr);

    std::unique_ptr<QLocalServer> server;
    if (singleInstance) {
        server = listenOrHandOver(runtime);
        if (!server) return 0;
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
        QObject::connect(server.get(), &QLocalServer::newConnection, &window, [&] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
                window.bringForward();
                // The answer tells the later start that this instance lives.
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                socket->write("shown\n");
                socket->disconnectFromServer();
            }
        });
    }
    std::unique_ptr<vemra::views::TrayMenu> trayMenu;
    if (tray) trayMenu = std::make_unique<vemra::views::TrayMenu>(model, window);
    return app.exec();
}
