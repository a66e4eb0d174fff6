#pragma once

#include <QString>
#include <QStringList>

namespace vemra {

// What a scan covers.
struct ScanScope {
    enum class Kind { folder, home, entireDisk };
    Kind kind = Kind::home;
    QString folder;  // for `folder`

    // The folders the scan starts from.
    QStringList roots(const QString& home) const
    {
        switch (kind) {
        case Kind::folder: return {folder};
        case Kind::home: return {home};
        case Kind::entireDisk: break;
        }
        return {QStringLiteral("/")};
    }

    bool operator==(const ScanScope&) const = default;
};

}  // namespace vemra
