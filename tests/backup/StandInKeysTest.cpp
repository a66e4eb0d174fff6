// Mirror, restore and key replacement of a vault whose device keys are made by
// the age-plugin-se stand-in, as on a real installation.
#include "core/Bootstrap.h"
#include "core/Secret.h"
#include "core/Store.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vemra;
using test::readFile;
using test::TempDir;

namespace {

// Reads a whole file into the Bytes that the backup calls take.
Bytes bytesOf(const QString& file) { return toBytes(QByteArrayView(readFile(file))); }

}  // namespace

TEST(BackupWithStandInKeys, MirrorRestoreAndReplaceTheBackupKey)
{
    TempDir dir;
    QDir().mkpath(dir.file("tmp"));
    const Environment env{{"PATH", QStringLiteral(VEMRA_PLUGIN_DIR) + ":/usr/bin:/bin"},
                          {"HOME", "/nonexistent"},
                          {"LC_ALL", "C"},
                          {"TMPDIR", dir.file("tmp")},
                          {"AGE_PLUGIN_SE_PROMPT", "/bin/true"}};
    const QString backupKey = dir.file("backup-key");
    // keygen writes the identity file and returns its recipient, which the store is then given as
    // its backup recipient.
    const QString backupRecipient = test::keygen(backupKey);

    // The vault on the first computer.
    const Paths first(dir.file("first"));
    const Bootstrap bootstrap(first, env, Age::Terminal::detach, {});
    bootstrap.createKeys();
    bootstrap.createStore(backupRecipient);
    ASSERT_TRUE(readFile(first.store() + "/.age-recipients").startsWith("age1tag"));
    const QMap<QString, QString> secrets{{"github", "token"}, {"hosts/web/sudo", "pass word"}};
    {
        Store store(first, Age(env, Age::Terminal::detach, {}));
        for (const auto& [name, value] : secrets.asKeyValueRange())
            store.write(EntryName(name), Secret::fromString(value), std::nullopt);
        store.allMetadata();
    }
    const MirrorReport mirrored = Mirror(first).sync(dir.file("Mirror"));
    EXPECT_EQ(mirrored.entries, 2);

    // The second computer makes its own keys with the stand-in.
    const Paths second(dir.file("second"));
    std::vector<std::pair<int, int>> steps;
    // The restore decrypts with the backup key alone; the callback collects each (done, total)
    // progress pair, and the last one must be 5 of 5.
    const RestoreReport restored = Restorer(dir.file("Mirror"), second, env, {}, {})
                                       .restore(bytesOf(backupKey), [&](int d, int t) { steps.push_back({d, t}); });
    EXPECT_EQ(restored, (RestoreReport{2, 2, 0}));
    EXPECT_EQ(steps.back(), (std::pair{5, 5}));
    EXPECT_TRUE(readFile(second.secretIdentity()).contains("AGE-PLUGIN-SE-"));
    EXPECT_NE(readFile(second.secretIdentity()), readFile(first.secretIdentity()));
    // Exactly two recipients: the second computer's own device key first, then the backup key's;
    // the first computer's device key is not carried over.
    const QStringList lines = QString::fromUtf8(readFile(second.store() + "/.age-recipients")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("age1tag"));
    EXPECT_EQ(lines[1], backupRecipient);
    {
        Store store(second, Age(env, Age::Terminal::detach, {}));
        for (const auto& [name, value] : secrets.asKeyValueRange())
            EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
    }
    EXPECT_TRUE(QDir(dir.file("tmp")).isEmpty());

    // Replacing the backup key keeps the device keys working.
    const QString newKey = dir.file("new-key");
    const QString newRecipient = test::keygen(newKey);
    // The rotation is given the old backup key's bytes to open the files, and re-encrypts them to
    // the new recipient.
    const RotationReport rotated = KeyRotator(second, env, {}, {}).rotate(bytesOf(backupKey), newRecipient);
    EXPECT_EQ(rotated.files, 4);
    Store store(second, Age(env, Age::Terminal::detach, {}));
    for (const auto& [name, value] : secrets.asKeyValueRange()) {
        EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
        const QString file = store.secretURL(EntryName(name));
        // Plain age now opens each entry with the new key and no longer with the old one, while
        // the store still reads it through the device key.
        EXPECT_EQ(Subprocess::run("/usr/bin/age", {"-d", "-i", newKey, file}, env).status, 0);
        EXPECT_NE(Subprocess::run("/usr/bin/age", {"-d", "-i", backupKey, file}, env).status, 0);
    }
    EXPECT_TRUE(QDir(dir.file("tmp")).isEmpty());
}
