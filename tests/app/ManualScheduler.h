/*
 * Gives tests a Scheduler whose clock stands still until advance moves it. after stores each
 * action as a Pending handle with its due time, a rising serial and a guarded context. advance
 * repeatedly takes the earliest uncancelled handle due by the target, with ties broken by serial
 * so that actions due at the same time run in the order they were scheduled. It moves now to that
 * due time and runs the action only while its context object still exists. Cancelled handles stay
 * in the list until an advance ends.
 */
#pragma once

#include "app/Scheduler.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <vector>

namespace vemra::test {

// A scheduler whose time moves only when a test says so; due actions run in
// time order as it moves.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(QDateTime start = QDateTime(QDate(2026, 12, 6), QTime(12, 47, 54), Qt::UTC)) : now_(start) {}

    QDateTime now() const override { return now_; }

    std::shared_ptr<Handle> after(double seconds, QObject* context, std::function<void()> action) override
    {
        auto handle = std::make_shared<Pending>();
        // Seconds are truncated to whole milliseconds, so 0.0019 gives 1 ms.
        handle->due = now_.addMSecs(qint64(seconds * 1000));
        handle->serial = ++serial_;
        handle->context = context;
        handle->action = std::move(action);
        pending_.push_back(handle);
        return handle;
    }

    // Moves time forward, running every action that falls due on the way.
    void advance(double seconds)
    {
        const QDateTime target = now_.addMSecs(qint64(seconds * 1000));
        for (;;) {
            // Posted events are delivered before each pick, so actions that queued work schedules
            // or cancels are seen in the same advance.
            QCoreApplication::processEvents();
            std::shared_ptr<Pending> next;
            for (const auto& p : pending_)
                if (!p->cancelled && p->due <= target &&
                    (!next || p->due < next->due || (p->due == next->due && p->serial < next->serial)))
                    next = p;
            if (!next) break;
            std::erase(pending_, next);
            // Now never moves back, so an action already overdue runs without rewinding the clock.
            if (next->due > now_) now_ = next->due;
            // A destroyed context leaves the QPointer null, and its action is dropped without
            // running.
            if (next->context) next->action();
        }
        // Time ends at the target even when nothing fell due.
        now_ = target;
        std::erase_if(pending_, [](const auto& p) { return p->cancelled; });
    }

    // Actions not yet run or cancelled.
    size_t pendingCount() const
    {
        size_t n = 0;
        for (const auto& p : pending_) n += !p->cancelled;
        return n;
    }

private:
    struct Pending final : Handle {
        QDateTime due;
        quint64 serial = 0;
        QPointer<QObject> context;
        std::function<void()> action;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    QDateTime now_;
    quint64 serial_ = 0;
    std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace vemra::test
