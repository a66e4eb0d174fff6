#pragma once

#include <functional>

namespace vemra::Parallel {

// Runs work(i) for every i in [0, count) on up to `jobs` threads (the calling
// thread alone when jobs ≤ 1), handing out indexes in ascending order. Each
// time the run of finished indexes from 0 grows, `finished(k)` is called on the
// calling thread with every new length k, in order, so progress reads the same
// however the work was spread. After a failure no further index is started;
// once the started ones end, the exception of the lowest failing index is
// rethrown — the one a single thread would have met first.
void forEach(int count, int jobs, const std::function<void(int)>& work, const std::function<void(int)>& finished);

// The default number of threads for age runs: the processor count, at most 8.
int defaultJobs();

}  // namespace vemra::Parallel
