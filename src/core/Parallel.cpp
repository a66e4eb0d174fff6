/*
 * Runs indexed work on a pool of threads while the calling thread reports progress in index order.
 * Workers take the next index under one mutex, run it unlocked, then mark it done (or keep its
 * exception) and notify. The caller waits on the same condition variable, grows the run of
 * finished indexes from 0 and calls `finished` outside the lock. A failure in work or in
 * `finished` sets `failed`, so no new index starts; once all threads join, the lowest work
 * exception is rethrown, else the callback's.
 */
#include "Parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vemra::Parallel {

int defaultJobs()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when unknown; the clamp turns that into 1, and 16
    // processors into 8.
    return int(std::clamp(n, 1u, 8u));
}

void forEach(int count, int jobs, const std::function<void(int)>& work, const std::function<void(int)>& finished)
{
    if (count <= 0) return;
    // On this path an exception from work leaves at once, so no later index runs, as on the
    // threaded path.
    if (jobs <= 1 || count == 1) {
        for (int i = 0; i < count; ++i) {
            work(i);
            if (finished) finished(i + 1);
        }
        return;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(static_cast<size_t>(count), 0);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    // `next` is the next index to hand out and `running` counts the work calls under way; both are
    // guarded by `mutex`.
    int next = 0, running = 0;
    bool failed = false;

    auto worker = [&] {
        std::unique_lock lock(mutex);
        while (!failed && next < count) {
            const int i = next++;
            ++running;
            // The lock is dropped so work calls run side by side.
            lock.unlock();
            std::exception_ptr error;
            try {
                work(i);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            --running;
            done[size_t(i)] = 1;
            if (error) {
                errors[size_t(i)] = error;
                failed = true;
            }
            changed.notify_all();
        }
    };

    // No idle threads: count 3 with jobs 8 starts 3.
    const int threads = std::min(jobs, count);
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

    std::exception_ptr callbackError;
    {
        std::unique_lock lock(mutex);
        int prefix = 0;
        for (;;) {
            changed.wait(lock, [&] {
                return (!callbackError && prefix < count && done[size_t(prefix)] && !errors[size_t(prefix)]) ||
                       ((failed || next >= count) && running == 0);
            });
            bool grew = false;
            // The run stops at a failed index, so progress never passes it; done {1,1,0,1} gives a
            // prefix of 2.
            while (!callbackError && prefix < count && done[size_t(prefix)] && !errors[size_t(prefix)]) {
                ++prefix;
                grew = true;
                if (finished) {
                    // Unlocked so workers keep finishing while the callback runs.
                    lock.unlock();
                    try {
                        finished(prefix);
                    } catch (...) {
                        callbackError = std::current_exception();
                    }
                    lock.lock();
                    if (callbackError) failed = true;
                }
            }
            // Ends only after a pass that added nothing, with no work running and none left to
            // start.
            if (!grew && (failed || next >= count) && running == 0) break;
        }
    }
    for (auto& thread : pool) thread.join();
    // Scanned in index order, so the lowest failing index wins; a callback exception only surfaces
    // when no work failed.
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
    if (callbackError) std::rethrow_exception(callbackError);
}

}  // namespace vemra::Parallel
