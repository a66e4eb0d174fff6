// The desktop program: the main window, the tray icon and the settings window
// on the one application model.
#include "app/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"
#include "app/SelfTests.h"
#include "platform/NoCoreDumps.h"

#include <QApplication>
#include <QSystemTrayIcon>


int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    // The self-tests are run from a terminal, also one without a display.
    bool selfTest = false;
    for (int i = 1; i < argc; ++i)
        selfTest = selfTest || qstrcmp(argv[i], "--keychain-probe") == 0 ||
                   (qstrcmp(argv[i], "--sample-page") == 0 && i + 1 < argc);
    if (selfTest && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // They also say nothing on standard error, Qt's own notices included.
    if (selfTest) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vemra"));
    QApplication::setOrganizationName(QStringLiteral("Vemra"));
    const QStringList arguments = QApplication::arguments();

    // Self-tests run before the model, so no vault is touched, and always end normally.
    if (selfTest && vemra::selftest::run(arguments)) return 0;
    qInstallMessageHandler(nullptr);

    // Without a tray nothing could bring a closed window back: quit instead.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    vemra::AppModel::Options options;
    options.arguments = arguments;
    vemra::AppModel model(options);
    vemra::views::MainWindow window(model);
    window.applyTheme(QApplication::palette().color(QPalette::Window).lightness() < 128);
    window.show();
    std::unique_ptr<vemra::views::TrayMenu> tray;
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray = std::make_unique<vemra::views::TrayMenu>(model, window);
    return app.exec();
}
