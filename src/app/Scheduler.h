#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace vemra {

// Time for the model's delays: the current moment and cancellable one-shot
// actions on the GUI thread. The real one uses the system clock and QTimer;
// tests hand in one they advance by hand.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    // A pending action. Only cancel() stops it: dropping the handle does not.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
    };

    virtual ~Scheduler() = default;

    virtual QDateTime now() const = 0;
    // Runs `action` on `context`'s thread after `seconds` (at once for 0 or
    // less, but never inside this call), unless cancelled first or `context`
    // is gone.
    virtual std::shared_ptr<Handle> after(double seconds, QObject* context, std::function<void()> action) = 0;

    // A clock reading now(); it keeps the scheduler alive.
    Clock clock() const;

    static std::shared_ptr<Scheduler> system();
};

}  // namespace vemra
