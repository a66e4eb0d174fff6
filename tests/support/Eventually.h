#pragma once

#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace vemra::test {

// Polls for what another process brings about; the limit is generous and not
// what is tested.
inline bool eventually(const std::function<bool()>& condition, int limitMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

}  // namespace vemra::test
