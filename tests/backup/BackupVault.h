#pragma once

#include "core/Environment.h"
#include "core/Store.h"
#include "support/TestVault.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace vemra::test {

// A real vault with what a backup must carry: nested entries with metadata, a
// trashed entry, the trusted-circle files, the metadata index and sealed files
// with their manifest in "quarantine".
class BackupVault : public TestVault {
public:
    BackupVault();

    Store openStore() const { return store(); }
    // Live entries and their secret values.
    const QMap<QString, QString>& secrets() const { return secrets_; }
    // Quarantined file name → plaintext.
    const QMap<QString, QByteArray>& sealed() const { return sealed_; }

    // The environment for the backup code: the test tools plus a TMPDIR of
    // its own, which must be empty again after every operation.
    Environment backupEnvironment() const;
    QString privateTemp() const { return temp_.path(); }
    QStringList leftInTemp() const;

    // Every ".age" file below the store (trash included) and the quarantine,
    // relative to the root.
    QStringList vaultFiles() const;
    // The key of the device that opens a vault file of that name.
    QString deviceKeyFor(const QString& relative) const;

    void seal(const QString& name, const QByteArray& plaintext);

private:
    TempDir temp_;
    QMap<QString, QString> secrets_;
    QMap<QString, QByteArray> sealed_;
};

}  // namespace vemra::test
