// vemra-confirm <reason>: exit 0 only when the user presses Allow.
#include "ConfirmDialog.h"
#include "platform/NoCoreDumps.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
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
    vemra::ConfirmDialog dialog(QString::fromLocal8Bit(argv[1]));
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
