#pragma once

#include "Age.h"
#include "Bytes.h"
#include "Clock.h"
#include "EntryName.h"
#include "Metadata.h"
#include "MetadataIndex.h"
#include "Paths.h"
#include "Secret.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vemra {

// The entry tree under <root>/store: entry x is x.age (the secret) and
// x.meta.age (its metadata), each encrypted to the nearest recipients file.
// Holds no state besides its paths, age runner and clock: every call reads the
// disk afresh. Not thread-safe; callers serialise (the app's vault worker).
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

    using Predicate = std::function<bool(const EntryName&, const Metadata&)>;
    using FileTime = std::chrono::system_clock::time_point;

    // Without an age runner, finds "age" on the extended search path of the
    // process environment (missingTool("age") when absent). Throws io("store
    // not found at <path>. Run scripts/bootstrap-store.sh first.") when the
    // store folder is missing.
    explicit Store(Paths paths, std::optional<Age> age = std::nullopt, Clock clock = {});

    const Paths& paths() const { return paths_; }
    const Age& age() const { return age_; }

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
    // kept. "created" is set when missing, "modified" always.
    void write(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata);

    // As write with a secret, but never replaces an existing secret:
    // alreadyExists("entry <name>") when one is there, even one that appears
    // between the check and the write.
    void create(const EntryName& name, const Secret& secret, const std::optional<Metadata>& metadata);

    // `reason` goes to the confirmation prompt of the secret key.
    Secret readSecret(const EntryName& name, const QString& reason) const;
    // Empty metadata when the entry has no metadata file.
    Metadata readMetadata(const EntryName& name) const;

    // Every entry (or those at and below `under`), sorted. Never fails.
    std::vector<EntryName> list(const std::optional<QString>& under = std::nullopt) const;
    std::vector<EntryName> search(const Predicate& predicate) const;

    // Metadata index (<root>/store/.index.meta.age).
    MetadataIndex::Map allMetadata() const;
    std::optional<MetadataIndex::Map> loadIndex() const;
    bool isFresh(const MetadataIndex::Map& index, const std::vector<EntryName>& names) const;
    void saveIndex(const MetadataIndex::Map& index) const;
    static std::optional<FileTime> modificationDate(const QString& file);
    static QString serializeIndex(const MetadataIndex::Map& index) { return MetadataIndex::serialize(index); }
    static MetadataIndex::Map parseIndex(const QString& text) { return MetadataIndex::parse(text); }

    // Moves, trash and restore. `remove` returns the stamp folder, or nothing
    // when purged.
    std::optional<QString> remove(const EntryName& name, bool purge);
    // `reason` is used only when the new folder has other recipients and the
    // secret must be decrypted to re-encrypt it.
    void move(const EntryName& from, const EntryName& to, const QString& reason);
    // Newest first.
    std::vector<TrashItem> trashItems() const;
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
    void replaceSealed(const Bytes& sealed, const QString& target, bool createOnly) const;
    void updateIndex(const std::function<void(MetadataIndex::Map&)>& change) const;
    MetadataIndex::Map rebuildIndex(const std::vector<EntryName>& names) const;
    void pruneEmptyFolders(QString folder) const;
    void writeEntry(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata,
                    bool createOnly);

    Paths paths_;
    Age age_;
    Clock clock_;
};

}  // namespace vemra
