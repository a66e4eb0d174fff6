#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace vemra {

// Runs `job` on the thread pool (work that may wait for a prompt or a child
// process, but must not hold up the vault's worker), then `done(result)` or
// `failed(error)` on the GUI thread while `context` lives.
template <class Job, class Done, class Failed>
void runDetached(QObject* context, Job job, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Job&>;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, job = std::move(job), done = std::move(done),
                                          failed = std::move(failed)]() mutable {
        auto deliver = [guard](auto f) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [guard, f = std::move(f)]() mutable {
                    if (guard) f();
                },
                Qt::QueuedConnection);
        };
        try {
            if constexpr (std::is_void_v<Result>) {
                job();
                deliver([done]() mutable { done(); });
            } else {
                auto result = std::make_shared<Result>(job());
                deliver([done, result]() mutable { done(std::move(*result)); });
            }
        } catch (...) {
            deliver([failed, error = std::current_exception()]() mutable { failed(error); });
        }
    });
}

}  // namespace vemra
