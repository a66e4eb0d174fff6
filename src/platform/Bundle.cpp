#include "Bundle.h"

#include <climits>
#include <cstdlib>

namespace vemra::Bundle {

QString executablePath()
{
    char resolved[PATH_MAX];
    if (!::realpath("/proc/self/exe", resolved)) return {};
    return QString::fromUtf8(resolved);
}

QString executableFolder()
{
    const QString path = executablePath();
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace vemra::Bundle
