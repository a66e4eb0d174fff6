// Store operations that take an entry away or put it elsewhere: moves, the
// trash and restore. Trashed files stay encrypted exactly as they were.

#include "Store.h"

#include "FileIO.h"
#include "StoreFolder.h"
#include "StoreOperation.h"
#include "VemraError.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

const QString& secretSuffix = StoreFolder::secretSuffix;
const QString& metadataSuffix = StoreFolder::metadataSuffix;

// Keeps the error as an errno-style code in the generic category, so callers such as move can test
// for EEXIST, and builds the message from the operation and the full path, for example "cannot
// move" followed by the target below the trash.
[[noreturn]] void failSystem(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

// Names in a folder, hidden ones included; throws when it cannot be read.
QStringList folderNames(const QString& folder)
{
    // Reads the folder with opendir and readdir, so names starting with a dot come back too,
    // unsorted and decoded as UTF-8; the two entries "." and ".." are left out.
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir) failSystem(errno, "cannot read folder", folder);
    QStringList names;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..") names << QString::fromUtf8(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

// Formats the moment in UTC as four digits of year, then two each of month and day, a dash and two
// each of hour, minute and second, zero-padded, so stamp names sort in time order. Because the
// resolution is one second, trashing one name twice within a second gives the same folder.
QString Store::trashStamp(const QDateTime& moment)
{
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// Accepts only the exact form trashStamp writes, since \A and \z anchor the whole text, and only a
// real moment: text with month 13 or hour 25 matches the pattern but gives an invalid date or
// time, so nullopt. The result is read as UTC, undoing trashStamp.
std::optional<QDateTime> Store::parseTrashStamp(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("\\A([0-9]{4})([0-9]{2})([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto part = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

namespace {

QString secretFile(const EntryName& name) { return name.value() + secretSuffix; }
QString metadataFile(const EntryName& name) { return name.value() + metadataSuffix; }
// Everything before the last slash: "a/b/c" gives "a/b", and a name with no slash gives an empty
// string.
QString folderOf(const QString& relative) { return relative.section(u'/', 0, -2); }

}  // namespace

// Trashes or, with `purge`, deletes an entry's files as one StoreOperation. Pending changes are
// finished first. If one of them was this same call, same kind and name, cut off after its commit,
// only the index is updated and the stamp that change recorded is returned, so a repeated call
// succeeds instead of failing with not found.
std::optional<QString> Store::remove(const EntryName& name, bool purge)
{
    const QString kind = purge ? QStringLiteral("purge") : QStringLiteral("trash");
    const auto done = StoreOperation::finishAll(paths_.store());
    if (const auto repeat = StoreOperation::finished(done, kind, {name.value()})) {
        updateIndex([&](MetadataIndex::Map& index) { index.erase(name); });
        if (purge) return std::nullopt;
        return paths_.store() + u'/' + repeat->result;
    }
    if (!exists(name)) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    const StoreFolder store(paths_.store());
    QStringList files{secretFile(name)};
    if (store.entry(name, metadataSuffix).present()) files << metadataFile(name);

    // A purge has no stamp, so its record's result is empty; a trash target is
    // .trash/<stamp>/<name><suffix>, keeping the entry's subfolders below the stamp.
    const QString stamp = purge ? QString() : QStringLiteral(".trash/") + trashStamp(clock_.now());
    std::vector<std::pair<QString, QString>> moves;
    for (const QString& file : files) {
        if (purge) continue;
        const QString target = stamp + u'/' + name.value() + (file.endsWith(metadataSuffix) ? metadataSuffix : secretSuffix);
        // Trashing the same name twice within a second must fail, not
        // replace the copy already in the trash.
        if (store.file(target, name.value()).present()) failSystem(EEXIST, "cannot move", paths_.store() + u'/' + target);
        moves.emplace_back(file, target);
    }
    // The record lists the deletions or moves of both files first, then the pruning of emptied
    // folders from the entry's folder up to the store.
    StoreOperation change(paths_.store(), {kind, {name.value()}, stamp});
    if (purge)
        for (const QString& file : files) change.remove(file);
    for (const auto& [from, to] : moves) change.move(from, to);
    change.prune(folderOf(secretFile(name)));
    change.run();
    // Erasing the name from the index happens only after run succeeded; on a throw the index is
    // left as it was.
    updateIndex([&](MetadataIndex::Map& index) { index.erase(name); });
    if (purge) return std::nullopt;
    return paths_.store() + u'/' + stamp;
}

void Store::move(const EntryName& from, const EntryName& to, const QString& reason)
{
    const QStringList names{from.value(), to.value()};
    // Drops `from` from the index; for `to` it stores the metadata just sealed, or, when there is
    // none, erases it so it is read again.
    const auto updateMoved = [&](const std::optional<Metadata>& metadata) {
        updateIndex([&](MetadataIndex::Map& index) {
            index.erase(from);
            if (metadata)
                index.insert_or_assign(to, *metadata);
            else
                index.erase(to);  // read again, unless its file is damaged
        });
    };
    // A finished move with these two names means an earlier call committed and was cut off; only
    // the index is brought up to date.
    if (StoreOperation::finished(StoreOperation::finishAll(paths_.store()), QStringLiteral("move"), names)) {
        updateMoved(std::nullopt);
        return;
    }
    if (!exists(from)) throw VemraError::notFound(QStringLiteral("entry ") + from.value());
    if (exists(to)) throw VemraError::alreadyExists(QStringLiteral("entry ") + to.value());
    refuseOtherSpelling(to);

    const QString secretFrom = recipientsFile(from, RecipientKind::secret);
    const QString secretTo = recipientsFile(to, RecipientKind::secret);
    const QString metaFrom = recipientsFile(from, RecipientKind::metadata);
    const QString metaTo = recipientsFile(to, RecipientKind::metadata);

    // The same recipients files for both the secret and the metadata mean the encrypted files stay
    // valid at `to`, so they are moved as they are, without decrypting.
    if (secretFrom == secretTo && metaFrom == metaTo) {
        const StoreFolder store(paths_.store());
        const bool hasMetadata = store.entry(from, metadataSuffix).present();
        // A stray metadata file at the target would stop the second move
        // half way: refuse before moving anything.
        if (hasMetadata && store.entry(to, metadataSuffix).present())
            throw VemraError::alreadyExists(QStringLiteral("entry ") + to.value());
        StoreOperation change(paths_.store(), {QStringLiteral("move"), names, {}});
        change.move(secretFile(from), secretFile(to));
        if (hasMetadata) change.move(metadataFile(from), metadataFile(to));
        change.prune(folderOf(secretFile(from)));
        change.run();
        updateMoved(std::nullopt);
        return;
    }

    // Other recipients: the entry is written anew at `to` and its old files
    // deleted, in one change.
    const Secret secret = readSecret(from, reason);
    // Decrypts with `reason` and seals the secret and its metadata again for the recipients of
    // `to`.
    const SealedEntry sealed = sealEntry(to, secret, readMetadata(from));
    StoreOperation change(paths_.store(), {QStringLiteral("move"), names, {}});
    // The secret is placed create-only, so an entry appearing at `to` since the check fails the
    // whole change with EEXIST. The metadata replaces any stray file there, and the old files are
    // deleted in the same record.
    change.place(QStringLiteral("secret.age"), *sealed.secret, secretFile(to), true);
    change.place(QStringLiteral("metadata.meta.age"), sealed.metadataFile, metadataFile(to), false);
    change.remove(secretFile(from));
    change.remove(metadataFile(from));
    change.prune(folderOf(secretFile(from)));
    try {
        change.run();
    } catch (const std::system_error& e) {
        // EEXIST becomes alreadyExists for `to`; other errors pass on unchanged.
        if (e.code().value() == EEXIST) throw VemraError::alreadyExists(QStringLiteral("entry ") + to.value());
        throw;
    }
    updateMoved(sealed.metadata);
}

// Lists trashed entries, newest first. Each trash folder named by a valid stamp is walked. A file
// with the secret suffix whose name is a valid stored entry name becomes an item; other files are
// skipped. Metadata files are only gathered to name, in `lone`, those with no secret beside them,
// as paths below the store.
std::vector<Store::TrashItem> Store::trashItems(std::vector<Unreadable>* unreadable, QStringList* lone) const
{
    // Finishing pending changes first means a trash or restore that was cut off shows its
    // completed result.
    StoreOperation::finishAll(paths_.store());
    const QString trash = paths_.trash();
    if (!FileIO::exists(trash)) return {};
    std::vector<TrashItem> items;
    for (const QString& stamp : folderNames(trash)) {
        const auto deletedAt = parseTrashStamp(stamp);
        if (!deletedAt) continue;
        const QString folder = trash + u'/' + stamp;
        FileWalk::Result walked = FileWalk::walk(folder);
        if (unreadable) unreadable->insert(unreadable->end(), walked.unreadable.begin(), walked.unreadable.end());
        QStringList secrets, metadata;
        for (const FileWalk::File& f : walked.files) {
            const QString& file = f.relative;
            // Metadata is tested before the secret suffix, so a metadata file is never counted as
            // a secret if its suffix ends in the secret one.
            if (file.endsWith(metadataSuffix)) {
                metadata << file.chopped(metadataSuffix.size());
                continue;
            }
            if (!file.endsWith(secretSuffix)) continue;
            secrets << file.chopped(secretSuffix.size());
            if (auto name = EntryName::stored(secrets.last()))
                items.push_back(TrashItem{*deletedAt, std::move(*name), folder});
        }
        if (lone)
            for (const QString& raw : metadata)
                if (!secrets.contains(raw)) *lone << QStringLiteral(".trash/") + stamp + u'/' + raw + metadataSuffix;
    }
    // Stable, so items with the same stamp keep their walk order.
    std::stable_sort(items.begin(), items.end(),
                     [](const TrashItem& a, const TrashItem& b) { return a.deletedAt > b.deletedAt; });
    return items;
}

// Restores the newest trashed copy of `name`: trashItems lists newest first and find_if takes the
// first match.
void Store::restore(const EntryName& name)
{
    if (StoreOperation::finished(StoreOperation::finishAll(paths_.store()), QStringLiteral("restore"), {name.value()})) {
        updateIndex([&](MetadataIndex::Map& index) { index.erase(name); });
        return;
    }
    if (exists(name)) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
    refuseOtherSpelling(name);
    std::vector<Unreadable> unreadable;
    const std::vector<TrashItem> items = trashItems(&unreadable);
    const auto item = std::find_if(items.begin(), items.end(), [&](const TrashItem& i) { return i.name == name; });
    if (item == items.end()) {
        // The copy may lie in what could not be read.
        if (!unreadable.empty()) throw VemraError::io(unreadable.front().message());
        throw VemraError::notFound(name.value() + QStringLiteral(" in the trash"));
    }

    // Cuts the store folder and its slash off the stamp folder's path, leaving the path relative
    // to the store that steps need.
    const QString stampFolder = item->directory.mid(paths_.store().size() + 1);
    const StoreFolder store(paths_.store());
    std::vector<std::pair<QString, QString>> moves;
    for (const QString& suffix : {secretSuffix, metadataSuffix}) {
        const QString from = stampFolder + u'/' + item->name.value() + suffix;
        // A file is moved back only when present; a copy trashed without metadata restores only
        // its secret.
        if (!store.file(from, name.value()).present()) continue;
        const QString to = name.value() + suffix;
        // Nothing in the store is replaced, a stray metadata file included.
        if (store.entry(name, suffix).present()) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
        moves.emplace_back(from, to);
    }
    StoreOperation change(paths_.store(), {QStringLiteral("restore"), {name.value()}, {}});
    for (const auto& [from, to] : moves) change.move(from, to);
    // The emptied folders of the name, the stamp folder and the trash itself.
    change.prune(folderOf(stampFolder + u'/' + item->name.value() + secretSuffix));
    change.run();

    updateIndex([&](MetadataIndex::Map& index) { index.erase(name); });  // read again, unless damaged
}

// Deletes whole stamp folders strictly older than the cutoff, directly and with no StoreOperation
// record. With olderThanDays 0 every stamp before now goes. Folders whose names are not stamps
// stay. A failure throws, and folders deleted earlier in the loop stay deleted.
int Store::emptyTrash(int olderThanDays)
{
    if (olderThanDays < 0)
        throw VemraError::usage(
            QStringLiteral("the trash is emptied of folders older than 0 or more days, not %1").arg(olderThanDays));
    const QString trash = paths_.trash();
    if (!FileIO::exists(trash)) return 0;
    // The qint64 cast keeps the product from overflowing int: 30 days is 2,592,000 seconds, but
    // about 24,856 days already exceed the int range.
    const QDateTime cutoff = clock_.now().addSecs(-qint64(olderThanDays) * 86'400);
    int deleted = 0;
    for (const QString& stamp : folderNames(trash)) {
        const auto time = parseTrashStamp(stamp);
        // A stamp equal to the cutoff is kept.
        if (!time || !(*time < cutoff)) continue;
        std::error_code error;
        const QString folder = trash + u'/' + stamp;
        std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), error);
        if (error) throw std::system_error(error, "cannot delete " + folder.toStdString());
        ++deleted;
    }
    return deleted;
}

}  // namespace vemra
