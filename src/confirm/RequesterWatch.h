#pragma once

#include <QObject>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace vemra {

// The process that asked for the confirmation: once it has ended, nobody
// waits for the answer, so the question must not stay on screen.
class RequesterWatch : public QObject {
    Q_OBJECT
public:
    // Watches `requester`, this process's parent as read at the start; one
    // that is no longer the parent has already ended.
    explicit RequesterWatch(pid_t requester, QObject* parent = nullptr);
    ~RequesterWatch() override;

    bool alive() const;

Q_SIGNALS:
    void gone();

private:
    void check();

    pid_t requester_;
    int pidfd_ = -1;
    bool gone_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};

}  // namespace vemra
