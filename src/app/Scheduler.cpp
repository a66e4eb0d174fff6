/*
 * Implements the production scheduler on single-shot precise QTimers parented to the caller's
 * context, and a clock bound to the scheduler's now().
 */
#include "Scheduler.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace vemra {

Clock Scheduler::clock() const
{
    // Calls shared_from_this, so the scheduler must already be owned by a shared_ptr, as system()
    // ensures.
    return Clock([self = shared_from_this()] { return self->now(); });
}

namespace {

class TimerHandle final : public Scheduler::Handle {
public:
    TimerHandle(double seconds, QObject* context, std::function<void()> action) : timer_(new QTimer(context))
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The timer is the connection's context, so deleting the timer also ends the connection.
        // The timer schedules its own deletion before running the action.
        QObject::connect(timer_, &QTimer::timeout, timer_, [timer = timer_, action = std::move(action)] {
            timer->deleteLater();
            action();
        });
        // Rounded up to whole milliseconds and clamped to int. Example: 0.0004 s gives 1 ms, and a
        // negative delay gives 0.
        const double ms = std::ceil(std::max(seconds, 0.0) * 1000.0);
        timer_->start(ms > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms));
    }
    void cancel() override
    {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
        // The QPointer also goes null on its own when the context deletes the timer.
        timer_.clear();
    }

private:
    QPointer<QTimer> timer_;
};

class SystemScheduler final : public Scheduler {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::shared_ptr<Handle> after(double seconds, QObject* context, std::function<void()> action) override
    {
        return std::make_shared<TimerHandle>(seconds, context, std::move(action));
    }
};

}  // namespace

std::shared_ptr<Scheduler> Scheduler::system() { return std::make_shared<SystemScheduler>(); }

}  // namespace vemra
