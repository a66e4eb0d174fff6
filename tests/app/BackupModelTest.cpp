// The model's mirror, trusted-circle, key-replacement, terminal and keyring
// operations on a real vault, with the keyring of a private D-Bus session.
#include "support/QtPrint.h"
#include "BackupFixture.h"
#include "core/Paths.h"
#include "core/ShellIntegration.h"
#include "core/backup/RotationJournal.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

class BackupModel : public BackupFixture {
protected:
    QString lastAuditResult() const { return auditLines().empty() ? QString() : std::get<3>(auditLines().back()); }

    void putEntries(int n)
    {
        for (int i = 0; i < n; ++i)
            put(QStringLiteral("servers/host-%1").arg(i, 2, 10, QChar(u'0')), "pw-" + QByteArray::number(i));
    }

    AppModel::Shares create(const QStringList& names, int threshold, const AppModel::KeySource& source, QString* error)
    {
        std::optional<AppModel::Shares> shares;
        std::optional<QString> failure;
        model->createTrustedCircle(names, threshold, source, [&](AppModel::Shares s) { shares = std::move(s); },
                                   [&](std::exception_ptr e) { failure = AppModel::describe(e); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return shares || failure; }, 60000));
        if (error) *error = failure.value_or(QString());
        return shares.value_or(AppModel::Shares{});
    }

    struct Outcome {
        std::optional<AppModel::Replacement> done;
        std::optional<AppModel::ReplaceFailure> failed;
        // What the model published when it reported the outcome.
        std::optional<PendingRotation> unfinished;
    };
    template <class Start>
    Outcome outcomeOf(Start start)
    {
        Outcome o;
        start([&](AppModel::Replacement r) { o.unfinished = model->unfinishedReplacement(), o.done = std::move(r); },
              [&](AppModel::ReplaceFailure f) { o.unfinished = model->unfinishedReplacement(), o.failed = std::move(f); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return o.done || o.failed; }, 240000));
        return o;
    }
    Outcome replace(const AppModel::KeySource& source, const Bootstrap::BackupIdentity& fresh, const AppModel::NewKeyFile& file)
    {
        return outcomeOf([&](auto done, auto failed) {
            model->replaceBackupKey(source, fresh.identity, fresh.recipient, file, done, failed);
        });
    }
    Outcome finish(const AppModel::KeySource& source, const std::optional<VaultService::NewKeyFile>& file)
    {
        return outcomeOf([&](auto done, auto failed) { model->finishBackupKeyReplacement(source, file, done, failed); });
    }

    // Every file of the vault and of its copy opens with `identity` and
    // none with the old key.
    void expectOnlyOpensWith(const Bytes& identity)
    {
        QStringList files = ageFiles(vault.paths().store()) + ageFiles(mirror() + "/vault");
        EXPECT_GE(files.size(), 80);
        for (const QString& file : files) {
            EXPECT_TRUE(opens(identity, file)) << file.toStdString();
            EXPECT_FALSE(opens(oldIdentity(), file)) << file.toStdString();
        }
    }

    AppModel::NewKeyFile stage(const QString& destination, const Bytes& identity, const QString& words)
    {
        return AppModel::stageKeyFile(vault.paths(), destination,
                                      toByteArray(bootstrap().encryptWithPassphrase(identity, words)),
                                      std::make_shared<const QString>(words));
    }

    // A prompt that refuses while `refuseFlag()` exists.
    QString switchablePrompt() const
    {
        const QString script = home.file("prompt");
        writeFile(script, "#!/bin/sh\n[ ! -e '" + refuseFlag().toUtf8() + "' ]\n", 0700);
        return script;
    }
    QString refuseFlag() const { return home.file("refuse"); }
};

TEST_F(BackupModel, BackupNowAndKeyFilesBesideTheCopy)
{
    putEntries(2);
    enableMirror();
    start();
    EXPECT_FALSE(model->backupReady());

    await([&](auto done) { model->backupNow(done); });
    ASSERT_TRUE(model->lastBackup().has_value());
    EXPECT_EQ(toastText(), "Backed up 2 entries to mirror");
    const int copied = int(ageFiles(mirror() + "/vault").size()) + 2;  // and the two recipients files
    EXPECT_EQ(auditLines().back(), AuditLine("backup", "", mirror(), QStringLiteral("2 entries, %1 copied, 0 removed").arg(copied)));
    // A copy without a key file beside it is not ready for trusted people.
    EXPECT_FALSE(model->backupReady());

    const QString key = writeKeyFile(home.file("vemra-backup-key.age"), oldIdentity());
    EXPECT_EQ(copyKeyFile(key), std::nullopt);
    EXPECT_EQ(toastText(), "Copied vemra-backup-key.age next to the vault copy");
    EXPECT_EQ(auditLines().back(), AuditLine("backup", "", mirror() + "/vemra-backup-key.age", "key file copied"));
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{mirror() + "/vemra-backup-key.age"});
    EXPECT_EQ(readFile(mirror() + "/vemra-backup-key.age"), readFile(key));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(mirror() + "/vemra-backup-key.age").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(model->backupReady());

    // A failed run (a folder that is not this vault's copy) is reported and
    // takes readiness back.
    writeFile(mirror() + "/vault/.age-recipients", "age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\n");
    const auto lines = auditLines().size();
    await([&](auto done) { model->backupNow(done); });
    EXPECT_TRUE(model->toast() && model->toast()->isError) << toastText().toStdString();
    EXPECT_EQ(model->backupError(), toastText());
    EXPECT_FALSE(model->backupReady());
    EXPECT_EQ(auditLines().size(), lines);
}

// Beside the copy lie this vault's key file, one of its key files from
// before key files were known, one recorded before the record kept keys,
// another vault's key file and an age archive: only one recorded with a
// current key counts; the others are named, never written over or moved; a
// file of the vault's counts once it has opened here.
TEST_F(BackupModel, OnlyThisVaultsKeyFilesCountBesideTheCopy)
{
    putEntries(2);
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString own = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    const QString earlier = writeKeyFile(mirror() + "/vemra-backup-key-2025-06-01.age", oldIdentity());
    const QString unopened = writeKeyFile(mirror() + "/vemra-backup-key-2025-09-01.age", oldIdentity());
    // A digest alone: taken beside the copy, not opened, by an earlier version.
    const QString record = vault.paths().knownKeyFiles();
    writeFile(record, readFile(record) + KnownKeyFiles::digest(readFile(unopened)) + "\n");
    const QString other = writeOtherVaultsKeyFile(mirror() + "/vemra-backup-key-2026-02-02.age");
    const QString archive = writeAgeArchive(mirror() + "/photos.tar.age");
    const QByteArray otherBytes = readFile(other), archiveBytes = readFile(archive);
    model->refreshKeyFiles();
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{own});
    EXPECT_EQ(model->unknownFilesInMirror(), (QStringList{archive, earlier, unopened, other}));
    EXPECT_TRUE(model->retiredKeyFilesInMirror().isEmpty());
    EXPECT_EQ(model->keyFileRecordProblem(), std::nullopt);
    EXPECT_TRUE(model->backupReady());

    // The earlier key files, chosen where they lie, stay as they are and count.
    const QByteArray earlierBytes = readFile(earlier);
    const auto lines = auditLines().size();
    for (const QString& file : {earlier, unopened}) {
        EXPECT_EQ(copyKeyFile(file), std::nullopt);
        EXPECT_EQ(toastText(), QFileInfo(file).fileName() + " lies next to the vault copy already and counts now");
    }
    EXPECT_EQ(readFile(earlier), earlierBytes);
    EXPECT_EQ(auditLines().size(), lines);
    EXPECT_EQ(model->keyFilesInMirror(), (QStringList{earlier, unopened, own}));
    EXPECT_EQ(model->unknownFilesInMirror(), (QStringList{archive, other}));
    EXPECT_EQ(KnownKeyFiles::read(vault.paths()).value(KnownKeyFiles::digest(readFile(unopened))), vault.backupRecipient());

    // Old key files go to the Trash only as they were known: not the kept
    // key (nor a copy of it), not one changed since it was listed, nothing
    // unknown.
    const QString kept = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-12-06.age");
    ASSERT_TRUE(QFile::copy(kept, mirror() + "/spare.age"));
    model->refreshKeyFiles();
    writeFile(own, "written over after it was listed");
    EXPECT_EQ(model->trashOldKeyFiles(kept), (QStringList{"vemra-backup-key-2025-06-01.age", "vemra-backup-key-2025-09-01.age"}));
    EXPECT_EQ(readFile(trash() + "/vemra-backup-key-2025-06-01.age"), earlierBytes);
    for (const QString& stays : {own, kept, mirror() + "/spare.age"}) EXPECT_TRUE(QFileInfo::exists(stays)) << stays.toStdString();
    EXPECT_EQ(readFile(other), otherBytes);
    EXPECT_EQ(readFile(archive), archiveBytes);
    EXPECT_EQ(model->keyFilesInMirror(), (QStringList{mirror() + "/spare.age", kept}));

    // A record that cannot be read counts nothing, and says so.
    writeFile(record, "not a list of key files\n");
    model->refreshKeyFiles();
    EXPECT_TRUE(model->keyFilesInMirror().isEmpty());
    EXPECT_EQ(model->keyFileRecordProblem(),
              "the list of this vault's backup key files " + record + " has something other than a digest on line 1");
    EXPECT_FALSE(model->backupReady());
    EXPECT_TRUE(model->trashOldKeyFiles(kept).isEmpty());
    // A key file copied meanwhile is copied, and does not count: said so.
    EXPECT_EQ(copyKeyFile(writeKeyFile(home.file("fresh.age"), oldIdentity())),
              "fresh.age does not count as this vault's key file: the list of this vault's backup key files " + record +
                  " has something other than a digest on line 1");
    EXPECT_TRUE(QFileInfo::exists(mirror() + "/fresh.age"));
    EXPECT_EQ(readFile(record), "not a list of key files\n");
}

// "Copy the key file here…" takes a file only once its bytes have opened here
// with its passphrase and hold a current backup key of this vault, and
// writes over no file beside the copy.
TEST_F(BackupModel, ACopiedKeyFileOpensHereFirstAndWritesOverNothing)
{
    putEntries(2);
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString own = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    model->refreshKeyFiles();
    const QString sameName = home.file("vemra-backup-key-2026-01-01.age"), spare = home.file("spare.age");
    struct Case {
        const char* what;
        std::function<QString()> pick;
        QString words;
        QString error;
    };
    const Case cases[] = {
        {"another vault's key under the name of ours", [&] { return writeOtherVaultsKeyFile(sameName); },
         "another vault's passphrase",
         "vemra-backup-key-2026-01-01.age holds another backup key, not this vault's: it opens nothing in the vault copy"},
        {"an age archive", [&] { return writeAgeArchive(home.file("photos.tar.age")); }, passphrase,
         "photos.tar.age is not a backup key file: it is encrypted to a key, not protected by a passphrase"},
        {"no age file",
         [&] {
             writeFile(home.file("notes.age"), "shopping list\n");
             return home.file("notes.age");
         },
         passphrase, "notes.age is not a backup key file: it is not an age file"},
        {"a letter under a passphrase",
         [&] {
             writeFile(home.file("letter.age"),
                       toByteArray(bootstrap().encryptWithPassphrase(toBytes(QByteArrayView("Dear heirs")), passphrase)));
             return home.file("letter.age");
         },
         passphrase, "letter.age opens with this passphrase but holds no backup key"},
        {"a wrong passphrase", [&] { return writeKeyFile(spare, oldIdentity()); }, "not the words",
         "the passphrase did not open the backup key"},
        {"this vault's key in other bytes under the name of ours", [&] { return writeKeyFile(sameName, oldIdentity()); },
         passphrase,
         "vemra-backup-key-2026-01-01.age beside the vault copy is another file and stays as it is; give the key file "
         "another name, then copy it here"},
    };
    const auto lines = auditLines().size();
    const KnownKeyFiles::Record record = KnownKeyFiles::read(vault.paths());
    const QMap<QString, QByteArray> beside = test::snapshot(mirror());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(copyKeyFile(c.pick(), c.words), c.error);
        EXPECT_EQ(test::snapshot(mirror()), beside);
        EXPECT_EQ(KnownKeyFiles::read(vault.paths()), record);
        EXPECT_EQ(auditLines().size(), lines);
        EXPECT_EQ(model->keyFilesInMirror(), QStringList{own});
    }

    // The very bytes at its name are only recorded; under a name of its own it is copied.
    ASSERT_TRUE(QFile::remove(sameName) && QFile::copy(own, sameName));
    EXPECT_EQ(copyKeyFile(sameName), std::nullopt);
    EXPECT_EQ(toastText(), "vemra-backup-key-2026-01-01.age lies next to the vault copy already and counts now");
    EXPECT_EQ(test::snapshot(mirror()), beside);
    EXPECT_EQ(copyKeyFile(spare), std::nullopt);
    EXPECT_EQ(toastText(), "Copied spare.age next to the vault copy");
    EXPECT_EQ(readFile(mirror() + "/spare.age"), readFile(spare));
    EXPECT_EQ(auditLines().back(), AuditLine("backup", "", mirror() + "/spare.age", "key file copied"));
    EXPECT_EQ(model->keyFilesInMirror(), (QStringList{mirror() + "/spare.age", own}));
    EXPECT_EQ(KnownKeyFiles::read(vault.paths()).value(KnownKeyFiles::digest(readFile(spare))), vault.backupRecipient());
}

// After a replacement the old key's files open nothing in the vault copy: put
// back beside it, one counts for nothing, is named for what it is, and is
// not taken again.
TEST_F(BackupModel, ARetiredKeyFileCountsForNothing)
{
    putEntries(2);
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString oldKey = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    model->refreshKeyFiles();
    const Bootstrap::BackupIdentity fresh = bootstrap().createBackupIdentity();
    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    const Outcome o = replace(fileSource(oldKey), fresh, stage(newKey, fresh.identity, "a brand new passphrase"));
    ASSERT_TRUE(o.done) << o.failed->message.toStdString();
    EXPECT_EQ(o.done->trashed, QStringList{"vemra-backup-key-2026-01-01.age"});

    // Taken back out of the Trash.
    ASSERT_TRUE(QFile::copy(trash() + "/vemra-backup-key-2026-01-01.age", oldKey));
    model->refreshKeyFiles();
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{newKey});
    EXPECT_EQ(model->retiredKeyFilesInMirror(), QStringList{oldKey});
    EXPECT_TRUE(model->unknownFilesInMirror().isEmpty());
    EXPECT_EQ(copyKeyFile(oldKey), "vemra-backup-key-2026-01-01.age holds an earlier backup key of this vault, replaced "
                                   "since: it opens nothing in the vault copy");
    ASSERT_TRUE(QFile::remove(newKey));
    model->refreshKeyFiles();
    EXPECT_TRUE(model->keyFilesInMirror().isEmpty());
    EXPECT_FALSE(model->backupReady());
}

TEST_F(BackupModel, TheCopyCheckHoldsOnlyForACopyOfTheVaultAsItIs)
{
    putEntries(1);
    start();
    EXPECT_FALSE(model->mirrorEnabled());
    // The first folder chosen turns the automatic copy on, and says so.
    EXPECT_TRUE(model->chooseMirrorFolder(mirror()));
    EXPECT_TRUE(model->mirrorEnabled());
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("mirrorEnabled"), QVariant(true));
    await([&](auto done) { model->backupNow(done); });
    EXPECT_EQ(toastText(), "Backed up 1 entry to mirror");
    EXPECT_TRUE(std::get<3>(auditLines().back()).startsWith("1 entry, "));
    EXPECT_TRUE(model->vaultCopyCurrent());

    // Without the automatic copy, a change made since leaves the copy behind.
    model->setMirrorEnabled(false);
    await([&](auto done) { model->refresh(done); });
    EXPECT_TRUE(model->copyUpToDate());
    EXPECT_TRUE(model->vaultCopyCurrent());
    putEntries(2);
    await([&](auto done) { model->refresh(done); });
    EXPECT_FALSE(model->copyUpToDate());
    EXPECT_FALSE(model->vaultCopyCurrent());
    // With it, the last run's success is what counts: the next run follows.
    model->setMirrorEnabled(true);
    EXPECT_TRUE(model->vaultCopyCurrent());
    model->setMirrorEnabled(false);
    await([&](auto done) { model->backupNow(done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->copyUpToDate(); }, 60000));
    EXPECT_TRUE(model->vaultCopyCurrent());

    // A user who turned it off keeps it off when choosing a folder anew.
    model->setMirrorDestination(std::nullopt);
    EXPECT_FALSE(model->chooseMirrorFolder(mirror()));
    EXPECT_FALSE(model->mirrorEnabled());
}

// The agent rules travel in the copy: a rule saved with no entry changed is
// copied by the run it schedules, as an entry change is. Until a run that
// began after the save has copied it, the copy is not current: not by an
// earlier run's success, nor by a check that began before the save.
TEST_F(BackupModel, ARuleChangeReachesTheCopy)
{
    putEntries(1);
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    ASSERT_TRUE(model->vaultCopyCurrent());
    const QString rulesCopy = mirror() + "/vault/.policy.age";
    EXPECT_FALSE(QFileInfo::exists(rulesCopy));
    // The clock moves by a second at each look, so that a run that waits
    // for another one goes on.
    const auto copiedRules = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return scheduler->advance(1), model->vaultCopyCurrent(); }, 60000));
        return opened(oldIdentity(), rulesCopy).value_or("<does not open>");
    };

    QSignalSpy stateChanged(model.get(), &AppModel::copyUpToDateChanged);
    model->savePolicy({{PolicyRule::Kind::deny, "**", std::nullopt}});
    EXPECT_FALSE(model->vaultCopyCurrent());
    EXPECT_GE(stateChanged.count(), 1);
    EXPECT_EQ(copiedRules(), "deny **\n");

    // Saved while a run that began before is under way: the run the save
    // asks for comes due while that one may still be going.
    bool ran = false;
    model->backupNow([&] { ran = true; });
    ASSERT_TRUE(model->backingUp());
    model->savePolicy({{PolicyRule::Kind::deny, "hosts/**", std::nullopt}});
    scheduler->advance(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
    EXPECT_EQ(copiedRules(), "deny hosts/**\n");

    // Without the automatic copy, a check that began before the save.
    model->setMirrorEnabled(false);
    await([&](auto done) { model->refreshCopyState(done); });
    ASSERT_TRUE(model->vaultCopyCurrent());
    std::optional<bool> currentAfterCheck;
    model->refreshCopyState([&] { currentAfterCheck = model->vaultCopyCurrent(); });
    model->savePolicy({});
    EXPECT_FALSE(model->vaultCopyCurrent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentAfterCheck.has_value(); }, 60000));
    EXPECT_FALSE(*currentAfterCheck);
    await([&](auto done) { model->refreshCopyState(done); });
    EXPECT_FALSE(model->copyUpToDate());
    EXPECT_FALSE(model->vaultCopyCurrent());
    await([&](auto done) { model->backupNow(done); });
    EXPECT_TRUE(model->vaultCopyCurrent());
    EXPECT_EQ(opened(oldIdentity(), rulesCopy).value_or("<does not open>"), QByteArray());
}

TEST_F(BackupModel, RehearsalLeavesMirrorKeyringAndFilesAlone)
{
    enableMirror();
    const QString links = home.file("links"), tool = home.file("vemra-tool");
    QDir().mkpath(links);
    writeFile(tool, "#!/bin/sh\n", 0755);
    writeFile(home.file(".bashrc"), "alias ll='ls -l'\n");
    AppModel::Options o = options({"--dry-run"});
    o.toolDirectory = links;
    o.tool = tool;
    o.loginShell = "/bin/bash";
    start(o);
    const QString key = writeKeyFile(home.file("k.age"), oldIdentity());
    EXPECT_EQ(copyKeyFile(key), "A rehearsal does not touch your vault copy.");
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/k.age"));
    await([&](auto done) { model->backupNow(done); });
    EXPECT_EQ(toastText(), "A rehearsal does not touch your vault copy.");
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/vault"));

    // Sealed, a file would go with the throwaway vault.
    const QString notes = home.file("notes.txt");
    writeFile(notes, "password=correct horse battery\n");
    bool sealed = true;
    await([&](auto done) { model->sealFile(notes, [&sealed, done](bool s) { sealed = s; done(); }); });
    EXPECT_FALSE(sealed);
    EXPECT_EQ(toastText(), "A rehearsal does not seal your files: they stay where they are.");
    EXPECT_EQ(readFile(notes), "password=correct horse battery\n");

    // Nor the command-line tool's link or the shell's start-up file.
    const QString noTerminal = "A rehearsal does not change the command-line tool or your shell's start-up file.";
    await([&](auto done) { model->installTool(done); });
    EXPECT_EQ(toastText(), noTerminal);
    EXPECT_FALSE(QFileInfo(links + "/vemra").isSymLink());
    await([&](auto done) { model->setShellIntegration(true, done); });
    EXPECT_EQ(toastText(), noTerminal);
    EXPECT_FALSE(model->shellInstalled());
    EXPECT_EQ(readFile(home.file(".bashrc")), "alias ll='ls -l'\n");
    ASSERT_EQ(::symlink(tool.toUtf8().constData(), (links + "/vemra").toUtf8().constData()), 0);
    await([&](auto done) { model->removeTool(done); });
    EXPECT_EQ(toastText(), noTerminal);
    EXPECT_EQ(QFileInfo(links + "/vemra").symLinkTarget(), tool);
}

TEST_F(BackupModel, TrustedCircleFromKeyFileAndKeyring)
{
    vault.prompt = switchablePrompt();
    putEntries(1);
    start();
    const QString key = writeKeyFile(home.file("key.age"), oldIdentity());

    QString error;
    create({"Ann"}, 1, fileSource(key, "wrong words"), &error);
    EXPECT_EQ(error, "the passphrase did not open the backup key");

    const AppModel::Shares shares = create({"Ann", "Bob", "Ann"}, 2, fileSource(key), &error);
    ASSERT_EQ(shares.size(), 3u) << error.toStdString();
    EXPECT_EQ(auditLines().back(), AuditLine("trusted", "", "Ann, Bob, Ann", "2 of 3 shares created"));
    ASSERT_TRUE(model->trustedCircle().has_value());
    EXPECT_EQ(model->trustedCircle()->people.size(), 3u);
    EXPECT_TRUE(model->trustedCurrent());
    // Any two pages give back the key that opens the vault.
    const Bytes joined = AgeIdentity::identity(SLIP39::combine({shares[0].mnemonic, shares[2].mnemonic}, {}));
    EXPECT_TRUE(opens(joined, ageFiles(vault.paths().store()).first()));

    // The stored shares, for printing again.
    std::optional<AppModel::Shares> again;
    model->trustedShares([&](AppModel::Shares s) { again = std::move(s); }, [](std::exception_ptr) {});
    EXPECT_EQ(wait(again), shares);
    EXPECT_EQ(lastAuditResult(), "shares read for printing");

    // The keyring source: none stored, then stored but the prompt refused.
    create({"Cy"}, 1, AppModel::KeySource{}, &error);
    EXPECT_EQ(error, "the keyring holds no key for this vault");
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    BackupKeychain::store(oldIdentity(), vault.backupRecipient(), "Vemra backup key");
    await([&](auto done) { model->refreshKeychain(done); });
    EXPECT_EQ(model->keychainCurrentRecipient(), vault.backupRecipient());
    writeFile(refuseFlag(), "");
    const TrustedCircle before = *model->trustedCircle();
    create({"Cy"}, 1, AppModel::KeySource{}, &error);
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(*model->trustedCircle(), before);
    QFile::remove(refuseFlag());
    EXPECT_EQ(create({"Cy", "Dee"}, 2, AppModel::KeySource{}, &error).size(), 2u) << error.toStdString();
    const auto lines = auditLines();
    EXPECT_EQ(std::get<3>(lines[lines.size() - 2]), "key read from the keyring");

    // The legacy-contact mark, then removal.
    await([&](auto done) { model->setLegacyContactConfirmed(true, done); });
    EXPECT_TRUE(model->trustedCircle()->legacyContactConfirmed);
    await([&](auto done) { model->removeTrustedCircle(done); });
    EXPECT_FALSE(model->trustedCircle().has_value());
    EXPECT_EQ(toastText(), "Trusted people removed. Printed pages stay valid until you replace the backup key.");
    EXPECT_EQ(lastAuditResult(), "removed");
    // Without a circle the mark has nowhere to go.
    await([&](auto done) { model->setLegacyContactConfirmed(true, done); });
    EXPECT_FALSE(model->trustedCircle().has_value());
}

// The whole replacement: every file of the vault and of its copy opens with
// the new key only, the keyring holds the new key only, the old key files
// lie in the Trash and the new one opens with its passphrase.
class Replacement : public BackupModel, public ::testing::WithParamInterface<bool> {};

TEST_P(Replacement, EndToEnd)
{
    const bool fromKeyring = GetParam();
    if (fromKeyring && !BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    putEntries(40);
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    // The vault's key file from its setup; one from before key files were
    // known, which counts once opened here; what else a stick holds.
    const QString ownKey = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    const QString oldKey = writeKeyFile(mirror() + "/vemra-backup-key-2025-06-01.age", oldIdentity());
    const QString other = writeOtherVaultsKeyFile(mirror() + "/another-vault.age");
    const QString archive = writeAgeArchive(mirror() + "/photos.tar.age");
    writeFile(mirror() + "/older.age", "not a key file");
    const QMap<QString, QByteArray> notOurs{
        {other, readFile(other)}, {archive, readFile(archive)}, {mirror() + "/older.age", "not a key file"}};
    model->refreshKeyFiles();
    if (fromKeyring) {
        BackupKeychain::store(oldIdentity(), vault.backupRecipient(), "Vemra backup key");
        await([&](auto done) { model->refreshKeychain(done); });
    }
    const AppModel::KeySource source = fromKeyring ? AppModel::KeySource{} : fileSource(oldKey);
    const Bootstrap::BackupIdentity fresh = bootstrap().createBackupIdentity();
    const QString newWords = QStringLiteral("a brand new passphrase");

    // Saving over a key file the vault copy lists is refused before anything.
    const QMap<QString, QByteArray> vaultBefore = vault.snapshot(), mirrorBefore = test::snapshot(mirror());
    Outcome o = replace(source, fresh, stage(ownKey, fresh.identity, newWords));
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.failed->message, "vemra-backup-key-2026-01-01.age is a backup key file of this vault; save the new key under another name");
    if (!fromKeyring) {
        // A wrong passphrase changes nothing and leaves no new key file.
        o = replace(fileSource(oldKey, "not it"), fresh, stage(home.file("new.age"), fresh.identity, newWords));
        ASSERT_TRUE(o.failed);
        EXPECT_EQ(o.failed->message, "the passphrase did not open the backup key");
        EXPECT_FALSE(o.failed->unfinished);
    }
    EXPECT_EQ(vault.snapshot(), vaultBefore);
    EXPECT_EQ(test::snapshot(mirror()), mirrorBefore);

    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    std::vector<std::pair<int, int>> steps;
    QObject::connect(model.get(), &AppModel::rotationProgressChanged, [&] {
        if (model->rotationProgress()) steps.push_back(*model->rotationProgress());
    });
    o = replace(source, fresh, stage(newKey, fresh.identity, newWords));
    ASSERT_TRUE(o.done) << o.failed->message.toStdString();
    const int files = int(ageFiles(vault.paths().store()).size());
    EXPECT_EQ(o.done->report.files, files);
    EXPECT_FALSE(model->rotationProgress().has_value());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    const auto lines = auditLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const AuditLine& l) {
        return l == AuditLine("backup", "", "", QStringLiteral("backup key replaced, %1 files re-encrypted").arg(files));
    }));

    // Only this vault's key files go; the one never opened here is not known.
    EXPECT_EQ(o.done->trashed, fromKeyring ? QStringList{"vemra-backup-key-2026-01-01.age"}
                                           : (QStringList{"vemra-backup-key-2025-06-01.age", "vemra-backup-key-2026-01-01.age"}));
    EXPECT_FALSE(o.done->keptBecause.has_value());
    EXPECT_TRUE(QFileInfo::exists(trash() + "/vemra-backup-key-2026-01-01.age"));
    EXPECT_EQ(QFileInfo::exists(oldKey), fromKeyring);
    for (const auto& [file, bytes] : notOurs.asKeyValueRange()) EXPECT_EQ(readFile(file), bytes) << file.toStdString();
    EXPECT_EQ(QDir(trash()).entryList(QDir::Files).size(), o.done->trashed.size());
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{newKey});

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(newKey).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(bootstrap().decryptWithPassphrase(newKey, newWords), fresh.identity);

    const QStringList copies = ageFiles(mirror() + "/vault");
    ASSERT_EQ(copies.size(), files);
    for (const QString& file : copies) {
        EXPECT_TRUE(opens(fresh.identity, file)) << file.toStdString();
        EXPECT_FALSE(opens(oldIdentity(), file)) << file.toStdString();
    }
    if (BackupKeychain::accessGroup()) {
        const auto items = keyringItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items.front().recipient, fresh.recipient);
        EXPECT_EQ(model->keychainCurrentRecipient(), fresh.recipient);
    }
}

INSTANTIATE_TEST_SUITE_P(BackupModel, Replacement, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FromKeyring" : "FromKeyFile"; });

TEST_F(BackupModel, ReplacementBrokenOffKeepsNewKeyAndFinishes)
{
    putEntries(40);
    enableMirror();
    start(withFailingAge());
    await([&](auto done) { model->backupNow(done); });
    const QString oldKey = writeKeyFile(mirror() + "/old.age", oldIdentity());
    model->refreshKeyFiles();

    const Bootstrap::BackupIdentity fresh = bootstrap().createBackupIdentity();
    const QString newKey = mirror() + "/new.age";
    armFailingAge();
    Outcome out = replace(fileSource(oldKey), fresh, stage(newKey, fresh.identity, "new words here"));
    ASSERT_TRUE(out.failed);
    EXPECT_TRUE(out.failed->unfinished) << out.failed->message.toStdString();
    EXPECT_TRUE(out.failed->message.contains(". The vault is partly re-encrypted to the new key, so the new key file was kept at " + newKey))
        << out.failed->message.toStdString();
    ASSERT_TRUE(out.unfinished);
    EXPECT_EQ(out.unfinished->newRecipient, fresh.recipient);
    EXPECT_EQ(bootstrap().decryptWithPassphrase(newKey, "new words here"), fresh.identity);
    // Nothing that needs the old key goes while the replacement is unfinished.
    EXPECT_TRUE(model->trashOldKeyFiles(newKey).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(oldKey));

    // Finishing with the old key and the same new one makes no second key.
    QFile::remove(breakFlag());
    out = replace(fileSource(oldKey), fresh, {{}, newKey});
    ASSERT_TRUE(out.done) << (out.failed ? out.failed->message.toStdString() : std::string("no outcome"));
    EXPECT_EQ(out.unfinished, std::nullopt);
    EXPECT_FALSE(RotationJournal::exists(vault.paths()));
    EXPECT_EQ(out.done->trashed, QStringList{"old.age"});
    expectOnlyOpensWith(fresh.identity);
}

// A replacement broken off elsewhere (the app quit, another sheet), finished
// through the model with the old key from its file or the keyring, or with
// the new key's file.
enum class FinishWith { oldKeyFile, oldKeyInKeyring, newKeyFile };
class Finishing : public BackupModel, public ::testing::WithParamInterface<FinishWith> {};

TEST_P(Finishing, BrokenOffElsewhere)
{
    const FinishWith with = GetParam();
    if (with == FinishWith::oldKeyInKeyring && !BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    putEntries(40);
    enableMirror();
    start(withFailingAge());
    await([&](auto done) { model->backupNow(done); });
    const QString oldKey = writeKeyFile(mirror() + "/old.age", oldIdentity());
    model->refreshKeyFiles();
    if (BackupKeychain::accessGroup()) {
        BackupKeychain::store(oldIdentity(), vault.backupRecipient(), "Vemra backup key");
        await([&](auto done) { model->refreshKeychain(done); });
    }
    const Bootstrap::BackupIdentity fresh = bootstrap().createBackupIdentity();
    const QString newKey = mirror() + "/new.age";
    armFailingAge();
    ASSERT_TRUE(replace(fileSource(oldKey), fresh, stage(newKey, fresh.identity, "new words here")).failed);
    QFile::remove(breakFlag());
    ASSERT_TRUE(model->unfinishedReplacement());

    // Attempts that fail leave it published, and change nothing.
    const QMap<QString, QByteArray> before = vault.snapshot();
    Outcome out = finish(fileSource(oldKey, "not it"), VaultService::NewKeyFile{mirror() + "/finished.age", "finishing words"});
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(out.failed->message, "the passphrase did not open the backup key");
    EXPECT_TRUE(out.unfinished);
    const QString other = writeKeyFile(home.file("other.age"), bootstrap().createBackupIdentity().identity);
    out = finish(fileSource(other), VaultService::NewKeyFile{mirror() + "/finished.age", "finishing words"});
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(out.failed->message, "this key is not a backup key of this vault");
    EXPECT_TRUE(out.failed->unfinished);
    EXPECT_TRUE(out.unfinished);
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/finished.age"));

    const std::optional<VaultService::NewKeyFile> written =
        with == FinishWith::newKeyFile ? std::nullopt
                                       : std::optional(VaultService::NewKeyFile{mirror() + "/finished.age", "finishing words"});
    const AppModel::KeySource source = with == FinishWith::oldKeyFile        ? fileSource(oldKey)
                                       : with == FinishWith::oldKeyInKeyring ? AppModel::KeySource{}
                                                                             : fileSource(newKey, "new words here");
    out = finish(source, written);
    ASSERT_TRUE(out.done) << (out.failed ? out.failed->message.toStdString() : std::string("no outcome"));
    EXPECT_EQ(out.unfinished, std::nullopt);
    EXPECT_FALSE(model->unfinishedReplacement());
    const int files = int(ageFiles(vault.paths().store()).size());
    EXPECT_EQ(out.done->report.files, files);
    EXPECT_EQ(out.done->report.newRecipient, fresh.recipient);
    EXPECT_FALSE(out.done->keptBecause.has_value()) << out.done->keptBecause->toStdString();
    const auto lines = auditLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const AuditLine& l) {
        return l == AuditLine("backup", "", "", QStringLiteral("backup key replaced, %1 files re-encrypted").arg(files));
    }));
    expectOnlyOpensWith(fresh.identity);

    if (written) {
        // The new key, out of the journal, in a file of its own under the
        // passphrase given now.
        EXPECT_EQ(out.done->keyFile, written->path);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(written->path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(bootstrap().decryptWithPassphrase(written->path, written->passphrase), fresh.identity);
        EXPECT_EQ(out.done->trashed, (QStringList{"new.age", "old.age"}));
    } else {
        // No second key file: the one used stays.
        EXPECT_EQ(out.done->keyFile, newKey);
        EXPECT_EQ(out.done->trashed, QStringList{"old.age"});
        EXPECT_EQ(QDir(mirror()).entryList({"*.age"}, QDir::Files), QStringList{"new.age"});
    }
    if (BackupKeychain::accessGroup()) {
        const auto items = keyringItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items.front().recipient, fresh.recipient);
    }
}

INSTANTIATE_TEST_SUITE_P(BackupModel, Finishing,
                         ::testing::Values(FinishWith::oldKeyFile, FinishWith::oldKeyInKeyring, FinishWith::newKeyFile),
                         [](const auto& info) {
                             return info.param == FinishWith::oldKeyFile        ? "OldKeyFile"
                                    : info.param == FinishWith::oldKeyInKeyring ? "OldKeyInKeyring"
                                                                                : "NewKeyFile";
                         });

TEST_F(BackupModel, TerminalToolAndShellBlock)
{
    const QString links = home.file("links"), tool = home.file("vemra-tool");
    QDir().mkpath(links);
    writeFile(tool, "#!/bin/sh\n", 0755);
    AppModel::Options o = options();
    o.toolDirectory = links;
    o.tool = tool;
    o.loginShell = "/bin/bash";
    start(o);
    EXPECT_EQ(model->toolStatus(), CommandLineTool::Status::notInstalled());
    EXPECT_EQ(model->shellFile(), "~/.bashrc");

    await([&](auto done) { model->installTool(done); });
    EXPECT_EQ(model->toolStatus(), CommandLineTool::Status::installed());
    EXPECT_EQ(QFileInfo(links + "/vemra").symLinkTarget(), tool);
    EXPECT_EQ(toastText(), QStringLiteral("Installed vemra in %1. Open a new terminal.").arg(links));
    EXPECT_EQ(lastAuditResult(), QStringLiteral("vemra linked in %1").arg(links));
    await([&](auto done) { model->removeTool(done); });
    EXPECT_EQ(model->toolStatus(), CommandLineTool::Status::notInstalled());
    EXPECT_EQ(toastText(), QStringLiteral("Removed vemra from %1").arg(links));
    EXPECT_EQ(lastAuditResult(), QStringLiteral("vemra removed from %1").arg(links));

    // A folder where a link goes: an error toast, nothing audited.
    QDir().mkpath(links + "/vemra");
    const auto lines = auditLines().size();
    await([&](auto done) { model->installTool(done); });
    EXPECT_TRUE(model->toast() && model->toast()->isError);
    EXPECT_EQ(auditLines().size(), lines);

    await([&](auto done) { model->setShellIntegration(true, done); });
    EXPECT_TRUE(model->shellInstalled());
    EXPECT_TRUE(readFile(home.file(".bashrc")).contains("# >>> vemra >>>"));
    EXPECT_FALSE(QFileInfo::exists(home.file(".zshrc")));
    EXPECT_EQ(toastText(), "Added to ~/.bashrc. Open a new terminal.");
    EXPECT_EQ(lastAuditResult(), "shell block added to ~/.bashrc");
    await([&](auto done) { model->setShellIntegration(false, done); });
    EXPECT_FALSE(model->shellInstalled());
    EXPECT_EQ(toastText(), "Removed from ~/.bashrc");
    EXPECT_EQ(lastAuditResult(), "shell block removed from ~/.bashrc");

    // A start-up file that is not text is left alone; the switch reads back off.
    writeFile(home.file(".bashrc"), QByteArray("\xff\xfe binary", 9));
    await([&](auto done) { model->setShellIntegration(true, done); });
    EXPECT_TRUE(model->toast() && model->toast()->isError);
    EXPECT_FALSE(model->shellInstalled());
}

TEST_F(BackupModel, KeyringCopyAndRemoval)
{
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    start();
    const QString key = writeKeyFile(home.file("key.age"), oldIdentity());
    std::optional<QString> error;
    auto copy = [&](const QString& file) {
        std::optional<bool> finished;
        error.reset();
        model->copyKeyToKeychain(file, passphrase, [&] { finished = true; },
                                 [&](std::exception_ptr e) { error = AppModel::describe(e), finished = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 60000));
    };
    // A key of some other vault is refused and stored nowhere.
    copy(writeKeyFile(home.file("other.age"), bootstrap().createBackupIdentity().identity));
    EXPECT_EQ(error, "this key file does not belong to this vault");
    EXPECT_TRUE(keyringItems().empty());

    copy(key);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(lastAuditResult(), "key copied into the keyring");
    EXPECT_EQ(model->keychainCurrentRecipient(), vault.backupRecipient());

    // Not while a replacement is unfinished.
    RotationJournal::write(vault.paths(), {{vault.backupRecipient(), "age1x", std::nullopt}, {}, {}});
    await([&](auto done) { model->removeKeyFromKeychain(done); });
    EXPECT_EQ(toastText(), "the backup key replacement did not finish; run it again");
    EXPECT_EQ(keyringItems().size(), 1u);
    RotationJournal::remove(vault.paths());

    await([&](auto done) { model->removeKeyFromKeychain(done); });
    EXPECT_EQ(toastText(), "Removed the backup key from the keyring");
    EXPECT_EQ(lastAuditResult(), "key removed from the keyring");
    EXPECT_TRUE(keyringItems().empty());
    EXPECT_FALSE(model->keychainCurrentRecipient().has_value());
    // Nothing of this vault left: nothing happens.
    const auto lines = auditLines().size();
    model->dismissToast();
    await([&](auto done) { model->removeKeyFromKeychain(done); });
    EXPECT_EQ(auditLines().size(), lines);
    EXPECT_EQ(toastText(), "<none>");
}

}  // namespace
}  // namespace vemra::test
