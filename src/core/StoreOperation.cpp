#include "StoreOperation.h"

#include "FileIO.h"
#include "Store.h"
#include "StoreFolder.h"
#include "VemraError.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

QByteArray native(const QString& path) { return path.toUtf8(); }

[[noreturn]] void failSystem(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

int openFolder(const QString& path) { return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

bool lock(int fd, bool wait)
{
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

bool lexists(const FileIO::At& file)
{
    struct stat st {};
    return ::fstatat(file.folder, file.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool sameFile(const FileIO::At& a, const FileIO::At& b)
{
    struct stat sa {}, sb {};
    return ::fstatat(a.folder, a.name.constData(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(b.folder, b.name.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The entry a file of a step belongs to, for a refusal: its path without
// the trash stamp folder and the suffix.
QString entryOf(const QString& path)
{
    static const QRegularExpression trashed(QStringLiteral("\\A\\.trash/[^/]*/"));
    QString entry = path;
    entry.remove(trashed);
    for (const QString& suffix : {StoreFolder::metadataSuffix, StoreFolder::secretSuffix})
        if (entry.endsWith(suffix)) return entry.chopped(suffix.size());
    return entry;
}

// A path from a record stays inside its folder.
bool safeRelative(const QString& path)
{
    return !path.isEmpty() && !path.startsWith(u'/') && QDir::cleanPath(path) == path && path != QStringLiteral("..") &&
           !path.startsWith(QStringLiteral("../"));
}

// What a step may name: entry names and their folders below the store or in
// a trash stamp folder (which `stampFolder` allows by itself), so never a
// hidden file such as a recipients file or the index.
bool entryPath(const QString& path, bool stampFolder = false)
{
    if (!safeRelative(path)) return false;
    QString rest = path;
    if (path.startsWith(QLatin1String(".trash/"))) {
        if (!Store::parseTrashStamp(path.section(u'/', 1, 1))) return false;
        rest = path.section(u'/', 2);
        if (rest.isEmpty()) return stampFolder;
    }
    return EntryName::stored(rest).has_value();
}

// An entry's file, secret (".age") or metadata (".meta.age").
bool entryFile(const QString& path)
{
    for (const QString& suffix : {StoreFolder::metadataSuffix, StoreFolder::secretSuffix})
        if (path.endsWith(suffix) && entryPath(path.chopped(suffix.size()))) return true;
    return false;
}

// A file staged in the change's own folder.
bool stagedFile(const QString& name)
{
    return !name.contains(u'/') && !name.startsWith(u'.') && name.endsWith(StoreFolder::secretSuffix);
}

QStringList namesIn(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) return names;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..") names << QString::fromUtf8(name);
    }
    ::closedir(dir);
    return names;
}

// A conflict: something not ours is where a step would put a file.
struct Conflict : std::system_error {
    explicit Conflict(const QString& path)
        : std::system_error(EEXIST, std::generic_category(), "cannot write " + path.toStdString())
    {
    }
};

using Step = StoreOperation::Step;

// Refuses a step whose files are there but are no regular files, or lie
// below a link: so no record moves a link into the store or deletes one.
void checkStep(const StoreFolder& store, int staged, const Step& step)
{
    if (step.action == QLatin1String("prune")) return;  // removing empty folders follows no link
    if (step.action == QLatin1String("move")) {
        store.file(step.from, entryOf(step.from)).present();
    } else if (step.action != QLatin1String("delete")) {
        struct stat st {};
        if (::fstatat(staged, step.from.toUtf8().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            throw VemraError::refused(QStringLiteral("entry %1 is not a regular entry").arg(entryOf(step.to)));
    }
    store.file(step.to, entryOf(step.to)).present();
}

// Runs the steps of a committed change, its staged files in the folder
// `staged`. Each is done once whatever happened before: a file that already
// left its staged or old place was moved by an earlier run, since nothing else
// moves files of a pending change. `changed` counts the steps that changed
// something. Every file is reached by the store's walk, so no link leads a
// step outside the store.
void apply(const StoreFolder& store, int staged, const std::vector<Step>& steps, int& changed)
{
    for (const Step& step : steps) {
        if (step.action == QLatin1String("prune")) {
            store.removeEmptyFolders(step.to);
            continue;
        }
        checkStep(store, staged, step);
        if (step.action == QLatin1String("delete")) {
            const StoreFolder::File file = store.file(step.to, entryOf(step.to));
            if (!file.reached()) continue;
            const FileIO::At at = file.at();
            if (::unlinkat(at.folder, at.name.constData(), 0) == 0)
                ++changed;
            else if (errno != ENOENT)
                failSystem(errno, "cannot delete", at.path);
            file.syncFolder();
            continue;
        }
        std::optional<StoreFolder::File> source;
        FileIO::At from{staged, step.from.toUtf8(), step.from};
        if (step.action == QLatin1String("move")) {
            source.emplace(store.file(step.from, entryOf(step.from)));
            if (!source->reached()) continue;  // done before
            from = source->at();
        }
        if (!lexists(from)) continue;  // done before
        const StoreFolder::File target = store.file(step.to, entryOf(step.to), /*makeFolders*/ true);
        const FileIO::At to = target.at();
        if (step.action == QLatin1String("place")) {
            if (::renameat(from.folder, from.name.constData(), to.folder, to.name.constData()) != 0)
                failSystem(errno, "cannot replace", to.path);
        } else {
            try {
                FileIO::renameNoReplace(from, to);
            } catch (const std::system_error& e) {
                if (e.code().value() != EEXIST) throw;
                // A link made by a rename without RENAME_NOREPLACE that was killed half way.
                if (!sameFile(from, to)) throw Conflict(to.path);
                ::unlinkat(from.folder, from.name.constData(), 0);
            }
        }
        ++changed;
        target.syncFolder();
    }
}

QByteArray encode(const StoreOperation::Done& what, const std::vector<Step>& steps)
{
    QJsonArray list;
    for (const Step& s : steps) list.append(QJsonArray{s.action, s.from, s.to});
    QJsonObject o{{QStringLiteral("operation"), what.kind},
                  {QStringLiteral("names"), QJsonArray::fromStringList(what.names)},
                  {QStringLiteral("result"), what.result},
                  {QStringLiteral("steps"), list}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool decode(const QByteArray& json, StoreOperation::Done& what, std::vector<Step>& steps)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    if (!o.value(QStringLiteral("operation")).isString() || !o.value(QStringLiteral("steps")).isArray()) return false;
    what.kind = o.value(QStringLiteral("operation")).toString();
    for (const QJsonValue& n : o.value(QStringLiteral("names")).toArray()) what.names << n.toString();
    what.result = o.value(QStringLiteral("result")).toString();
    // A trash stamp folder, handed back to the call that is repeated.
    if (!what.result.isEmpty() &&
        !(what.result.startsWith(QLatin1String(".trash/")) && what.result.count(u'/') == 1 && entryPath(what.result, true)))
        return false;
    static const QStringList actions{"place", "create", "move", "delete", "prune"};
    for (const QJsonValue& v : o.value(QStringLiteral("steps")).toArray()) {
        const QJsonArray a = v.toArray();
        Step s{a.at(0).toString(), a.at(1).toString(), a.at(2).toString()};
        if (!actions.contains(s.action)) return false;
        const bool prune = s.action == QLatin1String("prune");
        const bool staged = s.action == QLatin1String("place") || s.action == QLatin1String("create");
        if (prune ? !entryPath(s.to, true) : !entryFile(s.to)) return false;
        if ((staged && !stagedFile(s.from)) || (s.action == QLatin1String("move") && !entryFile(s.from))) return false;
        steps.push_back(std::move(s));
    }
    return true;
}

// Removes a change's folder: its record first, so a kill meanwhile leaves an
// uncommitted folder, which is dropped whole. False when something in it
// (no file of ours) kept it.
bool retire(const QString& folder)
{
    if (::unlink(native(folder + u'/' + StoreOperation::recordName).constData()) == 0) FileIO::syncFolder(folder);
    for (const QString& name : namesIn(folder)) ::unlink(native(folder + u'/' + name).constData());
    return ::rmdir(native(folder).constData()) == 0 || errno == ENOENT;
}

// The folder `name` in `parent`, made (0700) when missing; never a link.
StoreFolder::Descriptor madeFolder(int parent, const char* name)
{
    if (parent < 0) return StoreFolder::Descriptor();
    if (::mkdirat(parent, name, 0700) == 0) ::fsync(parent);
    return StoreFolder::Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Moves `name` from the folder `from` into the folder `to`, under its own name
// or, when that is taken, with a UUID added; whether it moved.
bool moveInto(int from, const QString& name, int to)
{
    if (to < 0) return false;
    const QString unique = name + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const QString& target : {name, unique}) {
        try {
            FileIO::renameNoReplace({from, native(name), name}, {to, native(target), target});
            ::fsync(to);
            ::fsync(from);
            return true;
        } catch (const std::system_error& e) {
            if (e.code().value() != EEXIST) return false;
        }
    }
    return false;
}

const char* const newlySetAside = "new";
const char* const reported = "reported";

// Where `name`, which a store call cannot use, goes: the store's set-aside
// folder, where no store call looks at it again. What cannot be moved there
// (a file or a link in the folder's place) stays, and its path below the
// store goes to `stuck`, so it is named all the same.
struct SetAside {
    const QString& store;
    QStringList* stuck;

    void operator()(int from, const QString& name, const QString& relative) const
    {
        const StoreFolder::Descriptor top(::open(native(store).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const StoreFolder::Descriptor aside = madeFolder(top.fd(), native(StoreOperation::setAsideName).constData());
        if (!moveInto(from, name, madeFolder(aside.fd(), newlySetAside).fd()) && stuck) *stuck << relative;
    }
};

// Finishes the change `name` in the folder of changes (`pending`, locked),
// drops it when uncommitted, sets it aside when it cannot be used; what it
// finished.
std::optional<StoreOperation::Done> finishOne(const QString& store, int pending, const QString& name,
                                             const SetAside& setAside)
{
    const auto setAsideHere = [&] { setAside(pending, name, StoreOperation::folderName + u'/' + name); };
    const QByteArray raw = native(name);
    const QString folder = store + u'/' + StoreOperation::folderName + u'/' + name;
    struct stat st {};
    if (::fstatat(pending, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) {
        setAsideHere();
        return std::nullopt;
    }
    const StoreFolder::Descriptor own(::openat(pending, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!own) {
        if (errno == EACCES) setAsideHere();  // no folder of ours
        return std::nullopt;
    }
    // A live change holds its lock; a killed one lost it with its process.
    if (!lock(own.fd(), false)) return std::nullopt;
    FileIO::SmallFile record =
        FileIO::readSmallFile(own.fd(), native(StoreOperation::recordName), StoreOperation::maxRecordSize);
    // A record we may not read is none of ours.
    if (record.state == FileIO::SmallFile::unreadable && record.error == EACCES) record.state = FileIO::SmallFile::unusable;
    StoreOperation::Done what;
    std::vector<Step> steps;
    switch (record.state) {
    case FileIO::SmallFile::missing:
        // Killed before its commit: nothing of it is visible.
        if (!retire(folder)) setAsideHere();
        return std::nullopt;
    case FileIO::SmallFile::unreadable:
        return std::nullopt;  // stays for the next call
    case FileIO::SmallFile::unusable:
        setAsideHere();
        return std::nullopt;
    case FileIO::SmallFile::read:
        if (!decode(record.bytes, what, steps)) {
            setAsideHere();
            return std::nullopt;
        }
    }
    try {
        const StoreFolder files(store);
        // Every step is checked before the first one changes anything.
        for (const Step& step : steps) checkStep(files, own.fd(), step);
        int changed = 0;
        apply(files, own.fd(), steps, changed);
    } catch (const Conflict&) {
        retire(folder);
        return std::nullopt;
    } catch (const VemraError& e) {
        if (e.kind() == VemraError::Kind::refused) setAsideHere();
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // stays for the next call
    }
    retire(folder);
    return what;
}

// The folder of changes goes when empty, under its lock so that no change is
// begun in it meanwhile.
void removeIfEmpty(const QString& pending)
{
    const int fd = openFolder(pending);
    if (fd < 0) return;
    if (lock(fd, true)) ::rmdir(native(pending).constData());
    ::close(fd);
}

}  // namespace

StoreOperation::StoreOperation(QString store, Done what) : store_(std::move(store)), what_(std::move(what))
{
    const QString pending = store_ + u'/' + folderName;
    // The change's folder is made and locked under the lock of the folder of
    // changes, so a listing elsewhere never finds it unlocked and unfinished.
    for (;;) {
        if (::mkdir(native(pending).constData(), 0700) == 0)
            FileIO::syncFolder(store_);
        else if (errno != EEXIST)
            failSystem(errno, "cannot create folder", pending);
        const int fd = openFolder(pending);
        if (fd < 0) failSystem(errno, "cannot open", pending);
        struct stat st {};
        if (!lock(fd, true) || ::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            failSystem(error, "cannot lock", pending);
        }
        if (st.st_nlink == 0) {  // removed as empty meanwhile
            ::close(fd);
            continue;
        }
        folder_ = pending + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        int error = 0;
        if (::mkdir(native(folder_).constData(), 0700) != 0 || (lock_ = openFolder(folder_)) < 0 || !lock(lock_, false))
            error = errno;
        ::close(fd);
        if (error) failSystem(error, "cannot create folder", folder_);
        FileIO::syncFolder(pending);
        return;
    }
}

StoreOperation::~StoreOperation()
{
    if (!committed_ && !folder_.isEmpty()) {
        retire(folder_);
        removeIfEmpty(store_ + u'/' + folderName);
    }
    if (lock_ >= 0) ::close(lock_);
}

void StoreOperation::place(const QString& staged, const Bytes& data, const QString& target, bool createOnly)
{
    FileIO::createFile(folder_ + u'/' + staged, view(data), 0600);
    steps_.push_back({createOnly ? QStringLiteral("create") : QStringLiteral("place"), staged, target});
}

void StoreOperation::placeStreamed(const QString& staged, const std::function<void(int fd)>& write,
                                   const QString& target, bool createOnly)
{
    FileIO::NewFile file(folder_, staged);
    write(file.fd());
    file.place(folder_ + u'/' + staged);
    steps_.push_back({createOnly ? QStringLiteral("create") : QStringLiteral("place"), staged, target});
}

void StoreOperation::move(const QString& from, const QString& to) { steps_.push_back({QStringLiteral("move"), from, to}); }

void StoreOperation::remove(const QString& path) { steps_.push_back({QStringLiteral("delete"), QString(), path}); }

void StoreOperation::prune(const QString& folder)
{
    if (!folder.isEmpty()) steps_.push_back({QStringLiteral("prune"), QString(), folder});  // the store itself stays
}

void StoreOperation::run()
{
    FileIO::replaceFile(folder_ + u'/' + recordName, encode(what_, steps_), 0600);
    committed_ = true;
    int changed = 0;
    try {
        apply(StoreFolder(store_), lock_, steps_, changed);
    } catch (const std::exception& e) {
        // A change that failed before anything was visible is dropped; once
        // something changed, it stays for the next call to finish.
        const bool conflict = dynamic_cast<const Conflict*>(&e) != nullptr;
        if (conflict || changed == 0) {
            retire(folder_);
            removeIfEmpty(store_ + u'/' + folderName);
        }
        throw;
    }
    retire(folder_);
    removeIfEmpty(store_ + u'/' + folderName);
}

std::vector<StoreOperation::Done> StoreOperation::finishAll(const QString& store, QStringList* stuck) noexcept
{
    std::vector<Done> done;
    try {
        const SetAside setAside{store, stuck};
        const QString pending = store + u'/' + folderName;
        const StoreFolder::Descriptor fd(openFolder(pending));
        if (!fd) {
            // A link or a file in its place holds no change of ours.
            if (errno == ELOOP || errno == ENOTDIR) {
                const StoreFolder::Descriptor top(::open(native(store).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                setAside(top.fd(), folderName, folderName);
            }
            return done;
        }
        if (!lock(fd.fd(), true)) return done;
        for (const QString& name : namesIn(pending))
            if (auto what = finishOne(store, fd.fd(), name, setAside)) done.push_back(std::move(*what));
        ::rmdir(native(pending).constData());  // when empty
    } catch (...) {
    }
    return done;
}

QStringList StoreOperation::takeSetAside(const QString& store) noexcept
{
    QStringList names;
    try {
        const QString fresh = store + u'/' + setAsideName + u'/' + QLatin1String(newlySetAside);
        const StoreFolder::Descriptor from(openFolder(fresh));
        if (!from) return names;
        const StoreFolder::Descriptor aside(openFolder(store + u'/' + setAsideName));
        const StoreFolder::Descriptor to = madeFolder(aside.fd(), reported);
        for (const QString& name : namesIn(fresh))
            if (moveInto(from.fd(), name, to.fd())) names << name;
        names.sort();
    } catch (...) {
    }
    return names;
}

std::optional<StoreOperation::Done> StoreOperation::finished(const std::vector<Done>& done, const QString& kind,
                                                             const QStringList& names)
{
    for (const Done& d : done)
        if (d.is(kind, names)) return d;
    return std::nullopt;
}

}  // namespace vemra
