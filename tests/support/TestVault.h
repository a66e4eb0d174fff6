#pragma once

#include "core/Age.h"
#include "core/Clock.h"
#include "core/Paths.h"
#include "core/Store.h"
#include "core/Subprocess.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

namespace vemra::test {

// A clock tests move by hand.
class ManualClock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 6), QTime(12, 47, 54), Qt::UTC))
        : now_(std::make_shared<QDateTime>(std::move(start)))
    {
    }
    Clock clock() const
    {
        return Clock([now = now_] { return *now; });
    }
    void set(const QDateTime& moment) { *now_ = moment; }
    void advance(qint64 seconds) { *now_ = now_->addSecs(seconds); }
    QDateTime now() const { return *now_; }

private:
    std::shared_ptr<QDateTime> now_;
};

// A vault made with real age keys: the secret key in "identities", the
// metadata key in "identities.meta", and a backup key kept outside the vault
// (as the user keeps it). The store's ".age-recipients" names secret + backup,
// ".age-recipients.meta" metadata + backup.
class TestVault {
public:
    TestVault();

    const Paths& paths() const { return paths_; }
    QString root() const { return paths_.root(); }
    // The backup identity file, outside the vault root.
    QString backupIdentity() const { return backupIdentity_; }
    QString backupRecipient() const { return backupRecipient_; }
    QString secretKey() const { return secretKey_; }
    QString metadataKey() const { return metadataKey_; }

    Environment environment() const;
    Age age(const Environment& environment) const { return Age(environment); }
    Store store(const Clock& clock = {}) const { return Store(paths_, Age(environment()), clock); }

    // Gives `folder` (relative to the store) its own recipients files with
    // fresh keys (+ the backup key), adding those keys to the vault's identity
    // files. Either kind may be left out. Returns the new identity files.
    struct FolderKeys {
        QString secretKey, metadataKey;
    };
    FolderKeys addFolderRecipients(const QString& folder, bool secret = true, bool metadata = true);

    // `age -d -i identity file` with the plain tool.
    SubprocessResult plainDecrypt(const QString& file, const QString& identity) const;

    // Every file below the root with its bytes and modification time, to show
    // that a failed call changed nothing.
    QMap<QString, QByteArray> snapshot() const;

private:
    TempDir dir_;
    Paths paths_;
    QString backupIdentity_, secretKey_, metadataKey_, backupRecipient_;
};

// Every file below `root` with its bytes, modification time and mode, to show
// that a failed call changed nothing.
QMap<QString, QByteArray> snapshot(const QString& root);

// Makes a new X25519 identity in `path` with age-keygen; returns its recipient.
QString keygen(const QString& path);

}  // namespace vemra::test
