#include "Store.h"

#include "Bootstrap.h"
#include "FileIO.h"
#include "StoreFolder.h"
#include "StoreOperation.h"
#include "Parallel.h"
#include "trusted/Bech32.h"
#include "Text.h"
#include "VaultTemporaries.h"
#include "VemraError.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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

bool hiddenLeaf(const QString& relative) { return relative.at(relative.lastIndexOf(u'/') + 1) == u'.'; }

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

bool Store::exists(const EntryName& name) const
{
    const StoreFolder store(paths_.store());
    const bool there = store.entry(name, StoreFolder::secretSuffix).present();
    // A linked metadata file beside a real secret is refused too.
    store.entry(name, StoreFolder::metadataSuffix).present();
    return there;
}

QString Store::secretURL(const EntryName& name) const { return paths_.store() + u'/' + name.value() + StoreFolder::secretSuffix; }

QString Store::metadataURL(const EntryName& name) const
{
    return paths_.store() + u'/' + name.value() + StoreFolder::metadataSuffix;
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
    const Bytes sealed = age_.encrypt(data, recipients);
    FileIO::makeFolders(FileIO::parentFolder(target), 0700);
    try {
        FileIO::replaceFile(target, view(sealed), 0600);
    } catch (const std::system_error& e) {
        // Only the final rename is the store's own failure; the rest is the platform's.
        const QString text = QString::fromLocal8Bit(e.what());
        if (text.startsWith(QStringLiteral("cannot replace "))) throw VemraError::io(text);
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

namespace {

QString secretFile(const EntryName& name) { return name.value() + StoreFolder::secretSuffix; }
QString metadataFile(const EntryName& name) { return name.value() + StoreFolder::metadataSuffix; }

// Stages an entry's two files in a change of the store.
void stage(StoreOperation& change, const EntryName& name, const Bytes* secret, const Bytes& metadata, bool createOnly)
{
    if (secret) change.place(QStringLiteral("secret.age"), *secret, secretFile(name), createOnly);
    change.place(QStringLiteral("metadata.meta.age"), metadata, metadataFile(name), false);
}

// Runs a change that writes entry `name`: a secret file that appeared
// meanwhile is alreadyExists, a failed replacement the store's io error.
void runWrite(StoreOperation& change, const EntryName& name)
{
    try {
        change.run();
    } catch (const std::system_error& e) {
        if (e.code().value() == EEXIST) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
        const QString text = QString::fromLocal8Bit(e.what());
        if (text.startsWith(QStringLiteral("cannot replace "))) throw VemraError::io(text);
        throw;
    }
}

}  // namespace

void Store::writeEntry(const EntryName& name, const std::optional<Secret>& secret,
                       const std::optional<Metadata>& metadata, bool createOnly)
{
    // A create of this name killed half way was this call: it finished it and now replaces what it made.
    const auto done = StoreOperation::finishAll(paths_.store());
    if (createOnly && StoreOperation::finished(done, QStringLiteral("create"), {name.value()})) createOnly = false;
    const bool existed = exists(name);
    if (createOnly && existed) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
    if (!secret && !existed) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    if (!existed) refuseOtherSpelling(name);

    const SealedEntry sealed = sealEntry(name, secret, metadata);
    StoreOperation change(paths_.store(), {createOnly ? QStringLiteral("create") : QStringLiteral("write"), {name.value()}, {}});
    stage(change, name, sealed.secret ? &*sealed.secret : nullptr, sealed.metadataFile, createOnly);
    runWrite(change, name);

    updateIndex([&](MetadataIndex::Map& index) { index.insert_or_assign(name, sealed.metadata); });
}

void Store::createStreamed(const EntryName& name, const Sealer& seal, const std::optional<Metadata>& metadata)
{
    const auto done = StoreOperation::finishAll(paths_.store());
    const bool createOnly = !StoreOperation::finished(done, QStringLiteral("create"), {name.value()});
    if (createOnly && exists(name)) throw VemraError::alreadyExists(QStringLiteral("entry ") + name.value());
    refuseOtherSpelling(name);

    const QString recipients = recipientsFile(name, RecipientKind::secret);
    checkRecipients(recipients, ownRecipients().secret, paths_.secretIdentity());
    const SealedEntry sealed = sealEntry(name, std::nullopt, metadata.value_or(Metadata{}));
    StoreOperation change(paths_.store(), {QStringLiteral("create"), {name.value()}, {}});
    change.placeStreamed(QStringLiteral("secret.age"), [&](int fd) { seal(fd, recipients); }, secretFile(name), createOnly);
    stage(change, name, nullptr, sealed.metadataFile, createOnly);
    runWrite(change, name);

    updateIndex([&](MetadataIndex::Map& index) { index.insert_or_assign(name, sealed.metadata); });
}

Store::SealedEntry Store::sealEntry(const EntryName& name, const std::optional<Secret>& secret,
                                    const std::optional<Metadata>& metadata) const
{
    // Everything that can fail comes before the first change on disk, so a
    // missing recipients file or a failed encryption leaves the entry as it was.
    const QString stamp = nowStamp();
    if (metadata) checkFieldNames(*metadata);
    std::optional<Metadata> kept = metadata;
    if (!kept && !(kept = intactMetadata(name))) throw VemraError::io(damagedText(name));
    SealedEntry sealed{std::move(*kept), std::nullopt, {}};
    Metadata& meta = sealed.metadata;
    if (!meta[Metadata::created]) meta.set(Metadata::created, stamp);
    meta.set(Metadata::modified, stamp);
    const QString text = meta.serialized();
    if (text.toUtf8().size() > maxMetadataText ||
        std::any_of(meta.fields.begin(), meta.fields.end(),
                    [](const Metadata::Field& f) { return f.value.toUtf8().size() > maxMetadataValue; }))
        throw VemraError::io(QStringLiteral("metadata of entry %1 is too large: at most 64 KiB a value, 1 MiB in all")
                                 .arg(name.value()));
    const QString secretRecipients = secret ? recipientsFile(name, RecipientKind::secret) : QString();
    const QString metaRecipients = recipientsFile(name, RecipientKind::metadata);
    // A file this vault's own keys cannot open would be lost on writing.
    if (secret) checkRecipients(secretRecipients, ownRecipients().secret, paths_.secretIdentity());
    checkRecipients(metaRecipients, ownRecipients().metadata, paths_.metadataIdentity());
    if (secret) sealed.secret = age_.encrypt(secret->bytes(), secretRecipients);
    sealed.metadataFile = age_.encrypt(toBytes(text), metaRecipients);
    return sealed;
}

void Store::refuseOtherSpelling(const EntryName& name) const
{
    const std::vector<EntryName> names = list();
    const auto [begin, end] = std::equal_range(names.begin(), names.end(), name);
    for (auto it = begin; it != end; ++it)
        if (it->value() != name.value()) throw VemraError::alreadyExists(QStringLiteral("entry ") + it->value());
}

const Store::OwnRecipients& Store::ownRecipients() const
{
    if (!*ownRecipients_) {
        const Bootstrap keys(paths_, age_.environment());
        auto of = [&](const QString& identity) {
            QStringList all;
            for (const QString& line : keys.recipient(identity).split(u'\n', Qt::SkipEmptyParts)) {
                const QString recipient = text::trimmedWhitespace(line);
                all << recipient;
                // The plug-in writes its keys' recipients as "age1tag1…" or "age1se1…": the same key.
                try {
                    const Bech32::Decoded decoded = Bech32::decode(recipient);
                    if (decoded.hrp == QLatin1String("age1tag") || decoded.hrp == QLatin1String("age1se"))
                        all << Bech32::encode(decoded.hrp == QLatin1String("age1tag") ? QStringLiteral("age1se")
                                                                                      : QStringLiteral("age1tag"),
                                              decoded.data);
                } catch (const VemraError&) {
                }
            }
            return all;
        };
        *ownRecipients_ = OwnRecipients{of(paths_.secretIdentity()), of(paths_.metadataIdentity())};
    }
    return **ownRecipients_;
}

void Store::checkRecipients(const QString& file, const QStringList& own, const QString& identity) const
{
    QFile in(file);
    QStringList lines;
    if (in.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n')) lines << text::trimmedWhitespace(line);
    if (std::any_of(own.begin(), own.end(), [&](const QString& r) { return lines.contains(r); })) return;
    throw VemraError::io(QStringLiteral("%1 does not name the key of %2: nothing was written").arg(file, identity));
}

Secret Store::readSecret(const EntryName& name, const QString& reason) const
{
    // age reads the file opened here, so no link swapped in meanwhile is followed.
    const StoreFolder::Descriptor file = StoreFolder(paths_.store()).entry(name, StoreFolder::secretSuffix).open();
    if (!file) throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    return Secret(age_.decrypt({file.fd(), QStringLiteral("entry ") + name.value()}, paths_.secretIdentity(), reason));
}

QString Store::damagedText(const EntryName& name) const
{
    return QStringLiteral("metadata of entry %1 is not a readable age file").arg(name.value());
}

std::optional<Metadata> Store::intactMetadata(const EntryName& name) const
{
    // A listing reads what calls naming the entry refuse: a link is damaged here.
    StoreFolder::Descriptor file;
    try {
        file = StoreFolder(paths_.store()).entry(name, StoreFolder::metadataSuffix).open();
    } catch (const VemraError&) {
        return std::nullopt;
    }
    if (!file) return Metadata{};
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0 || st.st_size > maxMetadataFile) return std::nullopt;
    try {
        const Bytes plain = age_.decrypt({file.fd(), QStringLiteral("metadata of entry ") + name.value()},
                                         paths_.metadataIdentity(), std::nullopt);
        return Metadata::parsing(text::decodeLossy(view(plain)));
    } catch (const VemraError& e) {
        // A missing tool or identity is no fault of this file.
        if (e.kind() == VemraError::Kind::ageFailed) return std::nullopt;
        if (e.kind() == VemraError::Kind::io && e.description() == damagedText(name)) return std::nullopt;
        throw;
    }
}

Metadata Store::readMetadata(const EntryName& name) const
{
    if (!exists(name) && !StoreFolder(paths_.store()).entry(name, StoreFolder::metadataSuffix).present())
        throw VemraError::notFound(QStringLiteral("entry ") + name.value());
    std::optional<Metadata> meta = intactMetadata(name);
    if (!meta) throw VemraError::io(damagedText(name));
    return std::move(*meta);
}

std::vector<EntryName> Store::list(const std::optional<QString>& under, std::vector<Unreadable>* unreadable) const
{
    Listing listing = listAll();
    if (unreadable) *unreadable = std::move(listing.unreadable);
    std::vector<EntryName>& names = listing.names;
    if (!under || under->isEmpty()) return names;
    const QString prefix = under->endsWith(u'/') ? *under : *under + u'/';
    std::erase_if(names, [&](const EntryName& n) { return !(n.value() == *under || n.value().startsWith(prefix)); });
    return names;
}

namespace {

Store::FileTime fileTime(const timespec& time)
{
    return Store::FileTime(std::chrono::duration_cast<Store::FileTime::duration>(std::chrono::seconds(time.tv_sec) +
                                                                               std::chrono::nanoseconds(time.tv_nsec)));
}

bool endsWith(const char* name, std::string_view suffix)
{
    const size_t n = std::strlen(name);
    return n >= suffix.size() && std::memcmp(name + n - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace

Store::Listing Store::listAll() const
{
    // A change killed half way is finished before anyone sees its entries.
    QStringList notSetAside;
    StoreOperation::finishAll(paths_.store(), &notSetAside);
    // Hidden names (the trash, the index, recipients files) are never entries;
    // only the metadata files' dates are read, for the index.
    FileWalk::Result walked = FileWalk::walk(
        paths_.store(), [](const QString& relative, bool) { return hiddenLeaf(relative); }, VaultTemporaries::inStore,
        [](const char* name) { return endsWith(name, ".meta.age"); }, Parallel::defaultJobs());
    Listing listing;
    listing.unreadable = std::move(walked.unreadable);
    listing.notSetAside = std::move(notSetAside);
    // Views into the walk's paths, which outlive them here.
    QSet<QStringView> secrets;
    std::vector<QStringView> metadata;
    secrets.reserve(qsizetype(walked.files.size() / 2 + 1));
    listing.names.reserve(walked.files.size() / 2 + 1);
    listing.metadataDates.reserve(qsizetype(walked.files.size() / 2 + 1));
    for (const FileWalk::File& file : walked.files) {
        const QString& path = file.relative;
        if (!path.endsWith(QStringLiteral(".age"))) continue;
        if (path.endsWith(QStringLiteral(".meta.age"))) {
            metadata.push_back(QStringView(path).chopped(9));
            listing.metadataDates.insert(path.chopped(9), fileTime(file.modified));
            continue;
        }
        secrets.insert(QStringView(path).chopped(4));
        if (auto name = EntryName::stored(path.chopped(4))) listing.names.push_back(std::move(*name));
    }
    for (QStringView raw : metadata)
        if (!secrets.contains(raw)) listing.lone << raw.toString() + QStringLiteral(".meta.age");
    listing.lone.sort();
    std::stable_sort(listing.names.begin(), listing.names.end());
    return listing;
}

std::vector<EntryName> Store::search(const Predicate& predicate) const
{
    std::vector<EntryName> found;
    for (const auto& [name, metadata] : allMetadata())
        if (predicate(name, metadata)) found.push_back(name);
    return found;  // the map is already in name order
}

// Metadata index

namespace {

// The index file opened once: its date and its text come from one
// descriptor, so a save in between cannot pair them wrongly.
class IndexFile {
public:
    explicit IndexFile(const QString& path) : fd_(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            date_ = fileTime(st.st_mtim);
        } else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~IndexFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    Store::FileTime date() const { return date_; }

private:
    int fd_;
    Store::FileTime date_ = Store::FileTime::min();
};

}  // namespace

std::optional<Store::Index> Store::loadIndex() const
{
    const IndexFile file(paths_.metadataIndex());
    return file.isOpen() ? loadIndex(file.fd(), file.date()) : std::nullopt;
}

std::optional<Store::Index> Store::loadIndex(int fd, FileTime date) const
{
    try {
        const Bytes plain = age_.decrypt({fd, paths_.metadataIndex()}, paths_.metadataIdentity(), std::nullopt);
        return Index{MetadataIndex::parse(view(plain), Parallel::defaultJobs()), date};
    } catch (const std::exception&) {
        // An unreadable index is no index: the caller rebuilds it.
        return std::nullopt;
    }
}

void Store::saveIndex(const MetadataIndex::Map& index, FileTime date) const
{
    const QString recipients = paths_.store() + u'/' + metadataRecipientsName;
    if (!FileIO::exists(recipients)) return;
    const auto sinceEpoch = date.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const timespec modified{seconds.count(),
                            long(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())};
    const Bytes sealed = age_.encrypt(toBytes(MetadataIndex::serialize(index)), recipients);
    FileIO::makeFolders(FileIO::parentFolder(paths_.metadataIndex()), 0700);
    try {
        FileIO::replaceFile(paths_.metadataIndex(), view(sealed), 0600, modified);
    } catch (const std::system_error& e) {
        throw VemraError::io(QString::fromLocal8Bit(e.what()));
    }
}

Store::FileTime Store::indexDateNow()
{
    // File times come from the kernel's coarse clock: a file changed from
    // now on is dated at least its reading now, so one tick earlier and a
    // nanosecond is safely before any such change.
    timespec now {}, tick {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    return fileTime(now) - std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(tick.tv_sec) +
                                                                        std::chrono::nanoseconds(tick.tv_nsec + 1));
}

bool Store::refreshIndex(MetadataIndex::Map& index, const std::vector<EntryName>& names, const Fresh& fresh,
                         std::vector<EntryName>& damaged, const Read& alreadyRead) const
{
    // Both in name order: one pass over each, changing the index in place.
    // An entry is carried at most once, so a name listed twice (two
    // spellings of it) is read again.
    std::vector<EntryName> stale;
    bool changed = false;
    auto found = index.begin();
    for (const EntryName& name : names) {
        while (found != index.end() && found->first < name) {
            found = index.erase(found);
            changed = true;
        }
        if (found != index.end() && found->first == name && fresh(name, found->second)) {
            if (found->first.value() != name.value()) {
                // Keyed by the spelling on disk.
                auto node = index.extract(found++);
                node.key() = name;
                index.insert(found, std::move(node));
            } else {
                ++found;
            }
            continue;
        }
        if (found != index.end() && found->first == name) {
            found = index.erase(found);
            changed = true;
        }
        stale.push_back(name);
    }
    if (found != index.end()) {
        index.erase(found, index.end());
        changed = true;
    }
    std::vector<std::optional<Metadata>> read(stale.size());
    std::vector<size_t> unread;
    for (size_t i = 0; i < stale.size(); ++i) {
        if (const auto done = alreadyRead.constFind(stale[i].value()); done != alreadyRead.cend())
            read[i] = *done;
        else
            unread.push_back(i);
    }
    // One age run each: spread over the cores.
    Parallel::forEach(
        int(unread.size()), Parallel::defaultJobs(),
        [&](int i) { read[unread[size_t(i)]] = intactMetadata(stale[unread[size_t(i)]]); }, {});
    for (size_t i = 0; i < stale.size(); ++i) {
        if (read[i]) {
            index.insert_or_assign(stale[i], std::move(*read[i]));
            changed = true;
        } else {
            damaged.push_back(stale[i]);
        }
    }
    return changed;
}

MetadataIndex::Map Store::allMetadata(Problems* problems, std::vector<TrashItem>* trash) const
{
    const FileTime start = indexDateNow();
    // The index decrypts in age while the store is walked and the entries
    // changed since the index was saved are read.
    const IndexFile file(paths_.metadataIndex());
    std::future<std::optional<Index>> loading = std::async(std::launch::async, [&] {
        return file.isOpen() ? loadIndex(file.fd(), file.date()) : std::nullopt;
    });
    Listing listing = listAll();
    // Dated by the walk, after `start`: an entry found fresh was right at `start`.
    const auto newerThan = [&](const EntryName& name, FileTime date) {
        const auto found = listing.metadataDates.constFind(name.value());
        return found != listing.metadataDates.cend() && *found > date;
    };
    std::vector<EntryName> newer;
    for (const EntryName& name : listing.names)
        if (newerThan(name, file.date())) newer.push_back(name);
    std::vector<std::optional<Metadata>> newerRead(newer.size());
    Parallel::forEach(
        int(newer.size()), Parallel::defaultJobs(), [&](int i) { newerRead[size_t(i)] = intactMetadata(newer[size_t(i)]); },
        {});
    Read read;
    read.reserve(qsizetype(newer.size()));
    for (size_t i = 0; i < newer.size(); ++i) read.insert(newer[i].value(), std::move(newerRead[i]));

    std::optional<Index> loaded = loading.get();
    MetadataIndex::Map index = loaded ? std::move(loaded->entries) : MetadataIndex::Map{};
    const FileTime since = loaded ? loaded->date : FileTime::min();
    const auto fresh = [&](const EntryName& name, const Metadata& indexed) {
        // An entry whose metadata file is gone has none, whatever the index kept.
        if (!listing.metadataDates.contains(name.value())) return indexed.isEmpty();
        return !newerThan(name, since);
    };
    std::vector<EntryName> damaged;
    const bool changed = refreshIndex(index, listing.names, fresh, damaged, read);

    // Damaged entries stay out of the saved index, so each refresh reads
    // them again until they are rewritten or trashed.
    if ((changed || !loaded) && listing.unreadable.empty()) {
        try {
            saveIndex(index, start);
        } catch (const std::exception&) {
            // Best effort: the next call tries again.
        }
    }
    for (const EntryName& name : damaged) index.insert_or_assign(name, Metadata{});
    if (problems) {
        try {
            std::vector<Unreadable> trashUnreadable;  // the trash is not the vault's content
            std::vector<TrashItem> items = trashItems(&trashUnreadable, &listing.lone);
            if (trash) *trash = std::move(items);
        } catch (const std::exception&) {
        }
        *problems = {std::move(listing.unreadable), std::move(damaged), std::move(listing.lone),
                     StoreOperation::takeSetAside(paths_.store()), std::move(listing.notSetAside)};
    }
    return index;
}

void Store::updateIndex(const std::function<void(MetadataIndex::Map&)>& change) const noexcept
{
    try {
        const FileTime start = indexDateNow();
        const Listing listing = listAll();
        if (!listing.unreadable.empty()) return;  // a short listing would drop entries from the index
        const std::vector<EntryName>& names = listing.names;
        std::optional<Index> loaded = loadIndex();
        MetadataIndex::Map index;
        // Without an index every entry is read, the changed one too, all after `start`.
        if (loaded) {
            index = std::move(loaded->entries);
            change(index);
        }
        std::vector<EntryName> damaged;
        // Names only, keeping the old date: what another process changed
        // since stays due for reading at the next listing.
        refreshIndex(index, names, [](const EntryName&, const Metadata&) { return true; }, damaged);
        saveIndex(index, loaded ? loaded->date : start);
    } catch (...) {
        // The entry's files have changed; the next listing brings the index up to date.
    }
}

}  // namespace vemra
