// The desktop program: the main window, the tray icon and the settings window
// on the one application model.
#include "app/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"
#include "app/SelfTests.h"
#include "platform/NoCoreDumps.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSystemTrayIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <pwd.h>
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

// $XDG_RUNTIME_DIR, else the folder Qt would pick, made private to this user
// and named in the environment, so Qt uses it without a notice. The socket of
// the running instance lies here: a folder another user could enter or swap
// would let them stand in for it.
QString runtimeFolder()
{
    const QString set = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!set.isEmpty()) return set;
    const passwd* user = ::getpwuid(::geteuid());
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") +
                           (user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        fail(QStringLiteral("cannot read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        fail(QStringLiteral("%1 is not a folder of this user").arg(folder));
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        fail(QStringLiteral("cannot make %1 private: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    qputenv("XDG_RUNTIME_DIR", path);
    return folder;
}

// Asks an instance already listening at `name` to show its window.
bool handedToRunningInstance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000)) return false;
    socket.write("show\n");
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

// Listens for later starts, or hands over to the instance that already does;
// nullopt when this process should end. A socket nobody answers on is left
// over from an instance that died: it is replaced.
std::optional<std::unique_ptr<QLocalServer>> listenOnce(const QString& name)
{
    // No socket options: with them Qt renames its socket over an existing one,
    // taking the name from the instance that holds it. The folder is private.
    auto server = std::make_unique<QLocalServer>();
    if (server->listen(name)) return server;
    if (handedToRunningInstance(name)) return std::nullopt;
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        std::fprintf(stderr, "vemra-app: cannot listen at %s: %s\n", name.toLocal8Bit().constData(),
                     server->errorString().toLocal8Bit().constData());
        return std::unique_ptr<QLocalServer>();
    }
    return server;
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
    const QString socketName =
        singleInstance ? QDir(runtimeFolder()).filePath(QStringLiteral("vemra-app")) : QString();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vemra"));
    QApplication::setOrganizationName(QStringLiteral("Vemra"));
    const QStringList arguments = QApplication::arguments();

    // Self-tests run before the model, so no vault is touched, and always end normally.
    if (selfTest && vemra::selftest::run(arguments)) return 0;
    qInstallMessageHandler(nullptr);

    std::unique_ptr<QLocalServer> server;
    if (singleInstance) {
        auto listening = listenOnce(socketName);
        if (!listening) return 0;
        server = std::move(*listening);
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
                socket->deleteLater();
                window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
                window.bringForward();
            }
        });
    }
    std::unique_ptr<vemra::views::TrayMenu> trayMenu;
    if (tray) trayMenu = std::make_unique<vemra::views::TrayMenu>(model, window);
    return app.exec();
}
