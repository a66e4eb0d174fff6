/*
 * Builds the title, filter kind and optional detail line shown for an entry, from its name and its
 * metadata when present. make() classifies the name with entryFilterKind::of, then picks title and
 * detail for that kind from name components and metadata fields; subtitle() puts the kind's label
 * before a description or that detail.
 */
#include "EntryPresentation.h"

#include <initializer_list>

namespace vemra {

namespace {

// Absent parts are dropped, empty ones kept; an empty result is no detail.
std::optional<QString> joined(std::initializer_list<std::optional<QString>> parts, const QString& separator)
{
    QStringList present;
    for (const auto& part : parts)
        if (part) present << *part;
    // Username "root" with host absent gives "root"; both absent give none; an empty username with
    // host "web1" gives "@web1".
    const QString text = present.join(separator);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The last component of a path, as a file URL gives it: trailing slashes
// do not count ("a/b/" gives "b", "/" gives "/").
QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') --end;
    const QString trimmed = path.left(end);
    if (trimmed == u"/") return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

}  // namespace

EntryPresentation EntryPresentation::make(const EntryName& name, const std::optional<Metadata>& metadata)
{
    const EntryFilterKind kind = entryFilterKind::of(name);
    const QStringList c = name.components();
    auto field = [&](const QString& key) -> std::optional<QString> {
        if (!metadata) return std::nullopt;
        return (*metadata)[key];
    };
    // For "hosts/web1/sudo" the title is "web1"; a one-component name uses its leaf.
    const QString defaultTitle = c.size() >= 2 ? c.at(1) : name.leaf();
    const std::optional<QString> third = c.size() >= 3 ? std::optional<QString>(c.at(2)) : std::nullopt;

    switch (kind) {
    case EntryFilterKind::sudo:
    case EntryFilterKind::login:
        return {defaultTitle, kind, joined({field(Metadata::username), field(Metadata::host)}, QStringLiteral("@"))};
    case EntryFilterKind::keyPassphrase: {
        // A key file shows only its file name, so "~/.ssh/id_ed25519" gives "id_ed25519"; without
        // one the host is shown.
        if (const auto keyfile = field(Metadata::keyfile)) return {defaultTitle, kind, lastPathComponent(*keyfile)};
        return {defaultTitle, kind, field(Metadata::host)};
    }
    case EntryFilterKind::database: {
        const std::optional<QString> database = field(Metadata::database);
        // Without database metadata the leaf stands in, so "hosts/web1/db/main" with username
        // "app" shows "app@main".
        return {defaultTitle, kind,
                joined({field(Metadata::username), database ? database : std::optional<QString>(name.leaf())},
                       QStringLiteral("@"))};
    }
    case EntryFilterKind::account: {
        if (const auto user = field(Metadata::username)) return {defaultTitle, kind, user};
        return {defaultTitle, kind, third};
    }
    case EntryFilterKind::accessKey: {
        // With three or more components the third is the title and the second the provider, so
        // "access/aws/prod" shows "prod" with "aws" joined to the key ID.
        const std::optional<QString> provider = third ? std::optional<QString>(c.at(1)) : std::nullopt;
        return {third ? *third : defaultTitle, kind, joined({provider, field(Metadata::keyID)}, separator)};
    }
    case EntryFilterKind::recovery:
        return {defaultTitle, kind, std::nullopt};
    case EntryFilterKind::note:
        // Hyphens become spaces, so "wifi-at-home" reads "wifi at home".
        return {QString(name.leaf()).replace(u'-', u' '), kind, std::nullopt};
    case EntryFilterKind::file:
        return {field(Metadata::filename).value_or(name.leaf()), kind, std::nullopt};
    case EntryFilterKind::other:
        break;
    }
    // Other names show their leaf, with the folder as detail unless it is empty.
    const QString folder = name.folder();
    return {name.leaf(), kind, folder.isEmpty() ? std::nullopt : std::optional<QString>(folder)};
}

QString EntryPresentation::subtitle(const std::optional<QString>& description) const
{
    // An empty detail counts as none, so a row never ends in a bare separator.
    std::optional<QString> second;
    if (description && !description->isEmpty())
        second = description;
    else if (detail && !detail->isEmpty())
        second = detail;
    return joined({entryFilterKind::label(kind), second}, separator).value_or(QString());
}

}  // namespace vemra
