#pragma once

#include "core/EntryName.h"

#include <QDateTime>
#include <QString>

namespace vemra {

// One trashed entry in the trash list.
struct TrashRow {
    QString id;  // "<seconds since 1970>|<name>"
    EntryName name;
    QDateTime deletedAt;

    static TrashRow make(const EntryName& name, const QDateTime& deletedAt);
    // The shortest decimal text that reads back as the same double; whole
    // numbers keep one decimal zero ("1765000000.0").
    static QString secondsText(double seconds);

    bool operator==(const TrashRow&) const = default;
};

}  // namespace vemra
