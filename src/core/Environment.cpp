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
        if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return env;
}

namespace {

template <class Lookup>
QString homeFrom(Lookup lookup)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    if (lookup(&entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_dir) return {};
    return QString::fromUtf8(result->pw_dir);
}

}  // namespace

QString userHomeFolder()
{
    return homeFrom([](passwd* e, char* b, size_t n, passwd** r) { return getpwuid_r(getuid(), e, b, n, r); });
}

QString homeFolderOf(const QString& user)
{
    const QByteArray name = user.toUtf8();
    return homeFrom([&](passwd* e, char* b, size_t n, passwd** r) { return getpwnam_r(name.constData(), e, b, n, r); });
}

}  // namespace vemra
