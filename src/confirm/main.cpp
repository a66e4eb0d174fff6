// vemra-confirm <reason>: exit 0 only when the user presses Allow while the
// process that asked still waits for the answer.
#include "ConfirmDialog.h"
#include "RequesterWatch.h"
#include "platform/NoCoreDumps.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char** argv)
{
    const pid_t requester = ::getppid();
    vemra::platform::disableCoreDumps();
    if (argc != 2) {
        std::fputs("usage: vemra-confirm <reason>\n", stderr);
        return 2;
    }
    // Without a display Qt would abort; refuse plainly instead.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("vemra-confirm: no display for the confirmation prompt\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    vemra::RequesterWatch watch(requester);
    if (!watch.alive()) return 1;
    vemra::ConfirmDialog dialog(QString::fromLocal8Bit(argv[1]));
    // Gone unanswered, as Cancel.
    QObject::connect(&watch, &vemra::RequesterWatch::gone, &dialog, &QDialog::reject);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    const bool allowed = dialog.exec() == QDialog::Accepted;
    return allowed && watch.alive() ? 0 : 1;
}
