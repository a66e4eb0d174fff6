#include "Mirror.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "RotationJournal.h"
#include "core/Age.h"
#include "core/Bytes.h"
#include "core/FileIO.h"
#include "core/Policy.h"
#include "core/StoreOperation.h"
#include "core/VaultTemporaries.h"
#include "core/VemraError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;
using FileTree::join;

namespace {

// Rendered as in the mirror listing rule: no temporary files, no top-level
// ".DS_Store", nothing in the store's trash; nor the copy of the agent rules,
// which the run keeps apart. What the store set aside stays on this computer:
// the vault side never lists it, so a copy that holds it loses it. The
// temporary files of a writer killed half way go, on either side: those of
// the forms `ours`.
FileTree::Tree mirrorListing(const QString& top, bool vaultSide, const FileWalk::Sweep& ours)
{
    return FileTree::scan(
        top,
        [](const QString& p) {
            return !p.endsWith(QLatin1String(".tmp")) && p != QLatin1String(".DS_Store") && p != Mirror::policyCopy;
        },
        [vaultSide](const QString& folder) {
            return folder != QLatin1String(".trash") && !(vaultSide && folder == StoreOperation::setAsideName);
        },
        ours);
}

// The forms of a copied folder's temporary files: a run names its own after
// the file it copies, so besides the forms of the folder copied (`own`) they
// are those of the files the vault side lists at the same place, whatever
// the store holds. Worked out at the first name of that shape met.
FileWalk::Sweep copyForms(const FileWalk::Sweep& own, const FileTree::Listing& source)
{
    struct Stems {
        std::once_flag made;
        QSet<QString> at;  // "<folder>/<stem>"
    };
    auto stems = std::make_shared<Stems>();
    return [own, &source, stems](const QString& folder, const QString& stem) {
        if (own(folder, stem)) return true;
        std::call_once(stems->made, [&] {
            for (const auto& [path, state] : source) {
                const qsizetype slash = path.lastIndexOf(u'/');
                stems->at.insert(path.left(slash + 1) + FileIO::temporaryStem(path.mid(slash + 1)));
            }
        });
        return stems->at.contains(folder.isEmpty() ? stem : folder + u'/' + stem);
    };
}

using FileTree::realPath;
using FileTree::within;

QByteArray readWhole(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path.toStdString());
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + path.toStdString());
        }
        if (n == 0) break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A folder of the copy swapped for a link (the mirror often lies in a shared
// folder) would send writes elsewhere: the folders on the way must be real.
void checkFolders(const QString& top, const QString& relative)
{
    QString folder = top;
    const QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder = join(folder, parts[i]);
        struct stat st {};
        if (::lstat(folder.toUtf8().constData(), &st) != 0) return;  // made below as a real folder
        if (!S_ISDIR(st.st_mode))
            throw VemraError::io(S::cannotWrite.arg(join(top, relative), QString::fromUtf8(std::strerror(ENOTDIR))));
    }
}

// Copies whole through a temporary file beside the target, then gives the copy
// the source's modification time, which the change test compares.
void copyFile(const QString& source, const FileTree::FileState& state, const QString& target)
{
    const QByteArray data = readWhole(source);
    FileIO::makeFolders(FileIO::parentFolder(target));
    try {
        FileIO::replaceFile(target, data, state.mode & 07777);
    } catch (const std::system_error& e) {
        throw VemraError::io(S::cannotWrite.arg(target, QString::fromStdString(e.code().message())));
    }
    const timespec times[2] = {{0, UTIME_OMIT}, state.modified};
    if (::utimensat(AT_FDCWD, target.toUtf8().constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the time of " + target.toStdString());
}

void removeFile(const QString& path)
{
    if (::unlink(path.toUtf8().constData()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "cannot remove " + path.toStdString());
}

// The recipients files go first, so an interrupted first run already leaves
// the copy recognisable.
bool copiedFirst(const QString& p)
{
    return p == QLatin1String(".age-recipients") || p == QLatin1String(".age-recipients.meta");
}

// What a run does for one (source, target) pair.
struct Difference {
    FileTree::Tree from, to;
    std::vector<const FileTree::Listing::value_type*> copies;  // recipients files first
    std::vector<QString> removals;
};

// `forms`: those of the temporary files the vault's writers make in the
// folder compared.
Difference compare(const QString& source, const QString& target, const FileWalk::Sweep& forms)
{
    Difference d{mirrorListing(source, true, forms), {}, {}, {}};
    d.to = mirrorListing(target, false, copyForms(forms, d.from.files));
    const FileTree::Listing& to = d.to.files;
    auto add = [&](const FileTree::Listing::value_type& item) {
        const auto& [path, state] = item;
        const auto existing = to.find(path);
        if (existing != to.end() && existing->second.size == state.size &&
            sameTime(existing->second.modified, state.modified))
            return;
        // A folder that cannot be read is never taken for empty: nothing in
        // or below it is removed from the copy, nor written into an
        // unreadable folder of the copy.
        if (FileWalk::touches(d.to.unreadable, path)) return;
        d.copies.push_back(&item);
    };
    for (const auto& item : d.from.files)
        if (copiedFirst(item.first)) add(item);
    for (const auto& item : d.from.files)
        if (!copiedFirst(item.first)) add(item);
    for (const auto& [path, state] : to)
        if (!d.from.files.count(path) && !FileWalk::touches(d.from.unreadable, path)) d.removals.push_back(path);
    return d;
}

// A folder of the vault, its copy, and the forms of its writers' temporary files.
struct CopiedFolder {
    QString source, target;
    FileWalk::Sweep forms;
};

std::array<CopiedFolder, 2> copiedFolders(const Paths& paths, const QString& destination)
{
    return {{
        {paths.store(), join(destination, Mirror::vaultFolder), VaultTemporaries::inStore},
        {join(paths.root(), QStringLiteral("quarantine")), join(destination, Mirror::quarantineFolder),
         VaultTemporaries::inQuarantine},
    }};
}

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::optional<timespec> modified(const QString& path, bool followLinks = true)
{
    struct stat st {};
    const QByteArray name = path.toUtf8();
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) == 0) return st.st_mtim;
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "cannot read " + path.toStdString());
}

// The date the policy copy carries: the later of the rules file's and the
// store recipients file's, so a new backup key re-encrypts it too. None
// without rules.
std::optional<timespec> policyStamp(const Paths& paths)
{
    // A link in the rules file's place is no "no rules": the run reads it, and refuses it.
    const std::optional<timespec> rules = modified(paths.policy(), false);
    if (!rules) return std::nullopt;
    const std::optional<timespec> recipients = modified(join(paths.store(), QStringLiteral(".age-recipients")));
    return recipients && later(*recipients, *rules) ? *recipients : *rules;
}

bool policyCurrent(const Paths& paths, const QString& copy)
{
    const std::optional<timespec> stamp = policyStamp(paths);
    const std::optional<timespec> copied = modified(join(copy, Mirror::policyCopy));
    if (!stamp) return !copied;
    return copied && sameTime(*copied, *stamp);
}

}  // namespace

Mirror::Mirror(Paths paths, Clock clock, Environment environment)
    : paths_(std::move(paths)), clock_(std::move(clock)), environment_(std::move(environment))
{
}

std::optional<QString> Mirror::iCloudDrive(const QString&) { return std::nullopt; }

std::optional<QString> Mirror::defaultDestination(const QString& home)
{
    if (const auto drive = iCloudDrive(home)) return join(*drive, QStringLiteral("Vemra"));
    return std::nullopt;
}

std::optional<QString> Mirror::ownedPlace(const QString& destination, const QString& path)
{
    const QString top = realPath(destination), target = realPath(path);
    for (const QString& folder : {vaultFolder, quarantineFolder})
        if (const QString owned = join(top, folder); within(target, owned)) return owned;
    if (FileIO::parentFolder(target) != top) return std::nullopt;
    const QString name = target.section(u'/', -1);
    const std::optional<QString> stem = FileWalk::leftoverStem(name.toUtf8().constData());
    for (const QString& file : {manifestFile, archiveFile, lockFile})
        if (name == file || (stem && *stem == FileIO::temporaryStem(file))) return join(top, file);
    return std::nullopt;
}

void Mirror::checkDestination(const QString& destination) const
{
    if (RotationJournal::exists(paths_)) throw VemraError::refused(S::unfinishedRotation);

    const QString target = realPath(destination);
    const QString root = realPath(paths_.root());
    if (within(target, root) || within(root, target)) throw VemraError::io(S::mirrorInsideVault.arg(destination));

    // An existing copy is ours when its recipients share a line with the
    // store's: the device line survives a key replacement, the backup line a
    // restore on another computer.
    const QString copy = join(destination, vaultFolder);
    const auto theirs = FileTree::recipientLines(join(copy, QStringLiteral(".age-recipients")));
    const auto ours = FileTree::recipientLines(join(paths_.store(), QStringLiteral(".age-recipients")));
    bool recognised = false;
    if (theirs && ours)
        for (const QString& line : *theirs)
            if (ours->contains(line)) recognised = true;
    if (recognised) return;
    // A first run killed before its recipients files were in place left at
    // most temporary files of its own, which this run removes.
    for (const auto& [source, path, forms] : copiedFolders(paths_, destination)) {
        const auto notOurs = [&forms = forms](const QString& p) {
            const qsizetype slash = p.lastIndexOf(u'/');
            const std::optional<QString> stem = FileWalk::leftoverStem(p.mid(slash + 1).toUtf8().constData());
            return !stem || !forms(slash < 0 ? QString() : p.left(slash), *stem);
        };
        if (!FileTree::exists(path)) continue;
        if (!FileTree::isFolder(path) || !FileTree::list(path, notOurs).empty())
            throw VemraError::io(S::foreignMirror.arg(destination));
    }
}

std::optional<Mirror::Turn> Mirror::takeTurn(const QString& destination, bool wait) const
{
    checkDestination(destination);
    FileIO::makeFolders(destination);
    auto lock = std::make_unique<FileLock>(join(destination, lockFile));
    const FileLock::Outcome outcome = wait ? lock->take() : lock->tryTake();
    if (outcome == FileLock::Outcome::failed) throw VemraError::io(S::cannotLockMirror.arg(destination, lock->error()));
    if (outcome == FileLock::Outcome::busy) return std::nullopt;
    return Turn(destination, std::move(lock));
}

MirrorReport Mirror::sync(const Turn& turn) const
{
    const QString& destination = turn.destination();
    // Again: the run before this one, or a key replacement, may have changed
    // things while this one waited.
    checkDestination(destination);

    MirrorReport report;
    std::vector<Unreadable> unreadable;
    for (const auto& [source, target, forms] : copiedFolders(paths_, destination)) {
        if (!FileTree::exists(source)) {
            if (FileTree::exists(target)) {
                FileTree::removeAll(target);
                ++report.removed;
            }
            continue;
        }
        FileIO::makeFolders(target);
        const Difference d = compare(source, target, forms);
        unreadable.insert(unreadable.end(), d.from.unreadable.begin(), d.from.unreadable.end());
        unreadable.insert(unreadable.end(), d.to.unreadable.begin(), d.to.unreadable.end());
        if (source == paths_.store())
            for (const auto& [path, state] : d.from.files)
                if (path.endsWith(QLatin1String(".age")) && !path.endsWith(QLatin1String(".meta.age")) &&
                    !path.startsWith(u'.'))
                    ++report.entries;
        for (const auto* item : d.copies) {
            const auto& [path, state] = *item;
            checkFolders(target, path);
            copyFile(join(source, path), state, join(target, path));
            ++report.copied;
        }
        for (const QString& path : d.removals) {
            removeFile(join(target, path));
            ++report.removed;
        }
    }
    if (FileTree::exists(paths_.store())) syncPolicy(join(destination, vaultFolder), report);
    // Beside the copy only a run's own temporary files go: the rest of the
    // folder is the user's.
    for (const QString& name : {manifestFile, archiveFile}) FileWalk::sweepLeftoversOf(destination, name);

    // The old manifest stays: this run did not make a whole copy.
    if (!unreadable.empty()) throw VemraError::io(unreadable.front().message());

    QDateTime finished = clock_.now().toUTC();
    finished.setTime(QTime(finished.time().hour(), finished.time().minute(), finished.time().second()));
    report.finishedAt = finished;

    const QJsonObject manifest{
        {QStringLiteral("format"), 1},
        {QStringLiteral("app"), QStringLiteral("vemra")},
        {QStringLiteral("entries"), report.entries},
        {QStringLiteral("updated"), finished.toString(Qt::ISODate)},
        {QStringLiteral("note"), S::manifestNote},
    };
    FileIO::replaceFile(join(destination, manifestFile), QJsonDocument(manifest).toJson(QJsonDocument::Indented),
                        0600);
    return report;
}

void Mirror::syncPolicy(const QString& copy, MirrorReport& report) const
{
    if (policyCurrent(paths_, copy)) return;
    const QString target = join(copy, policyCopy);
    const std::optional<timespec> stamp = policyStamp(paths_);
    if (!stamp) {
        removeFile(target);
        ++report.removed;
        return;
    }
    // As an agent's read takes it: what it refuses never replaces the copy's rules.
    const std::optional<QByteArray> plain = Policy::readText(paths_.policy());
    if (!plain) return;  // gone since its date was read: the next run removes the copy's
    const Bytes rules = toBytes(QByteArrayView(*plain));
    const Bytes sealed = Age(environment_).encrypt(rules, join(paths_.store(), QStringLiteral(".age-recipients")));
    try {
        FileIO::replaceFile(target, view(sealed), 0600, *stamp);
    } catch (const std::system_error& e) {
        throw VemraError::io(S::cannotWrite.arg(target, QString::fromStdString(e.code().message())));
    }
    ++report.copied;
}

bool Mirror::upToDate(const QString& destination) const
{
    try {
        checkDestination(destination);
        for (const auto& [source, target, forms] : copiedFolders(paths_, destination)) {
            if (!FileTree::exists(source)) {
                if (FileTree::exists(target)) return false;
                continue;
            }
            const Difference d = compare(source, target, forms);
            if (!d.copies.empty() || !d.removals.empty() || !d.from.unreadable.empty() || !d.to.unreadable.empty())
                return false;
        }
        return !FileTree::exists(paths_.store()) || policyCurrent(paths_, join(destination, vaultFolder));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Mirror::Manifest> Mirror::manifest(const QString& folder)
{
    QFile file(join(folder, manifestFile));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    Manifest result;
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (entries.isDouble()) {
        const double value = entries.toDouble();
        if (std::floor(value) == value && std::abs(value) <= double(INT_MAX)) result.entries = int(value);
    }
    const QJsonValue updated = object.value(QStringLiteral("updated"));
    // An internet date-time: date, time, optional fraction, and a zone.
    static const QRegularExpression internet(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"));
    if (updated.isString() && internet.match(updated.toString()).hasMatch()) {
        const QDateTime moment = QDateTime::fromString(updated.toString().toUpper(), Qt::ISODateWithMs);
        if (moment.isValid()) result.updated = moment.toUTC();
    }
    return result;
}

}  // namespace vemra
