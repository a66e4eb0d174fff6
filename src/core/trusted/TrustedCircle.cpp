/*
 * Turns a circle's threshold and head count into a short phrase, checking the one-person case
 * first so a lone holder is named.
 */
#include "TrustedCircle.h"

namespace vemra {

QString TrustedCircle::summary() const
{
    const int n = int(people.size());
    if (n == 1) return people.front().name + QStringLiteral(" alone");
    if (threshold == 1) return QStringLiteral("any one of %1 people").arg(n);
    if (threshold == n) return QStringLiteral("all %1 people together").arg(n);
    return QStringLiteral("any %1 of %2 people").arg(threshold).arg(n);
}

}  // namespace vemra
