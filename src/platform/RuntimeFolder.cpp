/*
 * Picks the folder for a user's sockets and locks from a list of candidates. It takes the first
 * that is an absolute path to a real folder owned by the effective user with mode exactly 0700,
 * and creates candidates marked ours with mode 0700 first when missing. The result carries the
 * folder and a notice naming those passed over and why, or an error listing every reason when none
 * qualifies.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::RuntimeFolder {

namespace {

// Why `folder` may not be used, or nothing when it may. A relative one is no
// base folder at all.
std::optional<QString> notPrivate(const QString& folder)
{
    if (!folder.startsWith(u'/')) return QStringLiteral("is not an absolute path");
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid()) return QStringLiteral("belongs to another user");
    // Any group or other bit fails: a folder at 0755 reads "is not private (mode 0755, not 0700)".
    if ((st.st_mode & 0777) != 0700)
        return QStringLiteral("is not private (mode %1, not 0700)").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

struct Candidate {
    QString folder;
    bool ours;  // made here, private, when missing
};

Choice firstPrivate(const std::vector<Candidate>& candidates)
{
    QStringList passed;
    for (const Candidate& candidate : candidates) {
        if (candidate.ours) {
            // Neither make call's failure is checked, and an existing folder keeps its mode;
            // notPrivate judges whatever is there afterwards.
            QDir().mkpath(QFileInfo(candidate.folder).path());
            ::mkdir(QFile::encodeName(candidate.folder).constData(), 0700);
        }
        const std::optional<QString> problem = notPrivate(candidate.folder);
        if (!problem) {
            if (passed.isEmpty()) return {candidate.folder, {}, {}};
            // A notice only when an earlier candidate was passed over, e.g. "/run/user/1000
            // belongs to another user; using /tmp/vemra-runtime-1000 instead".
            return {candidate.folder, QStringLiteral("%1; using %2 instead").arg(passed.join(u"; "), candidate.folder), {}};
        }
        passed << candidate.folder + u' ' + *problem;
    }
    return {{}, {}, QStringLiteral("no folder can hold this user's sockets and locks: %1").arg(passed.join(u"; "))};
}

}  // namespace

Choice choose()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    bool ours = false;
    if (folder.isEmpty()) {
        const passwd* user = ::getpwuid(::geteuid());
        // Without XDG_RUNTIME_DIR the temp folder gets a per-user name, using the user number when
        // the account has no entry.
        folder = QDir::tempPath() + QStringLiteral("/runtime-") +
                 (user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
        ours = true;
    }
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored in favour of ~/.cache.
    if (!QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return firstPrivate({{folder, ours}, {cache + QStringLiteral("/vemra-runtime"), true}});
}

Choice ofAccount()
{
    const uid_t uid = ::geteuid();
    const QString number = QString::number(uid);
    // /run/user/<uid> is not created here, only used when present and private.
    std::vector<Candidate> candidates {{QStringLiteral("/run/user/") + number, false}};
    // The home the account names, not $HOME.
    if (const passwd* account = ::getpwuid(uid); account && account->pw_dir && account->pw_dir[0] == '/')
        candidates.push_back({QFile::decodeName(account->pw_dir) + QStringLiteral("/.cache/vemra-runtime"), true});
    candidates.push_back({QStringLiteral("/tmp/vemra-runtime-") + number, true});
    return firstPrivate(candidates);
}

}  // namespace vemra::RuntimeFolder
