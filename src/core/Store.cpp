#include "Store.h"

#include "FileIO.h"
#include "Text.h"
#include "VemraError.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

const QString secretRecipientsName = QStringLiteral(".age-recipients");
const QString metadataRecipientsName = QStringLiteral(".age-recipients.meta");

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Depth-first walk below `fd` that never enters or reports hidden names.
// `relative` is the path of the folder below the store, "" at the top.
void walkVisible(int fd, const QString& relative, std::vector<QString>& files)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : (S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        const QString name = QString::fromUtf8(item->d_name);
        const QString path = relative.isEmpty() ? name : relative + u'/' + name;
        if (type == DT_DIR) {
            const int child = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walkVisible(child, path, files);
        } else if (type == DT_REG) {
            files.push_back(path);
        }
    }
    ::closedir(dir);
}

std::vector<QString> visibleFiles(const QString& folder)
{
    std::vector<QString> files;
    const int fd = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) walkVisible(fd, {}, files);
    return files;
}

std::set<EntryName> nameSet(const std::vector<EntryName>& names) { return {names.begin(), names.end()}; }

bool sameNames(const MetadataIndex::Map& index, const std::set<EntryName>& names)
{
    return index.size() == names.size() &&
           std::equal(index.begin(), index.end(), names.begin(), [](const auto& a, const auto& b) { return a.first == b; });
}

// A key that would forge or break a line of the metadata file or the index
// is refused before anything is written, however the fields were built.
void checkFieldNames(const Metadata& metadata)
{
    for (const Metadata::Field& field : metadata.fields)
        if (const auto problem = Metadata::keyProblem(field.key)) throw VemraError::usage(*problem);
}

}  // namespace

Store::Store(Paths paths, std::optional<Age> age, Clock clock)
    : paths_(std::move(paths)), age_(age ? std::move(*age) : Age(processEnvironment())), clock_(std::move(clock))
{
    if (!isFolder(paths_.store()))
        throw VemraError::io(QStringLiteral("store not found at %1. Run scripts/bootstrap-store.sh first.").arg(paths_.store()));
}

bool Store::exists(const EntryName& name) const { return FileIO::exists(secretURL(name)); }

QString Store::secretURL(const EntryName& name) const { return paths_.store() + u'/' + name.value() + QStringLiteral(".age"); }

QString Store::metadataURL(const EntryName& name) const
{
    return paths_.store() + u'/' + name.value() + QStringLiteral(".meta.age");
}

QString Store::recipientsFile(const EntryName& name, RecipientKind kind) const
{
    const QString fileName = kind == RecipientKind::secret ? secretRecipientsName : metadataRecipientsName;
    const QString store = QDir::cleanPath(paths_.store());
    QString folder = QDir::cleanPath(FileIO::parentFolder(secretURL(name)));
    for (;;) {
        const QString candidate = folder + u'/' + fileName;
        if (FileIO::exists(candidate)) return candidate;
        if (folder == store || !folder.startsWith(store + u'/')) break;
        folder = FileIO::parentFolder(folder);
    }
    throw VemraError::io(QStringLiteral("no %1 found for %2 up to the store root").arg(fileName, name.value()));
}

void Store::writeEncrypted(const Bytes& data, const QString& target, const QString& recipients) const
{
    replaceSealed(age_.encrypt(data, recipients), target, false);
}

void Store::replaceSealed(const Bytes& sealed, const QString& target, bool createOnly) const
{
    FileIO::makeFolders(FileIO::parentFolder(target), 0700);
    try {
        if (createOnly)
            FileIO::createFile(target, view(sealed), 0600);
        else
            FileIO::replaceFile(target, view(sealed), 0600);
    } catch (const std::system_error& e) {
        // Only the final rename is the store's own failure; the rest is the platform's.
        const QString text = QString::fromLocal8Bit(e.what());
        if (!createOnly && text.startsWith(QStringLiteral("cannot replace "))) throw VemraError::io(text);
        throw;
    }
}

QString Store::nowStamp() const
{
    QDateTime now = clock_.now();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now.toString(Qt::ISODate);
}

void Store::write(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata)
{
    writeEntry(name, secret, metadata, false);
}

void Store::create(const EntryName& name, const Secret& secret, const std::optional<Metadata>& metadata)
{
    writeEntry(name, secret, metadata, true);
}

void Store::writeEntry(const EntryName& name, const std::optional<Secret>& secret,
                       const std::optional<Metadata>& metadata, bool createOnly)
{
    const QString stamp = nowStamp();
    const bool existed = exists(name);
    if (createOnly && existed) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
    if (!secret && !existed) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    if (metadata) checkFieldNames(*metadata);
    if (!existed) refuseOtherSpelling(name);

    // Everything that can fail without touching the disk comes first, so a
    // missing recipients file or a failed encryption leaves the entry as it was.
    Metadata meta = metadata ? *metadata : (FileIO::exists(metadataURL(name)) ? readMetadata(name) : Metadata{});
    if (!meta[Metadata::created]) meta.set(Metadata::created, stamp);
    meta.set(Metadata::modified, stamp);
    std::optional<Bytes> sealedSecret;
    if (secret) sealedSecret = age_.encrypt(secret->bytes(), recipientsFile(name, RecipientKind::secret));
    const Bytes sealedMeta = age_.encrypt(toBytes(meta.serialized()), recipientsFile(name, RecipientKind::metadata));

    if (sealedSecret) {
        try {
            replaceSealed(*sealedSecret, secretURL(name), createOnly);
        } catch (const std::system_error& e) {
            if (createOnly && e.code().value() == EEXIST)
                throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
            throw;
        }
    }
    replaceSealed(sealedMeta, metadataURL(name), false);

    updateIndex([&](MetadataIndex::Map& index) { index.insert_or_assign(name, meta); });
}

void Store::refuseOtherSpelling(const EntryName& name) const
{
    const std::vector<EntryName> names = list();
    const auto [begin, end] = std::equal_range(names.begin(), names.end(), name);
    for (auto it = begin; it != end; ++it)
        if (it->value() != name.value()) throw VemraError::alreadyExists(QStringLiteral("entry ") + it->value());
}

Secret Store::readSecret(const EntryName& name, const QString& reason) const
{
    if (!exists(name)) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    return Secret(age_.decrypt({secretURL(name), QStringLiteral("entry ") + name.value()}, paths_.secretIdentity(), reason));
}

Metadata Store::readMetadata(const EntryName& name) const
{
    const QString file = metadataURL(name);
    if (FileIO::exists(file)) {
        const Bytes plain =
            age_.decrypt({file, QStringLiteral("entry ") + name.value()}, paths_.metadataIdentity(), std::nullopt);
        return Metadata::parsing(text::decodeLossy(view(plain)));
    }
    if (exists(name)) return {};
    throw VemraError::notFound(QStringLiteral("entry ") + name.value());
}

std::vector<EntryName> Store::list(const std::optional<QString>& under) const
{
    QString prefix;
    if (under && !under->isEmpty()) prefix = under->endsWith(u'/') ? *under : *under + u'/';

    std::vector<EntryName> names;
    for (const QString& path : visibleFiles(paths_.store())) {
        if (!path.endsWith(QStringLiteral(".age")) || path.endsWith(QStringLiteral(".meta.age"))) continue;
        const QString raw = path.chopped(4);
        if (!prefix.isEmpty() && !(raw == *under || raw.startsWith(prefix))) continue;
        if (auto name = EntryName::stored(raw)) names.push_back(std::move(*name));
    }
    std::stable_sort(names.begin(), names.end());
    return names;
}

std::vector<EntryName> Store::search(const Predicate& predicate) const
{
    std::vector<EntryName> found;
    for (const auto& [name, metadata] : allMetadata())
        if (predicate(name, metadata)) found.push_back(name);
    return found;  // the map is already in name order
}

// Metadata index

std::optional<Store::FileTime> Store::modificationDate(const QString& file)
{
    struct stat st {};
    if (::stat(file.toUtf8().constData(), &st) != 0) return std::nullopt;
    return FileTime(std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::optional<MetadataIndex::Map> Store::loadIndex() const
{
    const QString file = paths_.metadataIndex();
    if (!FileIO::exists(file)) return std::nullopt;
    try {
        const Bytes plain = age_.decrypt(file, paths_.metadataIdentity(), std::nullopt);
        return MetadataIndex::parse(text::decodeLossy(view(plain)));
    } catch (const std::exception&) {
        // An unreadable index is no index: the caller rebuilds it.
        return std::nullopt;
    }
}

bool Store::isFresh(const MetadataIndex::Map& index, const std::vector<EntryName>& names) const
{
    if (!sameNames(index, nameSet(names))) return false;
    const auto indexTime = modificationDate(paths_.metadataIndex());
    if (!indexTime) return false;
    for (const EntryName& name : names) {
        const auto time = modificationDate(metadataURL(name));
        if (time && *time > *indexTime) return false;
    }
    return true;
}

void Store::saveIndex(const MetadataIndex::Map& index) const
{
    const QString recipients = paths_.store() + u'/' + metadataRecipientsName;
    if (!FileIO::exists(recipients)) return;
    writeEncrypted(toBytes(MetadataIndex::serialize(index)), paths_.metadataIndex(), recipients);
}

MetadataIndex::Map Store::rebuildIndex(const std::vector<EntryName>& names) const
{
    MetadataIndex::Map index;
    for (const EntryName& name : names) index.insert_or_assign(name, readMetadata(name));
    return index;
}

MetadataIndex::Map Store::allMetadata() const
{
    const std::vector<EntryName> names = list();
    if (auto index = loadIndex(); index && isFresh(*index, names)) return std::move(*index);
    MetadataIndex::Map rebuilt = rebuildIndex(names);
    saveIndex(rebuilt);
    return rebuilt;
}

void Store::updateIndex(const std::function<void(MetadataIndex::Map&)>& change) const
{
    const std::vector<EntryName> names = list();
    MetadataIndex::Map index = loadIndex().value_or(MetadataIndex::Map{});
    change(index);
    if (!sameNames(index, nameSet(names))) index = rebuildIndex(names);
    saveIndex(index);
}

}  // namespace vemra
