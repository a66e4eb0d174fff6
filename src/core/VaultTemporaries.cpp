/*
 * Decides whether a leftover temporary, given by its folder and name stem, came from the vault's
 * own writers. Both tests accept any "x.age". inStore also takes the recipients files and a change
 * record lying exactly one folder below the pending folder. inQuarantine also takes a top-level
 * seal record whose middle is a lower-case UUID.
 */
#include "VaultTemporaries.h"

#include "StoreOperation.h"

namespace vemra::VaultTemporaries {

namespace {

// "x.age", not ".age" alone, which no writer of ours names a file.
bool ageFile(const QString& stem)
{
    // size > 4 turns away the bare ".age", so "a.age" passes and ".age" does not.
    return stem.size() > 4 && stem.endsWith(QLatin1String(".age"));
}

bool lowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// A sealed file's id: a UUID in lower case.
bool sealID(QStringView id)
{
    if (id.size() != 36) return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != u'-' : !lowerHex(id[i])) return false;
    }
    return true;
}

}  // namespace

bool inStore(const QString& folder, const QString& stem)
{
    if (ageFile(stem) || stem == QLatin1String(".age-recipients") || stem == QLatin1String(".age-recipients.meta"))
        return true;
    // ".pending/<change>/operation.json"
    const QString pending = StoreOperation::folderName + u'/';
    return stem == StoreOperation::recordName && folder.startsWith(pending) &&
           folder.size() > pending.size() && !folder.mid(pending.size()).contains(u'/');
}

bool inQuarantine(const QString& folder, const QString& stem)
{
    if (ageFile(stem)) return true;
    // mid(1, size - 9) drops the leading dot and the eight characters of ".sealing", leaving the
    // 36 characters that sealID checks.
    return folder.isEmpty() && stem.startsWith(u'.') && stem.endsWith(QLatin1String(".sealing")) &&
           sealID(QStringView(stem).mid(1, stem.size() - 9));
}

}  // namespace vemra::VaultTemporaries
