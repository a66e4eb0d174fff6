/*
 * Builds the sidebar's folder groups: a fixed table of known groups, a fallback group for any
 * other top-level folder, and lookups from a folder to its icon symbol and from a group to its
 * entry kind. The table is built once and shared by every lookup. kind() reads the table at each
 * kind's numeric value, so the table's order is what ties a group to its kind.
 */
#include "FolderGroup.h"

namespace vemra {

const std::vector<FolderGroup>& FolderGroup::known()
{
    // A function-local static: built on the first call and kept for the rest of the process.
    static const std::vector<FolderGroup> groups{
        {QStringLiteral("Servers"), QStringLiteral("server.rack"), {QStringLiteral("hosts"), QStringLiteral("keys")}},
        {QStringLiteral("Accounts"), QStringLiteral("person.crop.circle"), {QStringLiteral("accounts")}},
        {QStringLiteral("Access keys"), QStringLiteral("key.horizontal"), {QStringLiteral("access")}},
        {QStringLiteral("Recovery codes"), QStringLiteral("lifepreserver"), {QStringLiteral("recovery")}},
        {QStringLiteral("Notes"), QStringLiteral("note.text"), {QStringLiteral("notes")}},
        {QStringLiteral("Files"), QStringLiteral("doc"), {QStringLiteral("files")}},
    };
    return groups;
}

QString FolderGroup::symbolForFolder(const QString& folder)
{
    // Searches in sidebar order, so the first group listing the folder wins. Example: "keys" gives
    // "server.rack", while "Keys" matches nothing and gives "folder".
    for (const FolderGroup& group : known())
        for (const QString& f : group.folders)
            if (f == folder) return group.symbol;
    return QStringLiteral("folder");
}

namespace {

// Each word's first character upper case, the rest lower case; words are
// separated by spaces, tabs and line breaks.
QString capitalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate with a unit after it is taken together with that unit, so case changes
        // also apply to characters outside the basic plane.
        const bool surrogatePair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString c = text.mid(i, surrogatePair ? 2 : 1);
        if (surrogatePair) ++i;
        if (c.at(0).isSpace()) {
            out += c;
            atWordStart = true;
        } else {
            out += atWordStart ? c.toUpper() : c.toLower();
            atWordStart = false;
        }
    }
    return out;
}

}  // namespace

FolderGroup FolderGroup::forFolder(const QString& folder)
{
    // Example: "my stuff" gives the title "My Stuff", the generic "folder" symbol and just that
    // folder.
    return {capitalized(folder), QStringLiteral("folder"), {folder}};
}

std::optional<EntryKind> FolderGroup::kind() const
{
    // Every field is compared, so a group with a known title but other folders gives no kind.
    for (EntryKind k : entryKind::allCases)
        if (known()[static_cast<size_t>(k)] == *this) return k;
    return std::nullopt;
}

}  // namespace vemra
