/*
 * Shared helpers for the model's operation files. One runs an optional callback. One sets a field
 * and signals only when the value changes. One hands a job to the vault service's worker, or runs
 * a fallback when no service is open.
 */
#pragma once

// The model's private helpers that its operation files share.
#include "AppModel.h"

namespace vemra {

// Runs an optional completion.
inline void call(const std::function<void()>& f)
{
    if (f) f();
}

template <class T, class Signal>
void AppModel::assign(T& field, T value, Signal signal)
{
    // Equal values return early, so views get no change signal when nothing changes; the type
    // needs equality comparison.
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
}

template <class Job, class Done, class Failed>
void AppModel::onWorker(Job job, Done done, Failed failed, std::function<void()> orElse)
{
    if (!service_) {
        if (orElse) orElse();
        return;
    }
    service_->submit(
        this,
        [job = std::move(job), hook = options_.onWorkerCall](VaultService& service) mutable {
            if (hook) hook();
            return job(service);
        },
        std::move(done), std::move(failed));
}

}  // namespace vemra
