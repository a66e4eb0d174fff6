/*
 * Maps each entry kind to its stored raw string, form label and sidebar symbol through one table,
 * and parses raw strings back by scanning that table.
 */
#include "EntryKind.h"

namespace vemra::entryKind {

namespace {

struct Row {
    EntryKind kind;
    const char* raw;
    const char* label;
    const char* symbol;
};

// row() indexes this table by the enum's integer value, so its order must follow the declaration
// order of EntryKind.
constexpr Row rows[] = {
    {EntryKind::server, "server", "Server", "server.rack"},
    {EntryKind::account, "account", "Account", "person.crop.circle"},
    {EntryKind::accessKey, "accessKey", "Access key", "key.horizontal"},
    {EntryKind::recovery, "recovery", "Recovery codes", "lifepreserver"},
    {EntryKind::note, "note", "Secure note", "note.text"},
    {EntryKind::file, "file", "File", "doc"},
};

const Row& row(EntryKind kind) { return rows[static_cast<int>(kind)]; }

}  // namespace

QString rawValue(EntryKind kind) { return QString::fromLatin1(row(kind).raw); }

std::optional<EntryKind> fromRawValue(const QString& raw)
{
    // A linear scan over the six rows; an unknown string gives nullopt.
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw)) return r.kind;
    return std::nullopt;
}

QString label(EntryKind kind) { return QString::fromLatin1(row(kind).label); }
QString symbol(EntryKind kind) { return QString::fromLatin1(row(kind).symbol); }
bool isMultiline(EntryKind kind) { return kind == EntryKind::recovery || kind == EntryKind::note; }

}  // namespace vemra::entryKind
