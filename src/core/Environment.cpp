/*
 * Reads this process's environment into a map and looks up the home folder and login shell in the
 * password database, for the running user or a named one; a failed lookup gives an empty string.
 */
#include "Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace vemra {

Environment processEnvironment()
{
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const QString entry = QString::fromUtf8(*e);
        const qsizetype eq = entry.indexOf(u'=');
        // QMap::insert replaces, so a name listed twice keeps its last value; an entry with no '='
        // or an empty name is dropped.
        if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return env;
}

namespace {

template <class Lookup>
QString passwdField(Lookup lookup, char* passwd::*field = &passwd::pw_dir)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // A lookup error, no entry or a null field all give an empty string.
    if (lookup(&entry, buffer.data(), buffer.size(), &result) != 0 || !result || !(result->*field)) return {};
    return QString::fromUtf8(result->*field);
}

int ownEntry(passwd* e, char* b, size_t n, passwd** r) { return getpwuid_r(getuid(), e, b, n, r); }

}  // namespace

QString userHomeFolder() { return passwdField(ownEntry); }

QString homeFolderOf(const QString& user)
{
    const QByteArray name = user.toUtf8();
    return passwdField([&](passwd* e, char* b, size_t n, passwd** r) { return getpwnam_r(name.constData(), e, b, n, r); });
}

QString userLoginShell()
{
    const QString shell = passwdField(ownEntry, &passwd::pw_shell);
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

}  // namespace vemra
