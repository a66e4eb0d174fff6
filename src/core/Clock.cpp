/*
 * now() calls the stored function on every read and converts the result to UTC, so a fixed clock
 * repeats one moment.
 */
#include "Clock.h"

namespace vemra {

Clock::Clock() : now_([] { return QDateTime::currentDateTimeUtc(); }) {}

Clock::Clock(Function now) : now_(std::move(now)) {}

QDateTime Clock::now() const { return now_().toUTC(); }

Clock Clock::fixed(const QDateTime& moment)
{
    return Clock([moment] { return moment; });
}

}  // namespace vemra
