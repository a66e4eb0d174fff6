#include "Bundle.h"

#include <QByteArray>

#include <climits>
#include <cstdlib>

#include <unistd.h>

namespace vemra::Bundle {

QString executablePath()
{
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved)) return QString::fromUtf8(resolved);
    // The file it started from is gone: an upgrade renamed a new one over it,
    // or it was removed. The kernel still names the path, marked as deleted;
    // what is installed there now is the program.
    char link[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (length <= 0) return {};
    QByteArray path(link, length);
    const QByteArray deleted(" (deleted)");
    if (!path.endsWith(deleted)) return {};
    path.chop(deleted.size());
    if (!::realpath(path.constData(), resolved)) return {};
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
