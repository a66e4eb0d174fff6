#pragma once

#include <QDateTime>

#include <functional>

namespace vemra {

// Where stamps get "now". Defaults to the system clock; tests hand in their own
// function to back-date or advance time instead of sleeping.
class Clock {
public:
    using Function = std::function<QDateTime()>;

    Clock();
    explicit Clock(Function now);

    // Always in UTC.
    QDateTime now() const;

    // A clock that always reads `moment`.
    static Clock fixed(const QDateTime& moment);

private:
    Function now_;
};

}  // namespace vemra
