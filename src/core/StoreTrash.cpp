// Store operations that take an entry away or put it elsewhere: moves, the
// trash and restore. Trashed files stay encrypted exactly as they were.

#include "Store.h"

#include "FileIO.h"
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

const QString secretSuffix = QStringLiteral(".age");
const QString metadataSuffix = QStringLiteral(".meta.age");

[[noreturn]] void failSystem(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

// Names in a folder, hidden ones included; throws when it cannot be read.
QStringList folderNames(const QString& folder)
{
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

// Every regular file below `folder`, hidden ones included, relative to it.
void walkAll(const QString& folder, const QString& relative, QStringList& files)
{
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (!dir) return;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray raw(item->d_name);
        if (raw == "." || raw == "..") continue;
        const QString name = QString::fromUtf8(raw);
        const QString path = folder + u'/' + name;
        const QString rel = relative.isEmpty() ? name : relative + u'/' + name;
        struct stat st {};
        if (::lstat(path.toUtf8().constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            walkAll(path, rel, files);
        else if (S_ISREG(st.st_mode))
            files << rel;
    }
    ::closedir(dir);
}

}  // namespace

QString Store::trashStamp(const QDateTime& moment)
{
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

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

void Store::pruneEmptyFolders(QString folder) const
{
    const QString store = QDir::cleanPath(paths_.store());
    folder = QDir::cleanPath(folder);
    while (folder != store && folder.startsWith(store + u'/')) {
        try {
            if (!folderNames(folder).isEmpty()) return;
        } catch (const std::system_error&) {
            return;
        }
        ::rmdir(folder.toUtf8().constData());
        folder = FileIO::parentFolder(folder);
    }
}

std::optional<QString> Store::remove(const EntryName& name, bool purge)
{
    if (!exists(name)) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    QStringList files{secretURL(name)};
    if (FileIO::exists(metadataURL(name))) files << metadataURL(name);

    std::optional<QString> stampFolder;
    if (purge) {
        for (const QString& file : files)
            if (::unlink(file.toUtf8().constData()) != 0) failSystem(errno, "cannot delete", file);
    } else {
        stampFolder = paths_.trash() + u'/' + trashStamp(clock_.now());
        for (const QString& file : files) {
            const QString target =
                *stampFolder + u'/' + name.value() + (file.endsWith(metadataSuffix) ? metadataSuffix : secretSuffix);
            FileIO::makeFolders(FileIO::parentFolder(target), 0700);
            // Trashing the same name twice within a second must fail, not
            // replace the copy already in the trash.
            FileIO::renameNoReplace(file, target);
        }
    }
    pruneEmptyFolders(FileIO::parentFolder(secretURL(name)));
    updateIndex([&](MetadataIndex::Map& index) { index.erase(name); });
    return stampFolder;
}

void Store::move(const EntryName& from, const EntryName& to, const QString& reason)
{
    if (!exists(from)) throw VemraError::notFound(QStringLiteral("entry ") + from.value());
    if (exists(to)) throw VemraError::alreadyExists(QStringLiteral("entry ") + to.value());
    refuseOtherSpelling(to);

    const QString secretFrom = recipientsFile(from, RecipientKind::secret);
    const QString secretTo = recipientsFile(to, RecipientKind::secret);
    const QString metaFrom = recipientsFile(from, RecipientKind::metadata);
    const QString metaTo = recipientsFile(to, RecipientKind::metadata);

    if (secretFrom == secretTo && metaFrom == metaTo) {
        const bool hasMetadata = FileIO::exists(metadataURL(from));
        // A stray metadata file at the target would stop the second rename
        // half way: refuse before moving anything.
        if (hasMetadata && FileIO::exists(metadataURL(to)))
            throw VemraError::alreadyExists(QStringLiteral("entry ") + to.value());
        FileIO::makeFolders(FileIO::parentFolder(secretURL(to)), 0700);
        FileIO::renameNoReplace(secretURL(from), secretURL(to));
        if (hasMetadata) FileIO::renameNoReplace(metadataURL(from), metadataURL(to));
        pruneEmptyFolders(FileIO::parentFolder(secretURL(from)));
        const Metadata moved = readMetadata(to);
        updateIndex([&](MetadataIndex::Map& index) {
            index.erase(from);
            index.insert_or_assign(to, moved);
        });
        return;
    }

    const Secret secret = readSecret(from, reason);
    const Metadata metadata = readMetadata(from);
    create(to, secret, metadata);
    remove(from, true);
}

std::vector<Store::TrashItem> Store::trashItems() const
{
    const QString trash = paths_.trash();
    if (!FileIO::exists(trash)) return {};
    std::vector<TrashItem> items;
    for (const QString& stamp : folderNames(trash)) {
        const auto deletedAt = parseTrashStamp(stamp);
        if (!deletedAt) continue;
        const QString folder = trash + u'/' + stamp;
        QStringList files;
        walkAll(folder, {}, files);
        for (const QString& file : files) {
            if (!file.endsWith(secretSuffix) || file.endsWith(metadataSuffix)) continue;
            if (auto name = EntryName::stored(file.chopped(secretSuffix.size())))
                items.push_back(TrashItem{*deletedAt, std::move(*name), folder});
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const TrashItem& a, const TrashItem& b) { return a.deletedAt > b.deletedAt; });
    return items;
}

void Store::restore(const EntryName& name)
{
    if (exists(name)) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
    refuseOtherSpelling(name);
    const std::vector<TrashItem> items = trashItems();
    const auto item = std::find_if(items.begin(), items.end(), [&](const TrashItem& i) { return i.name == name; });
    if (item == items.end()) throw VemraError::notFound(name.value() + QStringLiteral(" in the trash"));

    struct Move {
        QString from, to;
    };
    std::vector<Move> moves;
    for (const QString& suffix : {secretSuffix, metadataSuffix}) {
        const QString from = item->directory + u'/' + item->name.value() + suffix;
        if (!FileIO::exists(from)) continue;
        const QString to = paths_.store() + u'/' + name.value() + suffix;
        // Nothing in the store is replaced, a stray metadata file included.
        if (FileIO::exists(to)) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
        moves.push_back({from, to});
    }
    for (const Move& m : moves) {
        FileIO::makeFolders(FileIO::parentFolder(m.to), 0700);
        FileIO::renameNoReplace(m.from, m.to);
    }
    pruneEmptyFolders(FileIO::parentFolder(item->directory + u'/' + item->name.value() + secretSuffix));
    ::rmdir(item->directory.toUtf8().constData());  // only if empty; failure is harmless

    const Metadata restored = readMetadata(name);
    updateIndex([&](MetadataIndex::Map& index) { index.insert_or_assign(name, restored); });
}

int Store::emptyTrash(int olderThanDays)
{
    if (olderThanDays < 0)
        throw VemraError::usage(
            QStringLiteral("the trash is emptied of folders older than 0 or more days, not %1").arg(olderThanDays));
    const QString trash = paths_.trash();
    if (!FileIO::exists(trash)) return 0;
    const QDateTime cutoff = clock_.now().addSecs(-qint64(olderThanDays) * 86'400);
    int deleted = 0;
    for (const QString& stamp : folderNames(trash)) {
        const auto time = parseTrashStamp(stamp);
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
