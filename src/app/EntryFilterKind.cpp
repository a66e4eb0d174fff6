/*
 * Sorts entry names into the filter kinds by their path, and maps each kind to a stored raw string
 * and a display label through one table. of() reads only the first, second and last components,
 * using string views; rawValue and label index the table by the enum's integer value, while
 * fromRawValue scans it for an exact match.
 */
#include "EntryFilterKind.h"

namespace vemra::entryFilterKind {

namespace {

struct Row {
    EntryFilterKind kind;
    const char* raw;
    const char* label;
};

// Row order must match the declaration order of EntryFilterKind, because rawValue and label index
// this array by the enum's integer value; reordering would give wrong strings and change qHash
// values.
constexpr Row rows[] = {
    {EntryFilterKind::sudo, "sudo", "Sudo password"},
    {EntryFilterKind::login, "login", "Login password"},
    {EntryFilterKind::keyPassphrase, "keyPassphrase", "SSH key passphrase"},
    {EntryFilterKind::database, "database", "Database password"},
    {EntryFilterKind::account, "account", "Account"},
    {EntryFilterKind::accessKey, "accessKey", "Access key"},
    {EntryFilterKind::recovery, "recovery", "Recovery codes"},
    {EntryFilterKind::note, "note", "Note"},
    {EntryFilterKind::file, "file", "File"},
    {EntryFilterKind::other, "other", "Other"},
};

}  // namespace

EntryFilterKind of(const EntryName& name)
{
    // Views into the name, no list: the sidebar counts every entry.
    const QStringView value(name.value());
    const qsizetype slash = value.indexOf(u'/');
    const QStringView first = slash < 0 ? value : value.left(slash);
    if (first == u"hosts") {
        // The last component is tested first, so "hosts/web1/db/password" counts as login, not
        // database; a bare "hosts" has no slash, so last is the whole name and it falls to other.
        const QStringView last = value.mid(value.lastIndexOf(u'/') + 1);
        if (last == u"sudo") return EntryFilterKind::sudo;
        if (last == u"password") return EntryFilterKind::login;
        // hosts/<host>/db/...
        if (slash >= 0) {
            const qsizetype second = value.indexOf(u'/', slash + 1);
            if (second >= 0) {
                const qsizetype third = value.indexOf(u'/', second + 1);
                // For "hosts/web1/db/main" slash is 5, second 10 and third 13, so mid(11, 2) is
                // "db"; with no third slash the rest of the name is compared.
                if (value.mid(second + 1, third < 0 ? -1 : third - second - 1) == u"db") return EntryFilterKind::database;
            }
        }
        return EntryFilterKind::other;
    }
    if (first == u"keys") return EntryFilterKind::keyPassphrase;
    if (first == u"accounts") return EntryFilterKind::account;
    if (first == u"access") return EntryFilterKind::accessKey;
    if (first == u"recovery") return EntryFilterKind::recovery;
    if (first == u"notes") return EntryFilterKind::note;
    if (first == u"files") return EntryFilterKind::file;
    return EntryFilterKind::other;
}

QString rawValue(EntryFilterKind kind) { return QString::fromLatin1(rows[static_cast<int>(kind)].raw); }

std::optional<EntryFilterKind> fromRawValue(const QString& raw)
{
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw)) return r.kind;
    return std::nullopt;
}

QString label(EntryFilterKind kind) { return QString::fromLatin1(rows[static_cast<int>(kind)].label); }

}  // namespace vemra::entryFilterKind
