#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

// Paired timing: Vemra (A) and its baseline (B) run alternately, A B A B ...,
// so drift of the machine's load reaches both alike; the figure is the
// median of the per-pair ratios A/B.
namespace vemra::bench {

struct PairedResult {
    std::vector<double> a, b, ratios;  // seconds, seconds, A/B

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    void print(const QString& label) const
    {
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-44s A %8.4f s  B %8.4f s  A/B %.2f [%.2f-%.2f] n=%zu\n", qPrintable(label), median(a), median(b),
                    median(ratios), ratios.empty() ? 0 : *lo, ratios.empty() ? 0 : *hi, ratios.size());
        std::fflush(stdout);
    }
};

// `prepare` runs untimed before each pair, `finish` after it.
inline PairedResult paired(int pairs, const std::function<void()>& prepare, const std::function<void()>& runA,
                           const std::function<void()>& runB, const std::function<void()>& finish = {})
{
    const auto timed = [](const std::function<void()>& run) {
        const auto started = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    PairedResult result;
    for (int i = 0; i < pairs; ++i) {
        if (prepare) prepare();
        const double a = timed(runA);
        const double b = timed(runB);
        if (finish) finish();
        result.a.push_back(a);
        result.b.push_back(b);
        result.ratios.push_back(a / b);
    }
    return result;
}

}  // namespace vemra::bench
