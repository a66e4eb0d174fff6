/*
 * Seals files into age-encrypted copies in a folder under the vault root, and lists, restores and
 * deletes them. Each sealed file is one <id>.age copy plus one item in an encrypted JSON manifest;
 * seal and drop read, edit and save the manifest while holding a flock on the folder. Sealing
 * writes a hidden .sealing record before placing the copy, then saves the manifest and removes the
 * original, so a later seal can finish or undo a run that was killed. Restoring decrypts into an
 * unnamed file, places it, then drops the item.
 */
#include "Quarantine.h"

#include "ScanCandidate.h"

#include "core/Bytes.h"
#include "core/FileIO.h"
#include "core/FileWalk.h"
#include "core/VaultTemporaries.h"
#include "core/VemraError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

[[noreturn]] void failDecoding(const QString& what) { throw ScanDecodingError(what.toStdString()); }

// Wraps an errno value with the operation and path into the message.
[[noreturn]] void failSystem(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Owns one descriptor and closes it on destruction; copying is deleted so no two owners close the
// same descriptor, and ownership moves only through swap.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    friend void swap(Fd& a, Fd& b) noexcept { std::swap(a.fd_, b.fd_); }
    int close()
    {
        const int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// One writer of the manifest at a time, across threads and processes: flock on
// the folder itself, so no lock file lies among the sealed files.
class FolderLock {
public:
    // If open fails, the Fd stays empty and open's errno is reported before flock is tried.
    explicit FolderLock(const QString& folder) : fd_(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (!fd_) failSystem(errno, "cannot lock", folder);
        int rc;
        // flock is retried when a signal interrupts it; any other failure throws. The lock lasts
        // as long as the object, since closing the descriptor releases it.
        while ((rc = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) failSystem(errno, "cannot lock", folder);
    }

private:
    Fd fd_;
};

// Resolves symlinks and dots; an empty string means the path could not be resolved, for example
// because it does not exist.
QString realFolder(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(native(path).constData(), resolved)) return {};
    return QFile::decodeName(resolved);
}

// A folder prefix must end at a separator: with folder /v, both /v and /v/k are within, while
// /vault/k is not. An empty folder contains nothing.
bool isWithin(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'));
}

bool sameFile(const struct ::stat& a, const struct ::stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the sealed original and overwrites its first `size` bytes with zeros
// through a descriptor opened before the removal, so a removal that fails
// leaves the file whole. A failure to zero is no reason to keep a file whose
// sealed copy is safe. Only the file that was sealed: a file put in its place
// meanwhile is left alone.
void destroyOriginal(const QString& path, const struct ::stat& sealed)
{
    const QByteArray name = native(path);
    struct ::stat now {};
    if (::lstat(name.constData(), &now) != 0) failSystem(errno, "cannot remove", path);
    // The name is checked with lstat, so a symlink now standing at the path counts as replaced.
    if (!sameFile(now, sealed)) throw VemraError::io(path + QStringLiteral(" was replaced while it was being sealed; it was not removed"));
    Fd out;
    // Another name for the same content would be zeroed too, without being sealed away.
    if (sealed.st_size > 0 && now.st_nlink == 1) {
        // O_NOFOLLOW plus the fstat identity check keep the descriptor only while it still reaches
        // the sealed inode; otherwise the file is unlinked without zeroing.
        Fd opened(::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct ::stat status {};
        if (opened && ::fstat(opened.get(), &status) == 0 && sameFile(status, sealed)) swap(out, opened);
    }
    if (::unlink(name.constData()) != 0) failSystem(errno, "cannot remove", path);
    if (out) {
        // Zeros go out 1 MiB at a time from offset 0 up to the sealed size: a 2.5 MiB file takes
        // two full chunks, then one of 0.5 MiB.
        const std::vector<char> zeros(size_t(1) << 20, 0);
        off_t offset = 0;
        while (offset < sealed.st_size) {
            const size_t chunk = size_t(std::min<off_t>(off_t(zeros.size()), sealed.st_size - offset));
            const ssize_t n = ::pwrite(out.get(), zeros.data(), chunk, offset);
            // An interrupted write is retried; any other error or a zero-length write stops
            // zeroing without throwing, because the name is already gone.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            offset += n;
        }
        ::fsync(out.get());
    }
    try {
        FileIO::syncFolder(FileIO::parentFolder(path));
    } catch (const std::system_error&) {
        // The removal itself succeeded.
    }
}

QString absolute(const QString& path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

}  // namespace

QJsonObject QuarantineItem::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    if (note) o.insert(QStringLiteral("note"), *note);
    o.insert(QStringLiteral("originalPath"), originalPath);
    o.insert(QStringLiteral("sealedAt"), scanJson::formatDate(sealedAt));
    o.insert(QStringLiteral("size"), double(size));
    return o;
}

QuarantineItem QuarantineItem::fromJson(const QJsonObject& o)
{
    // Reads a required string member, throwing a decoding error when it is missing or of another
    // type.
    const auto string = [&](const char* key) {
        const auto it = o.constFind(QLatin1String(key));
        if (it == o.constEnd()) failDecoding(QStringLiteral("Missing member \"%1\".").arg(QLatin1String(key)));
        if (!it->isString()) failDecoding(QStringLiteral("Member \"%1\" is not a string.").arg(QLatin1String(key)));
        return it->toString();
    };
    QuarantineItem item;
    item.id = string("id");
    item.originalPath = string("originalPath");
    item.sealedAt = scanJson::parseDate(string("sealedAt"));
    const auto size = o.constFind(QLatin1String("size"));
    if (size == o.constEnd()) failDecoding(QStringLiteral("Missing member \"size\"."));
    const double d = size->isDouble() ? size->toDouble() : NAN;
    // size must be a whole, non-negative number no larger than 2^53, the range in which a double
    // holds every integer exactly; 3.5, -1 or a string are rejected.
    if (!size->isDouble() || d != std::floor(d) || d < 0 || d > 9007199254740992.0)
        failDecoding(QStringLiteral("Member \"size\" is not an integer."));
    item.size = qint64(d);
    const auto note = o.constFind(QLatin1String("note"));
    // A null note counts as no note; any other non-string value is an error.
    if (note != o.constEnd() && !note->isNull()) {
        if (!note->isString()) failDecoding(QStringLiteral("Member \"note\" is not a string."));
        item.note = note->toString();
    }
    return item;
}

Quarantine::Quarantine(Paths paths, Age age, Clock clock, std::optional<AuditTrail> audit)
    : paths_(std::move(paths)), age_(std::move(age)), clock_(std::move(clock)), audit_(std::move(audit))
{
}

QString Quarantine::directory() const { return paths_.root() + u'/' + folderName; }

QString Quarantine::manifest() const { return directory() + u'/' + manifestName; }

bool Quarantine::isValidID(const QString& id)
{
    // Only lowercase canonical UUID text matches, anchored at both ends; seal lowercases the ids
    // it creates, and uppercase or braced forms are refused.
    static const QRegularExpression uuid(QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return uuid.match(id).hasMatch();
}

QString Quarantine::sealedFile(const QuarantineItem& item) const
{
    // Validating first means an id holding a slash or dots never becomes part of a path.
    if (!isValidID(item.id)) throw VemraError::refused(QStringLiteral("not a quarantine item: ") + item.id);
    return directory() + u'/' + item.id + QStringLiteral(".age");
}

QByteArray Quarantine::encodeManifest(const std::vector<QuarantineItem>& items)
{
    QJsonArray array;
    for (const QuarantineItem& item : items) array.append(item.toJson());
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<QuarantineItem> Quarantine::decodeManifest(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        failDecoding(QStringLiteral("The data is not valid JSON: %1").arg(error.errorString()));
    if (!doc.isArray()) failDecoding(QStringLiteral("Expected an array of sealed files."));
    std::vector<QuarantineItem> items;
    // One item that fails to decode fails the whole manifest; no partial list is returned.
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject()) failDecoding(QStringLiteral("Expected a sealed file object."));
        items.push_back(QuarantineItem::fromJson(value.toObject()));
    }
    return items;
}

std::vector<QuarantineItem> Quarantine::readManifest() const
{
    struct ::stat status {};
    // Only a missing manifest means an empty quarantine; any other lstat failure falls through to
    // decryption.
    if (::lstat(native(manifest()).constData(), &status) != 0 && errno == ENOENT) return {};
    // The manifest is opened with the metadata identity and no reason, whereas restore opens a
    // sealed copy with the secret identity and a reason.
    const Bytes plaintext = age_.decrypt(manifest(), paths_.metadataIdentity(), std::nullopt);
    return decodeManifest(toByteArray(plaintext));
}

void Quarantine::saveManifest(const std::vector<QuarantineItem>& items) const
{
    ensureFolder();
    // Encrypted to the metadata recipients file, while sealed copies use the vault's main
    // recipients file.
    const Bytes sealed = age_.encrypt(toBytes(QByteArrayView(encodeManifest(items))), paths_.store() + QStringLiteral("/.age-recipients.meta"));
    FileIO::replaceFile(manifest(), view(sealed), 0600);
}

void Quarantine::ensureFolder() const
{
    struct ::stat status {};
    // Only a missing folder is made; any other lstat failure is left for the following open or
    // lock to report.
    if (::lstat(native(directory()).constData(), &status) != 0 && errno == ENOENT) FileIO::makeFolders(directory(), 0700);
}

void Quarantine::record(const QString& verb, const QString& command, const QString& result) const
{
    if (audit_) audit_->audit.record(audit_->caller, verb, QString(), command, result);
}

std::vector<QuarantineItem> Quarantine::items() const
{
    std::vector<QuarantineItem> items = readManifest();
    // Newest first; the sort is stable, so items sealed within the same second keep their manifest
    // order.
    std::stable_sort(items.begin(), items.end(),
                     [](const QuarantineItem& a, const QuarantineItem& b) { return a.sealedAt > b.sealedAt; });
    return items;
}

QuarantineItem Quarantine::seal(const QString& file, const std::optional<QString>& note)
{
    const QString path = absolute(file);
    const QByteArray name = native(path);

    // Look before opening: opening a FIFO or a device can block or act.
    struct ::stat seen {};
    // lstat, so a symlink is refused as not regular instead of being followed.
    if (::lstat(name.constData(), &seen) != 0) throw VemraError::io(QStringLiteral("cannot read ") + path);
    if (!S_ISREG(seen.st_mode)) throw VemraError::refused(path + QStringLiteral(" is not a regular file"));
    Fd source(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct ::stat before {};
    if (!source || ::fstat(source.get(), &before) != 0) throw VemraError::io(QStringLiteral("cannot read ") + path);
    // The opened file must be the one lstat saw; a swap between the two calls is refused.
    if (!S_ISREG(before.st_mode) || !sameFile(before, seen)) throw VemraError::refused(path + QStringLiteral(" is not a regular file"));
    // The vault's own files (its keys above all) are never sealed away.
    const QString vault = realFolder(paths_.root());
    const QString parent = realFolder(FileIO::parentFolder(path));
    // The file's real folder plus its own name is compared with the real vault root, so a path
    // that reaches the vault through a symlinked folder is still caught; a parent that cannot be
    // resolved is refused.
    if (parent.isEmpty() || isWithin(parent + u'/' + path.section(u'/', -1), vault))
        throw VemraError::refused(path + QStringLiteral(" is inside the vault"));

    ensureFolder();
    // The lock stays held until seal returns, covering the manifest read, the copy and the
    // manifest save.
    FolderLock lock(directory());
    // A manifest that cannot be read stops the seal before anything is written.
    std::vector<QuarantineItem> current = readManifest();
    // This file's seal that was killed after its record is finished, not repeated.
    if (auto finished = finishSeals(path, before, current)) {
        record(QStringLiteral("quarantine"), path, QStringLiteral("sealed ") + finished->id);
        return *finished;
    }

    QuarantineItem item;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    item.originalPath = path;
    item.size = before.st_size;
    const QDateTime now = clock_.now().toUTC();
    // Drops sub-second precision: 12:03:07.845 UTC is stored as 12:03:07.
    item.sealedAt = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
    item.note = note;

    const QString sealed = sealedFile(item);
    FileIO::NewFile copy(directory(), item.id + QStringLiteral(".age"));
    age_.encrypt(source.get(), copy.fd(), paths_.store() + QStringLiteral("/.age-recipients"));
    struct ::stat after {};
    // Size and modification time are compared after encryption; on any difference the copy is
    // never placed and the original is left in place.
    if (::fstat(source.get(), &after) != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        throw VemraError::io(path + QStringLiteral(" changed while it was being sealed; it was left as it was"));

    // The record of this seal comes before its copy, so a kill leaves no
    // sealed copy that nothing accounts for.
    const QString pending = sealRecord(item.id);
    // The record holds the file's identity as opened; if the process dies after the manifest save
    // but before removal, finishSeals on a later seal of the same file removes the original.
    FileIO::replaceFile(pending, QJsonDocument(identity(item.id, path, before)).toJson(QJsonDocument::Compact), 0600);
    try {
        copy.place(sealed);
        current.push_back(item);
        // If the manifest cannot be saved, the placed copy is unlinked, so no copy is left without
        // an item.
        try {
            saveManifest(current);
        } catch (...) {
            ::unlink(native(sealed).constData());
            throw;
        }
        // The original goes only after the manifest names its copy; if removal fails, the item
        // stays listed and only the pending record is removed.
        destroyOriginal(path, before);
    } catch (...) {
        ::unlink(native(pending).constData());
        throw;
    }
    ::unlink(native(pending).constData());
    record(QStringLiteral("quarantine"), path, QStringLiteral("sealed ") + item.id);
    return item;
}

QString Quarantine::sealRecord(const QString& id) const { return directory() + QStringLiteral("/.") + id + QStringLiteral(".sealing"); }

std::optional<QuarantineItem> Quarantine::finishSeals(const QString& path, const struct ::stat& file,
                                                      const std::vector<QuarantineItem>& current)
{
    std::optional<QuarantineItem> finished;
    // Only hidden .sealing records with a valid id are handled; every other file in the folder is
    // skipped.
    const FileWalk::Result walked = FileWalk::walk(directory(), {}, VaultTemporaries::inQuarantine);
    for (const FileWalk::File& f : walked.files) {
        const QString& name = f.relative;
        if (!name.startsWith(u'.') || !name.endsWith(QStringLiteral(".sealing"))) continue;
        // Strips the leading dot (1 character) and ".sealing" (8), hence the size minus 9.
        const QString id = name.mid(1, name.size() - 9);
        if (!isValidID(id)) continue;
        const QString pending = sealRecord(id);
        QFile in(pending);
        // An unreadable or malformed record becomes an empty object, which never matches an
        // identity, so it ends up discarded below.
        const QJsonObject recorded = in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
        const auto item = std::find_if(current.begin(), current.end(), [&](const QuarantineItem& i) { return i.id == id; });
        if (item == current.end()) {
            // Killed before its record in the manifest: its copy is no item.
            ::unlink(native(directory() + u'/' + id + QStringLiteral(".age")).constData());
            ::unlink(native(pending).constData());
            continue;
        }
        const QString original = recorded.value(QStringLiteral("path")).toString();
        struct ::stat now {};
        // The file now at the recorded path must have the same identity, compared field by field
        // as JSON.
        const bool unchanged = !original.isEmpty() && ::lstat(native(original).constData(), &now) == 0 &&
                               identity(id, original, now) == recorded;
        if (!unchanged) {
            // Removed or changed since: nothing of that seal is left to do.
            ::unlink(native(pending).constData());
        } else if (original == path && identity(id, path, file) == recorded) {
            destroyOriginal(path, file);
            ::unlink(native(pending).constData());
            finished = *item;
        }
    }
    return finished;
}

QJsonObject Quarantine::identity(const QString& id, const QString& path, const struct ::stat& file)
{
    // The file as it was sealed: any write, rename over it or change of its
    // inode since changes one of these.
    const auto ns = [](const struct timespec& t) { return QString::number(qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec); };
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("device"), QString::number(file.st_dev)},
                       {QStringLiteral("inode"), QString::number(file.st_ino)},
                       {QStringLiteral("size"), QString::number(file.st_size)},
                       {QStringLiteral("modified"), ns(file.st_mtim)},
                       {QStringLiteral("changed"), ns(file.st_ctim)}};
}

QString Quarantine::restore(const QuarantineItem& item, const std::optional<QString>& target, const QString& reason)
{
    const QString sealed = sealedFile(item);
    const QString to = target.value_or(item.originalPath);
    // Rejects relative paths, the root, and any path that cleanPath would change: /a/../b, /a//b
    // and /a/ are all refused.
    if (!to.startsWith(u'/') || to == QStringLiteral("/") || QDir::cleanPath(to) != to)
        throw VemraError::refused(QStringLiteral("cannot restore to ") + to + QStringLiteral(": not a plain absolute path"));
    struct ::stat status {};
    // Any existing entry at the target, even a dangling symlink, stops the restore before
    // decryption.
    if (::lstat(native(to).constData(), &status) == 0) throw VemraError::alreadyExists(QStringLiteral("a file at ") + to);

    // The plaintext goes to an unnamed file in the nearest folder that exists
    // (the same file system as any folder made below it); missing folders are
    // made only once it decrypted, so a declined confirmation makes none.
    const QString folder = FileIO::parentFolder(to);
    QString existing = folder;
    while (!FileIO::exists(existing) && existing != FileIO::parentFolder(existing)) existing = FileIO::parentFolder(existing);
    {
        FileIO::NewFile plain(existing, to.section(u'/', -1));
        // Decryption uses the secret identity and the caller's reason; a failure throws before any
        // folder is made.
        age_.decrypt(sealed, paths_.secretIdentity(), reason, plain.fd());
        FileIO::makeFolders(folder, 0700);
        try {
            plain.place(to);
        } catch (const std::system_error& error) {
            // A file that appeared at the target in the meantime is reported as alreadyExists,
            // like the check above.
            if (error.code() == std::errc::file_exists) throw VemraError::alreadyExists(QStringLiteral("a file at ") + to);
            throw;
        }
    }
    // The item is dropped only after the plaintext is placed; if dropping fails, both the restored
    // file and the sealed copy remain.
    drop(item);
    record(QStringLiteral("restore"), item.originalPath, QStringLiteral("quarantine"));
    return to;
}

void Quarantine::remove(const QuarantineItem& item)
{
    drop(item);
    record(QStringLiteral("quarantine"), item.originalPath, QStringLiteral("deleted"));
}

void Quarantine::drop(const QuarantineItem& item)
{
    // Building the path first refuses an invalid id before the lock or the manifest is touched.
    const QString sealed = sealedFile(item);
    ensureFolder();
    FolderLock lock(directory());
    std::vector<QuarantineItem> items = readManifest();
    std::erase_if(items, [&](const QuarantineItem& i) { return i.id == item.id; });
    // The record goes first: a sealed copy without a record is harmless, a
    // record without its copy is not.
    saveManifest(items);
    ::unlink(native(sealed).constData());
    // A failed folder sync is ignored; the manifest save and the unlink have already happened.
    try {
        FileIO::syncFolder(directory());
    } catch (const std::system_error&) {
    }
}

}  // namespace vemra
