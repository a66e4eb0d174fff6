#pragma once

#include <QString>

namespace vemra {

// `path` with the home folder written "~", only where the home is a whole
// leading folder: with home /home/al, "/home/alice/x" stays whole.
inline QString abbreviatedHome(const QString& path, const QString& home)
{
    QString h = home;
    while (h.size() > 1 && h.endsWith(u'/')) h.chop(1);
    if (h.isEmpty() || h == QStringLiteral("/")) return path;
    if (path == h) return QStringLiteral("~");
    if (path.startsWith(h + u'/')) return u'~' + path.mid(h.size());
    return path;
}

}  // namespace vemra
