// A backup key replacement through the model, with the mirror run and the
// Trash move that follow it, killed at each fsync its process makes in turn
// (from the first on, until a run ends without a kill), then the program
// started again. Wherever the kill came, the vault opens with a key whose
// file lies at a visible name, or it waits in its journal for the start,
// which finishes it to such a file; nothing was reported done; the old key
// file went to the Trash only once the new one was in place and the copy
// held the new key; and what a killed run staged is gone after the next
// replacement or finishing.

#include "PluginVault.h"
#include "core/Bootstrap.h"
#include "core/KnownKeyFiles.h"
#include "core/Secret.h"
#include "core/VemraError.h"
#include "core/backup/Mirror.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <optional>

using namespace vemra;
using namespace vemra::test;

namespace {

const QString oldName = QStringLiteral("vemra-backup-key-2026-01-01.age");
const QString newName = QStringLiteral("vemra-backup-key-2026-12-06.age");
const QString oldWords = QStringLiteral("old words of the old key");
const QString newWords = QStringLiteral("new words of the new key");

// Everything a run starts from: a vault with a few entries, its copy with
// the old key file beside it (known as the vault's), and the new keys.
class Template {
public:
    Template()
    {
        Store store = vault.store();
        for (const char* name : {"github", "mail/work", "notes/wifi"}) store.write(EntryName(name), Secret::fromString(name), {});
        store.allMetadata();
        run("/bin/cp", {"-a", vault.root(), dir.file("vault")});
        QDir().mkpath(dir.file("mirror"));
        QDir().mkpath(dir.file("keys"));
        Mirror(Paths(dir.file("vault")), {}, vault.environment()).sync(dir.file("mirror"));
        oldBytes = toByteArray(bootstrap().encryptWithPassphrase(identity(vault.backupIdentity()), oldWords));
        writeFile(dir.file("mirror/" + oldName), oldBytes);
        KnownKeyFiles::add(Paths(dir.file("vault")), KnownKeyFiles::digest(oldBytes), vault.backupRecipient());
        newRecipient = keygen(dir.file("keys/new"));
        newerRecipient = keygen(dir.file("keys/newer"));
    }

    Bootstrap bootstrap() const { return Bootstrap(vault.paths(), vault.environment(), Age::Terminal::detach, {}); }
    static Bytes identity(const QString& file) { return toBytes(QByteArrayView(readFile(file))); }

    void run(const QString& program, const QStringList& args) const
    {
        const SubprocessResult r = Subprocess::run(program, args, vault.environment());
        if (r.status != 0) throw std::runtime_error(r.stderrText().toStdString());
    }

    PluginVault vault;
    TempDir dir;
    QByteArray oldBytes;
    QString newRecipient, newerRecipient;
};

// One run's copy of the template, and the driver on it.
class Copy {
public:
    explicit Copy(const Template& t) : t_(t)
    {
        t.run("/bin/cp", {"-a", t.dir.path() + "/.", dir.path()});
        QDir().mkpath(dir.file("home/.config/Vemra"));
        writeFile(dir.file("home/.config/Vemra/Vemra.conf"),
                  "[General]\nmirrorEnabled=true\nmirrorDestination=" + mirror().toUtf8() + "\n");
    }

    QString vault() const { return dir.file("vault"); }
    QString mirror() const { return dir.file("mirror"); }
    QString trash() const { return dir.file("home/data/Trash/files"); }
    QString key(const QString& name) const { return dir.file("keys/" + name); }

    SubprocessResult drive(const QStringList& args, const QString& words, std::optional<long> killAt = {},
                           const QString& countTo = {}) const
    {
        Environment env = t_.vault.environment();
        env.insert("PASSAGE_DIR", vault());
        env.insert("HOME", dir.file("home"));
        env.insert("XDG_CONFIG_HOME", dir.file("home/.config"));
        env.insert("XDG_DATA_HOME", dir.file("home/data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LD_PRELOAD", VEMRA_KILL_AT_FSYNC);
        if (killAt) env.insert("VEMRA_KILL_AT_FSYNC", QString::number(*killAt));
        if (!countTo.isEmpty()) env.insert("VEMRA_COUNT_FSYNCS", countTo);
        const Bytes input = toBytes(QByteArrayView(words.toUtf8()));
        return Subprocess::run(VEMRA_REPLACE_DRIVER, args, env, &input);
    }
    SubprocessResult replace(std::optional<long> killAt = {}, const QString& countTo = {}) const
    {
        return drive({"replace", mirror() + "/" + oldName, key("new"), mirror() + "/" + newName}, oldWords + "\n" + newWords + "\n",
                     killAt, countTo);
    }

    // The identity the key file at `file` holds under `words`; none when it
    // is not there or does not open.
    std::optional<Bytes> keyIn(const QString& file, const QString& words) const
    {
        if (!QFileInfo::exists(file)) return std::nullopt;
        try {
            return t_.bootstrap().decryptWithPassphrase(file, words);
        } catch (const VemraError&) {
            return std::nullopt;
        }
    }

    // Every age file below `folder` opens with the key in `identity`.
    bool allOpenWith(const QString& folder, const QString& identity) const
    {
        QDirIterator it(folder, {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            ++files;
            if (Subprocess::run("/usr/bin/age", {"-d", "-i", identity, it.next()}, t_.vault.environment()).status != 0) return false;
        }
        return files > 3;
    }

    // The backup recipients the store's recipients file names.
    QStringList backupLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(readFile(vault() + "/store/.age-recipients")).split('\n'))
            if (line == t_.vault.backupRecipient() || line == t_.newRecipient || line == t_.newerRecipient) lines << line;
        return lines;
    }

    // Staged key files in the copy's folder.
    QStringList staged() const
    {
        static const QRegularExpression form("^\\..+\\.age\\.[0-9A-F-]{36}\\.tmp$");
        return QDir(mirror()).entryList(QDir::Files | QDir::Hidden).filter(form);
    }

    bool journal() const { return QFileInfo::exists(vault() + "/.backup-key-rotation"); }

    TempDir dir;

private:
    const Template& t_;
};

// The vault opens with a key that has a file at a visible name, or its
// journal waits for the start; the old key file lies at its name, or in
// the Trash once the vault and its copy hold the new key and its file is in
// place.
void expectAKeyWithAFile(const Template& t, const Copy& r)
{
    const QString oldFile = r.mirror() + "/" + oldName;
    const bool oldThere = QFileInfo::exists(oldFile);
    EXPECT_EQ(readFile(oldThere ? oldFile : r.trash() + "/" + oldName), t.oldBytes);
    const bool newThere = r.keyIn(r.mirror() + "/" + newName, newWords) == Template::identity(r.key("new"));
    if (r.journal()) {
        EXPECT_TRUE(oldThere);
        EXPECT_TRUE(newThere);
        return;
    }
    const QStringList backup = r.backupLines();
    ASSERT_EQ(backup.size(), 1) << backup.join(' ').toStdString();
    if (backup.front() == t.vault.backupRecipient()) {
        EXPECT_TRUE(oldThere);
        EXPECT_TRUE(r.allOpenWith(r.vault() + "/store", t.vault.backupIdentity()));
    } else {
        EXPECT_TRUE(newThere);
        EXPECT_TRUE(r.allOpenWith(r.vault() + "/store", r.key("new")));
        if (!oldThere) {
            EXPECT_TRUE(r.allOpenWith(r.mirror() + "/vault", r.key("new")));
        }
    }
}

}  // namespace

TEST(KilledReplacement, TheNewKeyAlwaysHasAFile)
{
    const Template t;

    // A whole run, counting its flushes; then one run killed at each.
    long flushes = 0;
    {
        const Copy r(t);
        const SubprocessResult whole = r.replace(std::nullopt, r.dir.file("count"));
        ASSERT_EQ(whole.status, 0) << whole.stdoutText().toStdString() << whole.stderrText().toStdString();
        EXPECT_EQ(whole.stdoutText(), QStringLiteral("done %1/%2 keyring=not-asked trashed=%3\n").arg(r.mirror(), newName, oldName));
        expectAKeyWithAFile(t, r);
        EXPECT_TRUE(r.allOpenWith(r.mirror() + "/vault", r.key("new")));
        EXPECT_FALSE(r.allOpenWith(r.vault() + "/store", t.vault.backupIdentity()));
        EXPECT_EQ(r.staged(), QStringList());
        flushes = readFile(r.dir.file("count")).trimmed().toLong();
        ASSERT_GT(flushes, 10);
    }
    RecordProperty("flushes", int(flushes));

    std::atomic<int> killed = 0, staging = 0, journalled = 0;
    parallel(size_t(flushes) + 2, [&](size_t i) {
        const long n = long(i) + 1;
        SCOPED_TRACE(QStringLiteral("killed at fsync %1").arg(n).toStdString());
        const Copy r(t);
        const SubprocessResult run = r.replace(n);
        if (run.status == 0) {
            // It ended before the n-th flush.
            EXPECT_TRUE(run.stdoutText().startsWith("done ")) << run.stdoutText().toStdString();
            expectAKeyWithAFile(t, r);
            return;
        }
        ++killed;
        ASSERT_EQ(run.status, 128 + 9) << run.stderrText().toStdString();
        EXPECT_FALSE(run.stdoutText().contains("done")) << run.stdoutText().toStdString();
        expectAKeyWithAFile(t, r);

        // The next start finishes what the journal holds, with the old key
        // and the new key written again under the passphrase given now.
        const bool unfinished = r.journal();
        const QStringList left = r.staged();
        const SubprocessResult start = r.drive({"start", r.mirror() + "/" + oldName, r.mirror() + "/finished.age"},
                                               oldWords + "\nfinishing words\n");
        ASSERT_EQ(start.status, 0) << start.stdoutText().toStdString() << start.stderrText().toStdString();
        if (unfinished) {
            ++journalled;
            EXPECT_TRUE(start.stdoutText().startsWith("done " + r.mirror() + "/finished.age "))
                << start.stdoutText().toStdString();
            EXPECT_FALSE(r.journal());
            EXPECT_EQ(r.keyIn(r.mirror() + "/finished.age", "finishing words"), Template::identity(r.key("new")));
            EXPECT_TRUE(r.allOpenWith(r.vault() + "/store", r.key("new")));
            EXPECT_EQ(r.staged(), QStringList());
        } else {
            EXPECT_EQ(start.stdoutText(), "settled\n");
        }

        // The next replacement takes away what a killed one staged.
        if (!left.isEmpty() && !unfinished) {
            ++staging;
            ASSERT_EQ(r.backupLines(), QStringList{t.vault.backupRecipient()});
            const SubprocessResult next = r.drive(
                {"replace", r.mirror() + "/" + oldName, r.key("newer"), r.mirror() + "/vemra-backup-key-2027-01-01.age"},
                oldWords + "\nnewer words\n");
            EXPECT_TRUE(next.stdoutText().startsWith("done ")) << next.stdoutText().toStdString() << next.stderrText().toStdString();
            EXPECT_EQ(r.staged(), QStringList());
            EXPECT_TRUE(r.allOpenWith(r.vault() + "/store", r.key("newer")));
        }
    });
    // The kills came on both sides of the journal, and while a file was staged.
    EXPECT_GT(killed, 0);
    EXPECT_GT(journalled, 0);
    EXPECT_GT(staging, 0);
    RecordProperty("killed", killed.load());
    RecordProperty("journalled", journalled.load());
    RecordProperty("staging", staging.load());
}
