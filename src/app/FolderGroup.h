#pragma once

#include "EntryKind.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vemra {

// A sidebar group: top-level store folders shown under one title. `symbol`
// names an icon the views map to an image.
struct FolderGroup {
    QString title;
    QString symbol;
    QStringList folders;

    // The six known groups, in sidebar order.
    static const std::vector<FolderGroup>& known();
    // The symbol of the first known group listing `folder` (exact), else "folder".
    static QString symbolForFolder(const QString& folder);
    // The group made for a top-level folder no known group lists.
    static FolderGroup forFolder(const QString& folder);

    // The kind whose own group equals this one in every field.
    std::optional<EntryKind> kind() const;

    bool operator==(const FolderGroup&) const = default;
};

inline size_t qHash(const FolderGroup& group, size_t seed = 0)
{
    return qHashMulti(seed, group.title, group.symbol, group.folders.size(), group.folders);
}

}  // namespace vemra
