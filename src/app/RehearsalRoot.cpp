#include "RehearsalRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The lock of a root, taken without waiting; -1 when it is held elsewhere
// (or there is none).
int takeLock(const QString& root, bool create)
{
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(native(root + u'/' + RehearsalRoot::lockName).constData(), flags, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new root's name: the prefix and a UUID as QUuid writes it, without
// braces and in upper case.
QString newRootName()
{
    return RehearsalRoot::prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Whether `name` is one newRootName gives, or that name hidden, as a root
// is until it is locked.
bool rootName(QStringView name)
{
    if (name.startsWith(u'.')) name = name.sliced(1);
    if (!name.startsWith(RehearsalRoot::prefix)) return false;
    const QStringView uuid = name.sliced(RehearsalRoot::prefix.size());
    const QUuid id = QUuid::fromString(uuid);
    return !id.isNull() && id.toString(QUuid::WithoutBraces).toUpper() == uuid;
}

// The rehearsals alive in this process, the newest last.
std::mutex liveMutex;
std::vector<const RehearsalRoot*> live;

// The user's settings folder of QSettings (native format, user scope), as
// it was before any rehearsal.
const QString& usualSettingsFolder()
{
    static const QString folder =
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    return folder;
}

// The toolkit keeps state of its own (the file panels' last folder and
// history) in the user's settings folder. While a rehearsal lives that folder
// is its root. Called with liveMutex held.
void placeSettingsFolder()
{
    const QString& usual = usualSettingsFolder();  // learnt before the first move
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, live.empty() ? usual : live.back()->path());
}

}  // namespace

RehearsalRoot::RehearsalRoot(const QString& folder)
{
    const QString name = newRootName();
    path_ = folder + u'/' + name;
    const QString hidden = folder + QStringLiteral("/.") + name;
    {
        const std::lock_guard lock(liveMutex);
        live.push_back(this);
        placeSettingsFolder();
    }
    if (::mkdir(native(hidden).constData(), 0700) != 0) return;
    lock_ = takeLock(hidden, true);
    if (lock_ < 0 || ::rename(native(hidden).constData(), native(path_).constData()) != 0) {
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
        QDir(hidden).removeRecursively();
    }
}

RehearsalRoot::~RehearsalRoot()
{
    {
        const std::lock_guard lock(liveMutex);
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        placeSettingsFolder();
    }
    // Removed while still locked: no sweep takes it for a dead one half way.
    QDir(path_).removeRecursively();
    if (lock_ >= 0) ::close(lock_);
}

std::optional<QString> RehearsalRoot::userSettingsFolder()
{
    const std::lock_guard lock(liveMutex);
    if (live.empty()) return std::nullopt;
    return usualSettingsFolder();
}

std::optional<QString> RehearsalRoot::current()
{
    const std::lock_guard lock(liveMutex);
    if (live.empty()) return std::nullopt;
    return live.back()->path_;
}

QString RehearsalRoot::savePath(const QString& root, const QString& name)
{
    QString leaf = name.section(u'/', -1);
    leaf.remove(QChar(0));
    if (leaf.isEmpty() || leaf == QStringLiteral(".") || leaf == QStringLiteral("..")) leaf = QStringLiteral("saved");
    const qsizetype dot = leaf.lastIndexOf(u'.');
    const QString stem = dot > 0 ? leaf.left(dot) : leaf;
    const QString suffix = dot > 0 ? leaf.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString path = root + u'/' + (n == 1 ? leaf : stem + u' ' + QString::number(n) + suffix);
        struct stat st {};
        // Nothing there (or nothing to be found: then the write fails and says why).
        if (::lstat(native(path).constData(), &st) != 0) return path;
    }
}

QStringList RehearsalRoot::sweep(const QString& folder)
{
    QStringList removed;
    const QStringList names = QDir(folder).entryList({prefix + u'*', u'.' + prefix + u'*'},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!rootName(name)) continue;
        const QString root = folder + u'/' + name;
        struct stat st {};
        if (::lstat(native(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = takeLock(root, false);
        if (fd < 0) continue;
        if (QDir(root).removeRecursively()) removed << root;
        ::close(fd);
    }
    return removed;
}

}  // namespace vemra
