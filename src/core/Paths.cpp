/*
 * Finds the vault's root folder from PASSAGE_DIR, HOME or the user's home folder, and names each
 * fixed file under that root or under its store folder. Every name is joined on each call, so a
 * Paths holds only the root.
 */
#include "Paths.h"

namespace vemra {

namespace {

QString join(const QString& folder, const QString& name)
{
    // A trailing slash is not doubled: "/v/" and "/v" both join "store" to "/v/store".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// "~" and "~user" at the start, as a shell would expand them; an unknown user
// leaves the text as it is.
QString expandTilde(const QString& path, const Environment& environment)
{
    if (!path.startsWith(u'~')) return path;
    const qsizetype slash = path.indexOf(u'/');
    // For "~bob/x" the slash is at 4, giving user "bob" and rest "/x"; a bare "~" gives an empty
    // user and an empty rest.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        // A HOME that is set but empty leaves the path as written, through the check below.
        home = environment.contains(QStringLiteral("HOME")) ? environment.value(QStringLiteral("HOME")) : userHomeFolder();
    } else {
        home = homeFolderOf(user);
    }
    if (home.isEmpty()) return path;
    // Home "/" with rest "/x" gives "/x", not "//x".
    if (home.endsWith(u'/') && rest.startsWith(u'/')) home.chop(1);
    return home + rest;
}

}  // namespace

Paths::Paths(QString root) : root_(std::move(root)) {}

Paths Paths::fromEnvironment(const Environment& environment)
{
    const QString dir = environment.value(QStringLiteral("PASSAGE_DIR"));
    // An empty PASSAGE_DIR counts as unset.
    if (!dir.isEmpty()) return Paths(expandTilde(dir, environment));
    const auto home = environment.find(QStringLiteral("HOME"));
    // Whether HOME is set decides this branch, not whether it is empty.
    if (home != environment.end()) return Paths(join(*home, QStringLiteral(".passage")));
    return Paths(join(userHomeFolder(), QStringLiteral(".passage")));
}

QString Paths::store() const { return join(root_, QStringLiteral("store")); }
QString Paths::secretIdentity() const { return join(root_, QStringLiteral("identities")); }
QString Paths::metadataIdentity() const { return join(root_, QStringLiteral("identities.meta")); }
QString Paths::auditLog() const { return join(root_, QStringLiteral("audit.log")); }
QString Paths::policy() const { return join(root_, QStringLiteral("policy")); }
QString Paths::trash() const { return join(store(), QStringLiteral(".trash")); }
QString Paths::metadataIndex() const { return join(store(), QStringLiteral(".index.meta.age")); }
QString Paths::knownKeyFiles() const { return join(root_, QStringLiteral("backup-key-files")); }

}  // namespace vemra
