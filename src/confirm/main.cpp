// vemra-confirm <reason>: exit 0 only when the user presses Allow while the
// process that asked still waits for the answer.
#include "ConfirmDialog.h"
#include "RequesterWatch.h"
#include "platform/FileLock.h"
#include "platform/NoBusLaunch.h"
#include "platform/NoCoreDumps.h"
#include "platform/RuntimeFolder.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

void refuse(const QString& why)
{
    std::fprintf(stderr, "vemra-confirm: %s\n", why.toLocal8Bit().constData());
}

// One prompt on screen at a time: another one opened at the same place would
// take a click meant for it. Waits, showing nothing, until the prompt before
// this one is answered; false when this one is no longer wanted meanwhile, or
// the turn cannot be had.
bool waitForTurn(vemra::FileLock& turn, const vemra::RequesterWatch& watch)
{
    vemra::FileLock::Outcome outcome = turn.tryTake();
    if (outcome == vemra::FileLock::Outcome::busy) {
        QEventLoop waiting;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
            outcome = turn.tryTake();
            if (outcome != vemra::FileLock::Outcome::busy || !watch.alive()) waiting.quit();
        });
        QObject::connect(&watch, &vemra::RequesterWatch::gone, &waiting, &QEventLoop::quit);
        poll.start(100);
        waiting.exec();
    }
    if (outcome == vemra::FileLock::Outcome::failed) refuse(turn.error());
    return outcome == vemra::FileLock::Outcome::taken && watch.alive();
}

}  // namespace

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
    vemra::platform::startNoSessionBus();
    QApplication app(argc, argv);
    vemra::RequesterWatch watch(requester);
    if (!watch.alive()) return 1;
    const vemra::RuntimeFolder::Choice runtime = vemra::RuntimeFolder::ofAccount();
    if (!runtime.error.isEmpty()) {
        refuse(runtime.error);
        return 1;
    }
    // The turn is the account's, whatever runtime folder a requester's
    // environment names; held until this process ends, answered or not.
    vemra::FileLock turn(runtime.folder + QStringLiteral("/vemra-confirm.lock"));
    if (!waitForTurn(turn, watch)) return 1;
    vemra::ConfirmDialog dialog(QString::fromLocal8Bit(argv[1]));
    // Gone unanswered, as Cancel.
    QObject::connect(&watch, &vemra::RequesterWatch::gone, &dialog, &QDialog::reject);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    const bool allowed = dialog.exec() == QDialog::Accepted;
    return allowed && watch.alive() ? 0 : 1;
}
