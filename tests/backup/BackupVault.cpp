/*
 * Builds the backup test vault through Store. It has five live entries with description metadata,
 * one entry written and then trashed, the metadata index, two encrypted files under .trusted, and
 * two sealed files in a quarantine folder beside the store. secrets_ and sealed_ record the
 * plaintext written, so tests can check values after a backup or a rotation. vaultFiles lists the
 * .age files a key rotation has to rewrite, and deviceKeyFor says which device key must still open
 * each of them.
 */
#include "BackupVault.h"

#include "core/Age.h"
#include "core/Secret.h"

#include <QDir>
#include <QDirIterator>

namespace vemra::test {

BackupVault::BackupVault()
{
    Store s = store();
    const std::pair<const char*, const char*> entries[] = {
        {"github", "gh-token-1"},
        {"hosts/web/sudo", "sudo pass\nsecond line"},
        {"hosts/web/db password", "db"},
        {"notes/deep/down/note", "a note"},
        {"aws@prod", "AKIA-and-more"},
    };
    for (const auto& [name, value] : entries) {
        Metadata m;
        // The description includes the entry name, e.g. "about github", so every entry's metadata
        // differs.
        m.set(Metadata::description, QStringLiteral("about ") + name);
        s.write(EntryName(name), Secret::fromString(value), m);
        secrets_.insert(name, value);
    }
    // Written without metadata, then removed with false, which leaves it as the header's trashed
    // entry. It stays out of secrets_ because it is not a live entry.
    s.write(EntryName("old/gone"), Secret::fromString("trashed"), std::nullopt);
    s.remove(EntryName("old/gone"), false);
    s.allMetadata();  // writes the index

    const QString trusted = paths().store() + "/.trusted";
    QDir().mkpath(trusted);
    // The .meta.age circle file is encrypted to the metadata recipients and the shares file to the
    // secret recipients. This matches deviceKeyFor's split by suffix.
    s.writeEncrypted(toBytes(QByteArrayView("{\"circle\":1}")), trusted + "/circle.meta.age",
                     paths().store() + "/.age-recipients.meta");
    s.writeEncrypted(toBytes(QByteArrayView("{\"shares\":1}")), trusted + "/shares.age",
                     paths().store() + "/.age-recipients");

    // The manifest is sealed too, but seal keeps it out of sealed_, which maps only the data
    // files.
    seal("0D3C5E5A-0000-4000-8000-000000000001.age", "sealed file one");
    seal("manifest.meta.age", "[{\"name\":\"one\"}]");
}

void BackupVault::seal(const QString& name, const QByteArray& plaintext)
{
    const QString folder = root() + "/quarantine";
    QDir().mkpath(folder);
    // Recipients are chosen by exact name: manifest.meta.age goes to the metadata recipients and
    // any other name to the secret recipients. For the two files the constructor seals, this
    // agrees with deviceKeyFor.
    const QString recipients =
        paths().store() + (name == "manifest.meta.age" ? "/.age-recipients.meta" : "/.age-recipients");
    writeFile(folder + "/" + name, toByteArray(Age(environment()).encrypt(toBytes(QByteArrayView(plaintext)), recipients)));
    if (name != "manifest.meta.age") sealed_.insert(name, plaintext);
}

Environment BackupVault::backupEnvironment() const
{
    Environment env = environment();
    // A TMPDIR used only by this vault, so leftInTemp sees whatever the backup code leaves behind.
    env.insert("TMPDIR", temp_.path());
    return env;
}

QStringList BackupVault::leftInTemp() const
{
    // Hidden entries are listed too, so a leftover dotfile also makes the list non-empty.
    return QDir(temp_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList BackupVault::vaultFiles() const
{
    QStringList files;
    for (const QString& top : {paths().store(), root() + "/quarantine"}) {
        QDirIterator it(top, {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next().mid(root().size() + 1);
    }
    // Sorted so that two listings of the same files compare equal whatever order the directories
    // return.
    files.sort();
    return files;
}

QString BackupVault::deviceKeyFor(const QString& relative) const
{
    // Decided by suffix alone: store/github.meta.age needs the metadata key, and store/github.age
    // needs the secret key.
    return relative.endsWith(".meta.age") ? metadataKey() : secretKey();
}

}  // namespace vemra::test
