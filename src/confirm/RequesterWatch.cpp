#include "RequesterWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vemra {

RequesterWatch::RequesterWatch(pid_t requester, QObject* parent) : QObject(parent), requester_(requester)
{
    pidfd_ = int(::syscall(SYS_pidfd_open, requester_, 0));
    // Opened after the parent had already gone, the descriptor could name
    // another process with a reused number; the parent check rules that out.
    if (::getppid() != requester_) {
        gone_ = true;
        return;
    }
    if (pidfd_ >= 0) {
        notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &RequesterWatch::check);
    } else {
        // Kernels without pidfd: the parent changes when it ends.
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &RequesterWatch::check);
        poll_->start(100);
    }
}

RequesterWatch::~RequesterWatch()
{
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool RequesterWatch::alive() const
{
    if (gone_ || ::getppid() != requester_) return false;
    if (pidfd_ < 0) return true;
    pollfd p {pidfd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

void RequesterWatch::check()
{
    if (gone_ || alive()) return;
    gone_ = true;
    if (notifier_) notifier_->setEnabled(false);
    if (poll_) poll_->stop();
    Q_EMIT gone();
}

}  // namespace vemra
