#include "core/VemraError.h"
#include "core/Parallel.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace vemra;
using test::TempDir;

TEST(Parallel, ProgressAndTheReportedFailureDoNotDependOnTheThreadCount)
{
    for (int jobs : {1, 2, 8}) {
        SCOPED_TRACE(jobs);
        std::vector<int> finished;
        std::atomic<int> ran{0};
        const std::thread::id caller = std::this_thread::get_id();
        Parallel::forEach(
            50, jobs, [&](int) { ++ran; },
            [&](int k) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                finished.push_back(k);
            });
        std::vector<int> expected(50);
        for (int i = 0; i < 50; ++i) expected[size_t(i)] = i + 1;
        EXPECT_EQ(finished, expected);
        EXPECT_EQ(ran, 50);

        // Two failures: the lower index is the one reported, and progress stops
        // before it, as with one thread.
        finished.clear();
        try {
            Parallel::forEach(
                50, jobs,
                [&](int i) {
                    if (i == 30 || i == 20) throw std::runtime_error(std::to_string(i));
                },
                [&](int k) { finished.push_back(k); });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "20");
        }
        EXPECT_EQ(finished.size(), 20u);
        EXPECT_EQ(finished.back(), 20);
    }
}
