/*
 * Strips everything up to the last "@": "me@web" gives "web".
 */
#include "SSHTarget.h"

namespace vemra {

QString SSHTarget::aliasName() const
{
    const QStringList pieces = alias.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? alias : pieces.last();
}

}  // namespace vemra
