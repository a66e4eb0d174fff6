#pragma once

#include "AuditTrail.h"

#include "core/Age.h"
#include "core/Clock.h"
#include "core/Paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include <sys/stat.h>
#include <vector>

namespace vemra {

// One sealed file as the manifest records it.
struct QuarantineItem {
    QString id;             // lowercase UUID; the sealed file is <id>.age
    QString originalPath;   // where the file was sealed from
    qint64 size = 0;        // bytes sealed
    QDateTime sealedAt;     // UTC, whole seconds
    std::optional<QString> note;

    QJsonObject toJson() const;
    // Throws ScanDecodingError for a missing or ill-typed member.
    static QuarantineItem fromJson(const QJsonObject& object);
    friend bool operator==(const QuarantineItem&, const QuarantineItem&) = default;
};

// Files the scanner found secrets in, sealed away: "quarantine" in the vault
// root holds one age file per sealed file (to the secret recipients) and the
// encrypted manifest "manifest.meta.age" (to the metadata recipients).
//
// Every change of the manifest holds an exclusive lock on the folder, so seals,
// restores and deletes from any thread or process never lose each other's
// records. The manifest is untrusted input: ids and paths in it never lead
// outside the quarantine folder or onto an existing file.
//
// Errors: VemraError (io, refused, alreadyExists, ageFailed, missingTool);
// file-system failures as std::system_error naming the file; an unreadable
// manifest as ScanDecodingError.
class Quarantine {
public:
    static inline const QString folderName = QStringLiteral("quarantine");
    static inline const QString manifestName = QStringLiteral("manifest.meta.age");

    Quarantine(Paths paths, Age age, Clock clock = {}, std::optional<AuditTrail> audit = std::nullopt);

    QString directory() const;
    QString manifest() const;
    // The sealed copy of an item; refused for an id that is not a lowercase UUID.
    QString sealedFile(const QuarantineItem& item) const;

    // Newest first; items sealed in the same second keep their manifest order.
    // Empty, without running age, when there is no manifest.
    std::vector<QuarantineItem> items() const;
    // Encrypts the regular file at `file` into the quarantine, records it, then
    // overwrites and removes the original, only once the sealed copy and the
    // record are on disk. Refuses links, FIFOs, devices and files in the vault.
    // A seal of the same unchanged file that was killed after recording it is
    // finished instead: the original goes, no second item is added. What
    // killed writers left in the quarantine is removed on the way.
    QuarantineItem seal(const QString& file, const std::optional<QString>& note);
    // Writes the content back to `target` (else the original path) with mode
    // 0600, never over anything already there, then removes the item.
    // `reason` goes to the secret key's confirmation prompt.
    QString restore(const QuarantineItem& item, const std::optional<QString>& target, const QString& reason);
    // Drops the item's record and its sealed copy; a copy already gone is no error.
    void remove(const QuarantineItem& item);

    // The manifest's JSON: a compact array with sorted keys.
    static QByteArray encodeManifest(const std::vector<QuarantineItem>& items);
    static std::vector<QuarantineItem> decodeManifest(const QByteArray& json);
    static bool isValidID(const QString& id);

private:
    std::vector<QuarantineItem> readManifest() const;
    void saveManifest(const std::vector<QuarantineItem>& items) const;
    void ensureFolder() const;
    // Removes the record, then the sealed copy.
    void drop(const QuarantineItem& item);
    void record(const QString& verb, const QString& command, const QString& result) const;
    // A hidden record of a seal in progress, with the original's identity.
    QString sealRecord(const QString& id) const;
    static QJsonObject identity(const QString& id, const QString& path, const struct ::stat& file);
    // Settles the records of killed seals; the item of `path` when its seal
    // was recorded and the file is unchanged (its original is then removed).
    std::optional<QuarantineItem> finishSeals(const QString& path, const struct ::stat& file,
                                              const std::vector<QuarantineItem>& current);

    Paths paths_;
    Age age_;
    Clock clock_;
    std::optional<AuditTrail> audit_;
};

}  // namespace vemra
