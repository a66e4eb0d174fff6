#pragma once

#include "Age.h"
#include "Bytes.h"
#include "Clock.h"
#include "EntryName.h"
#include "FileWalk.h"
#include "Metadata.h"
#include "MetadataIndex.h"
#include "Paths.h"
#include "Secret.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vemra {

// The entry tree under <root>/store: entry x is x.age (the secret) and
// x.meta.age (its metadata), each encrypted to the nearest recipients file.
// Holds no state besides its paths, age runner and clock: every call reads the
// disk afresh. Not thread-safe; callers serialise (the app's vault worker).
//
// Entry files are reached through StoreFolder, following no link below the
// store folder: every call naming an entry that is a link, or lies below a
// linked folder, is refused("entry <name> is not a regular entry").
//
// Errors: VemraError as documented per call; file-system failures pass
// through as std::system_error naming the file.
class Store {
public:
    enum class RecipientKind { secret, metadata };

    struct TrashItem {
        QDateTime deletedAt;  // UTC, whole seconds
        EntryName name;
        QString directory;  // the stamp folder holding its files
    };

    // What a listing could not read. The entries in unreadable folders are
    // missing from its result; damaged entries (a metadata file that does not
    // decrypt or is too large to be metadata) are in it with empty metadata.
    // Metadata files without their secret file (in the store or its trash)
    // belong to no entry; they are named by their path below the store.
    // What was newly set aside from the unfinished changes (StoreOperation)
    // is named once, by its name in the set-aside folder; what should have
    // been and could not be is named by every listing, by its path below the
    // store.
    struct Problems {
        std::vector<Unreadable> folders;
        std::vector<EntryName> damaged;
        QStringList lone;
        QStringList setAside;
        QStringList notSetAside;
        bool empty() const
        {
            return folders.empty() && damaged.empty() && lone.empty() && setAside.empty() && notSetAside.empty();
        }
    };

    // Metadata limits, in bytes of UTF-8: one value, the whole text on write,
    // and a file that is decrypted at all.
    static constexpr qsizetype maxMetadataValue = 64 * 1024;
    static constexpr qsizetype maxMetadataText = 1024 * 1024;
    static constexpr qint64 maxMetadataFile = 2 * 1024 * 1024;

    using Predicate = std::function<bool(const EntryName&, const Metadata&)>;
    using FileTime = std::chrono::system_clock::time_point;

    // Without an age runner, finds "age" on the extended search path of the
    // process environment (missingTool("age") when absent). Throws io("store
    // not found at <path>. Run scripts/bootstrap-store.sh first.") when the
    // store folder is missing.
    explicit Store(Paths paths, std::optional<Age> age = std::nullopt, Clock clock = {});

    const Paths& paths() const { return paths_; }
    const Age& age() const { return age_; }
    const Clock& clock() const { return clock_; }

    // Whether the entry's secret file is there; io("cannot read <path>: ...")
    // when it cannot be reached for any cause but a missing file or folder,
    // refused when either file is a link or lies below one.
    bool exists(const EntryName& name) const;
    QString secretURL(const EntryName& name) const;
    QString metadataURL(const EntryName& name) const;

    // The nearest recipients file of that kind from the entry's folder up to
    // the store folder; io("no <file> found for <name> up to the store root").
    QString recipientsFile(const EntryName& name, RecipientKind kind) const;

    // Encrypts first (a failure changes nothing on disk), then replaces the
    // file whole (0600; new folders 0700).
    void writeEncrypted(const Bytes& data, const QString& target, const QString& recipients) const;

    // Creates or updates an entry. With no secret the entry must exist
    // (notFound("entry <name>")); with no metadata its current metadata is
    // kept, and a damaged metadata file refuses the write. "created" is set
    // when missing, "modified" always. Metadata over the size limits is refused.
    void write(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata);

    // As write with a secret, but never replaces an existing secret:
    // alreadyExists("entry <name>") when one is there, even one that appears
    // between the check and the write.
    void create(const EntryName& name, const Secret& secret, const std::optional<Metadata>& metadata);

    // As create, with the secret written by `seal` into the secret file's
    // descriptor, given the recipients file (say, age streaming a large file
    // through), so it never lies in memory whole. What `seal` throws passes
    // on and nothing is written.
    using Sealer = std::function<void(int fd, const QString& recipientsFile)>;
    void createStreamed(const EntryName& name, const Sealer& seal, const std::optional<Metadata>& metadata);

    // `reason` goes to the confirmation prompt of the secret key.
    Secret readSecret(const EntryName& name, const QString& reason) const;
    // Empty metadata when the entry has no metadata file; io("metadata of
    // entry <name> is not a readable age file") when it is damaged.
    Metadata readMetadata(const EntryName& name) const;

    // Every entry (or those at and below `under`), sorted. Never fails: what
    // it cannot read goes to `unreadable` when given.
    std::vector<EntryName> list(const std::optional<QString>& under = std::nullopt,
                                std::vector<Unreadable>* unreadable = nullptr) const;
    std::vector<EntryName> search(const Predicate& predicate) const;

    // Metadata index (<root>/store/.index.meta.age). Every listed entry's
    // metadata: from the index where it is fresh, read afresh where the index
    // lacks it or has it stale. Saving the index is best effort, and a short
    // listing saves none.
    // The saved index's date is the moment up to which its every entry is
    // known right: a metadata file dated later is read again. It is never later
    // than the start of the reads that made it, so a file rewritten meanwhile
    // is read at the next listing.
    // With `problems`, the trash is walked too (for its lone metadata); its
    // items go to `trash` when given.
    MetadataIndex::Map allMetadata(Problems* problems = nullptr, std::vector<TrashItem>* trash = nullptr) const;
    struct Index {
        MetadataIndex::Map entries;
        FileTime date;
    };
    std::optional<Index> loadIndex() const;
    // The index from the open file `fd`, dated `date`.
    std::optional<Index> loadIndex(int fd, FileTime date) const;
    void saveIndex(const MetadataIndex::Map& index, FileTime date) const;
    // Now, less a tick of the clock file times are taken from.
    static FileTime indexDateNow();
    static QString serializeIndex(const MetadataIndex::Map& index) { return MetadataIndex::serialize(index); }
    static MetadataIndex::Map parseIndex(const QString& text) { return MetadataIndex::parse(text); }

    // Moves, trash and restore. `remove` returns the stamp folder, or nothing
    // when purged.
    //
    // Every call that changes entry files changes them whole (StoreOperation):
    // one killed half way is finished by the next store call, and a repeat of
    // the killed call then succeeds as the call it finished.
    std::optional<QString> remove(const EntryName& name, bool purge);
    // `reason` is used only when the new folder has other recipients and the
    // secret must be decrypted to re-encrypt it.
    void move(const EntryName& from, const EntryName& to, const QString& reason);
    // Newest first; stamp folders it cannot read wholly go to `unreadable`,
    // metadata files without their secret file to `lone`.
    std::vector<TrashItem> trashItems(std::vector<Unreadable>* unreadable = nullptr, QStringList* lone = nullptr) const;
    void restore(const EntryName& name);
    // Deletes stamp folders older than that many whole days; returns how many.
    // A negative count is refused with VemraError::usage.
    int emptyTrash(int olderThanDays);

    // The trash stamp folder name of a moment: "yyyyMMdd-HHmmss" in UTC.
    static QString trashStamp(const QDateTime& moment);
    static std::optional<QDateTime> parseTrashStamp(const QString& text);

private:
    // alreadyExists("entry <spelling on disk>") when an entry equal to `name`
    // in NFC is stored under another spelling: two files would hold one name.
    void refuseOtherSpelling(const EntryName& name) const;
    QString nowStamp() const;
    // Everything an entry write needs, checked and encrypted; changes nothing.
    struct SealedEntry {
        Metadata metadata;
        std::optional<Bytes> secret;
        Bytes metadataFile;
    };
    SealedEntry sealEntry(const EntryName& name, const std::optional<Secret>& secret,
                          const std::optional<Metadata>& metadata) const;
    // Every entry, sorted, with what could not be read, lone metadata files
    // and the dates of the metadata files (by entry name as stored).
    struct Listing {
        std::vector<EntryName> names;
        std::vector<Unreadable> unreadable;
        QStringList lone;
        QHash<QString, FileTime> metadataDates;
        QStringList notSetAside;
    };
    Listing listAll() const;
    // Carries over the index's entries that `fresh` accepts (given the name
    // and the index's metadata; `names` in name order) and reads the rest, on
    // several threads; damaged files go to `damaged`. Returns whether
    // anything was read or dropped.
    // Entries in `read` (by name, absent when damaged) were read already.
    using Read = QHash<QString, std::optional<Metadata>>;
    using Fresh = std::function<bool(const EntryName&, const Metadata&)>;
    bool refreshIndex(MetadataIndex::Map& index, const std::vector<EntryName>& names, const Fresh& fresh,
                      std::vector<EntryName>& damaged, const Read& read = {}) const;
    // Never fails: the entry's files have already changed.
    void updateIndex(const std::function<void(MetadataIndex::Map&)>& change) const noexcept;
    // Empty when there is no metadata file; none when the file is damaged.
    std::optional<Metadata> intactMetadata(const EntryName& name) const;
    QString damagedText(const EntryName& name) const;
    void writeEntry(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata,
                    bool createOnly);

    // The recipients of "identities" and "identities.meta" (a plug-in key in
    // both of its encodings), computed on the first write.
    struct OwnRecipients {
        QStringList secret, metadata;
    };
    const OwnRecipients& ownRecipients() const;
    void checkRecipients(const QString& file, const QStringList& own, const QString& identity) const;

    Paths paths_;
    Age age_;
    Clock clock_;
    std::shared_ptr<std::optional<OwnRecipients>> ownRecipients_ = std::make_shared<std::optional<OwnRecipients>>();
};

}  // namespace vemra
