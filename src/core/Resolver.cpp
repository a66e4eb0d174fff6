/*
 * Finds the vault entry for a sudo password, an ssh key passphrase or a host password. Each lookup
 * first builds conventional entry names from its arguments and returns the first that is valid and
 * exists; failing that it searches the store's metadata and returns the first entry the search
 * yields that fits. Paths are compared after tilde expansion and cleaning, and a url's host is
 * parsed out before comparison.
 */
#include "Resolver.h"

#include "Environment.h"
#include "Metadata.h"
#include "VemraError.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vemra::Resolver {

namespace {

// The first conventional name that is valid and exists.
std::optional<EntryName> firstExisting(const QStringList& candidates, const Store& store)
{
    for (const QString& text : candidates) {
        // An EntryName that throws VemraError for this text skips the candidate instead of failing
        // the whole lookup.
        try {
            EntryName name(text);
            if (store.exists(name)) return name;
        } catch (const VemraError&) {
        }
    }
    return std::nullopt;
}

std::optional<EntryName> firstMatch(const Store& store, const Store::Predicate& predicate)
{
    const std::vector<EntryName> found = store.search(predicate);
    if (found.empty()) return std::nullopt;
    // With several matches, the first in the order Store::search returns wins.
    return found.front();
}

QString expandTilde(const QString& path)
{
    if (!path.startsWith(u'~')) return path;
    const qsizetype slash = path.indexOf(u'/');
    // The user name lies between the tilde and the first slash: "~/x" gives an empty name and so
    // the own home, "~user/x" gives user, and "~user" with no slash takes all the rest.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = user.isEmpty() ? userHomeFolder() : homeFolderOf(user);
    // An unknown user's empty home leaves the path as written.
    if (home.isEmpty()) return path;
    return home + (slash < 0 ? QString() : path.mid(slash));
}

// Absolute, with "." and ".." and doubled separators removed, links left as they are.
QString standardised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(expandTilde(path)).absoluteFilePath());
}

// The host a url names: "https://user@Host:8443/x" and "host/path" alike.
QString hostOf(const QString& url)
{
    QUrl parsed(url, QUrl::TolerantMode);
    // Text without a scheme, such as "host/path", has no url host, so it is reparsed as
    // "//host/path", a network path whose host is "host".
    if (parsed.host().isEmpty()) parsed = QUrl(QStringLiteral("//") + url, QUrl::TolerantMode);
    return parsed.host();
}

}  // namespace

std::optional<EntryName> sudoEntry(const SSHTarget& target, const Store& store)
{
    const QString alias = target.aliasName();
    // The alias is tried before the real hostname, so hosts/<alias>/sudo wins over
    // hosts/<hostname>/sudo.
    if (auto found = firstExisting({QStringLiteral("hosts/") + alias + QStringLiteral("/sudo"),
                                    QStringLiteral("hosts/") + target.hostname + QStringLiteral("/sudo")},
                                   store)) {
        return found;
    }
    return firstMatch(store, [&](const EntryName& name, const Metadata& metadata) {
        const auto host = metadata[Metadata::host];
        // The fallback needs a "sudo" leaf under hosts/ and a host field equal to either the
        // hostname or the alias.
        return name.leaf() == QStringLiteral("sudo") && name.value().startsWith(QStringLiteral("hosts/")) && host &&
               (*host == target.hostname || *host == alias);
    });
}

std::optional<EntryName> keyPassphraseEntry(const QString& keyPath, const Store& store)
{
    const QString file = standardised(keyPath);
    const QFileInfo info(file);
    const QString whole = info.fileName();
    const qsizetype dot = whole.lastIndexOf(u'.');
    // Only the last extension is dropped and a leading dot is kept: "/k/work.key" tries keys/work
    // then keys/work.key, while ".hidden" gives keys/.hidden for both.
    const QString withoutExtension = dot > 0 ? whole.left(dot) : whole;
    if (auto found = firstExisting({QStringLiteral("keys/") + withoutExtension + QStringLiteral("/passphrase"),
                                    QStringLiteral("keys/") + whole + QStringLiteral("/passphrase")},
                                   store)) {
        return found;
    }
    return firstMatch(store, [&](const EntryName&, const Metadata& metadata) {
        const auto keyfile = metadata[Metadata::keyfile];
        // Both sides are standardised, so "~/.ssh/k" in the metadata matches an absolute path
        // naming the same location.
        return keyfile && standardised(*keyfile) == file;
    });
}

std::optional<EntryName> passwordEntry(const std::optional<QString>& user, const QString& host, const Store& store)
{
    QStringList candidates {QStringLiteral("hosts/") + host + QStringLiteral("/password")};
    // The accounts/<host>/<user> name is tried only when a user is given, and after
    // hosts/<host>/password.
    if (user) candidates << QStringLiteral("accounts/") + host + u'/' + *user;
    if (auto found = firstExisting(candidates, store)) return found;
    return firstMatch(store, [&](const EntryName& name, const Metadata& metadata) {
        const auto entryHost = metadata[Metadata::host];
        const auto url = metadata[Metadata::url];
        // The url's own host, compared whole: an entry for github.com must
        // never answer for hub.com.
        const bool hostMatches =
            (entryHost && *entryHost == host) || (url && hostOf(*url).compare(host, Qt::CaseInsensitive) == 0);
        const auto username = metadata[Metadata::username];
        // Without a user any username fits; with one, the entry must record exactly that username.
        const bool userMatches = !user || (username && *username == *user);
        const bool nameFits = name.leaf() == QStringLiteral("password") || name.value().startsWith(QStringLiteral("accounts/"));
        return hostMatches && userMatches && nameFits;
    });
}

}  // namespace vemra::Resolver
