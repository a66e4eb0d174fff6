// A backup key replacement that stopped half way: seen by the model, guarded
// in the keyring and the mirror, finished with the old or the new key.
#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "core/Bootstrap.h"
#include "core/Subprocess.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/RotationJournal.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cstdio>

#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Runs one job on the service; its result, or its error rethrown.
template <class Job>
auto runOn(VaultService& service, Job job)
{
    using Result = std::invoke_result_t<Job&, VaultService&>;
    // The callbacks capture these locals by reference, so the function waits for one of them
    // before returning, and the local context lives exactly that long.
    QObject context;
    std::optional<Result> result;
    std::exception_ptr error;
    bool finished = false;
    // The job's value is wrapped in an optional so result can start empty without Result needing a
    // default value. One callback stores the value and the other stores the thrown error.
    service.submit(
        &context, [job = std::move(job)](VaultService& s) mutable { return std::optional<Result>(job(s)); },
        [&](std::optional<Result> r) {
            result = std::move(r);
            finished = true;
        },
        [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
    // The job's error is rethrown here, so errorOf sees a service VemraError as if it were thrown
    // directly.
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Returns the description of a VemraError thrown by f, or the marker <no error>. Any other
// exception passes through.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

Bytes bytesOf(const QString& file) { return toBytes(QByteArrayView(readFile(file))); }

class Replacement : public ModelFixture {
protected:
    Replacement()
    {
        useFailingAge(false);
        // Forty notes, n00 to n39, mean a rotation needs more encryptions than the 19 that the
        // failing age lets through.
        for (int i = 0; i < 40; ++i) put(QStringLiteral("notes/n%1").arg(i, 2, 10, QLatin1Char('0')), "secret");
        // keygen writes the new identity file and returns its recipient. The identity bytes are
        // then read back from that file.
        newRecipient = keygen(keys.file("new-backup"));
        newIdentity = bytesOf(keys.file("new-backup"));
        // The old identity comes from the backup key that PluginVault keeps outside the vault.
        oldIdentity = bytesOf(vault.backupIdentity());
    }

    // The age on the model's PATH: /usr/bin/age itself, which every test
    // starts hundreds of times, or a script that fails every encryption from
    // the 20th on (shell built-ins only).
    void useFailingAge(bool failing)
    {
        const QString next = tools.file("age.next");
        // The script counts calls that carry -R or -r by appending a line to the count file and
        // counting its lines. From the 20th such call on it exits 1, and other calls pass to the
        // real age. The count is never reset.
        if (failing) {
            writeFile(next,
                      QStringLiteral("#!/bin/sh\n"
                                     "case \" $* \" in *\" -R \"*|*\" -r \"*)\n"
                                     "  echo x >> '%1'\n"
                                     "  n=0; while read -r _; do n=$((n + 1)); done < '%1'\n"
                                     "  [ \"$n\" -ge 20 ] && { echo 'age: injected failure' >&2; exit 1; };;\n"
                                     "esac\n"
                                     "exec /usr/bin/age \"$@\"\n")
                          .arg(tools.file("count"))
                          .toUtf8(),
                      0755);
        } else {
            // When failures are off, a symlink to the real age takes the script's place.
            ASSERT_TRUE(QFile::link("/usr/bin/age", next));
        }
        // Swapped whole: the model may be starting age meanwhile.
        ASSERT_EQ(::rename(next.toUtf8().constData(), tools.file("age").toUtf8().constData()), 0);
    }

    // Puts the tools directory first on PATH, so the model runs whichever age useFailingAge last
    // installed.
    AppModel::Options wrapped() const
    {
        AppModel::Options o = options();
        o.environment.insert("PATH", tools.path() + ":" + o.environment.value("PATH"));
        return o;
    }

    // Starts a replacement that stops in its second pass; `withNewIdentity`
    // false writes a journal as older versions did, without the new key.
    void interrupt(bool withNewIdentity = true)
    {
        // With the new identity, the replacement runs through the service and its error must name
        // the injected failure. Otherwise KeyRotator runs directly with only the new recipient.
        useFailingAge(true);
        if (withNewIdentity) {
            EXPECT_TRUE(errorOf([&] {
                            runOn(*model->service(), [&](VaultService& s) {
                                return s.rotateBackupKey(oldIdentity, newIdentity, newRecipient, {});
                            });
                        }).contains("injected failure"));
        } else {
            Environment e = wrapped().environment;
            EXPECT_THROW(KeyRotator(vault.paths(), e).rotate(oldIdentity, newRecipient), VemraError);
        }
        useFailingAge(false);
        // Either way the failure must leave a rotation journal behind, which is what marks the
        // replacement as unfinished.
        ASSERT_TRUE(RotationJournal::exists(vault.paths()));
    }

    // Every vault file opens with `identity` (and with the other key: none).
    void expectOpenOnlyWith(const QString& identity, const QString& other)
    {
        // Counts every .age file in the store, nested and hidden ones included. Requiring at least
        // 40 stops an empty walk from passing.
        int files = 0;
        QDirIterator it(vault.paths().store(), {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            ++files;
            EXPECT_EQ(Subprocess::run("/usr/bin/age", {"-d", "-i", identity, file}, vault.environment()).status, 0) << file.toStdString();
            EXPECT_NE(Subprocess::run("/usr/bin/age", {"-d", "-i", other, file}, vault.environment()).status, 0) << file.toStdString();
        }
        EXPECT_GE(files, 40);
    }

public:
    // Finishes the interrupted replacement with the old key, read from its
    // file or from the keyring, and checks the vault and the new key file.
    void finishWithTheOldKey(bool fromKeyring)
    {
        // The model starts before the interruption, so it learns of the journal only through the
        // explicit refresh below.
        AppModel& m = start(wrapped());
        interrupt();
        await([&](auto done) { m.refreshUnfinishedReplacement(done); });
        ASSERT_TRUE(m.unfinishedReplacement());

        Bytes old = bytesOf(vault.backupIdentity());
        // On the keyring path the old key is stored and an authentication is made. The key is then
        // read back from the keyring, and a missing entry gives empty bytes.
        if (fromKeyring) {
            runOn(*m.service(), [&](VaultService& s) {
                s.keychainStore(oldIdentity, vault.backupRecipient(), "Vemra backup key");
                s.authenticate("read the backup key");
                return 0;
            });
            old = runOn(*m.service(), [&](VaultService& s) { return s.keychainIdentity(vault.backupRecipient()); })
                      .value_or(Bytes());
        }
        const QString keyFile = keys.file("new-key.age");
        std::vector<std::pair<int, int>> progress;
        // The progress callback records (done, total) pairs, and the last pair must show done
        // equal to total.
        const VaultService::FinishedRotation finished = runOn(*m.service(), [&](VaultService& s) {
            return s.finishRotation(old, VaultService::NewKeyFile{keyFile, "correct horse battery"},
                                    [&](int done, int total) { progress.emplace_back(done, total); });
        });
        EXPECT_EQ(finished.report.newRecipient, newRecipient);
        EXPECT_EQ(finished.keyFile, keyFile);
        EXPECT_EQ(finished.newIdentity, newIdentity);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, progress.back().second);

        // Afterwards every file must open with the new key only, and the new key file must have
        // mode 0600 and decrypt with its passphrase to the new identity.
        expectOpenOnlyWith(keys.file("new-backup"), vault.backupIdentity());
        struct stat st {};
        ASSERT_EQ(::stat(keyFile.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Bootstrap(vault.paths(), vault.environment()).decryptWithPassphrase(keyFile, "correct horse battery"),
                  newIdentity);
        await([&](auto done) { m.refreshUnfinishedReplacement(done); });
        EXPECT_EQ(m.unfinishedReplacement(), std::nullopt);
        // The stored old key is removed at the end. This succeeds only because nothing is
        // unfinished any more.
        if (fromKeyring)
            runOn(*m.service(), [&](VaultService& s) {
                s.keychainRemove(vault.backupRecipient());
                return 0;
            });
    }

protected:
    // tools holds the age found on the wrapped PATH and the failing script's count file. keys
    // holds the new backup identity and the key files written by finishing.
    TempDir tools, keys;
    QString newRecipient;
    Bytes newIdentity, oldIdentity;
};

}  // namespace

TEST_F(Replacement, AnInterruptedOneIsPublishedAndGuardsKeyringAndMirror)
{
    AppModel& m = start(wrapped());
    EXPECT_EQ(m.unfinishedReplacement(), std::nullopt);
    const QString oldRecipient = vault.backupRecipient();
    // The old key goes into the keyring before the interruption, so the refusal below has a stored
    // key to protect.
    runOn(*m.service(), [&](VaultService& s) {
        s.keychainStore(oldIdentity, oldRecipient, "Vemra backup key");
        return 0;
    });

    interrupt();
    QSignalSpy changed(&m, &AppModel::unfinishedReplacementChanged);
    await([&](auto done) { m.refreshUnfinishedReplacement(done); });
    ASSERT_TRUE(m.unfinishedReplacement());
    EXPECT_EQ(m.unfinishedReplacement()->oldRecipient, oldRecipient);
    EXPECT_EQ(m.unfinishedReplacement()->newRecipient, newRecipient);
    // The refresh that found the journal emits exactly one change signal.
    EXPECT_EQ(changed.count(), 1);

    // The keyring keeps the old key; the mirror takes nothing.
    const QString refusal = BackupStrings::unfinishedRotation;
    EXPECT_EQ(refusal, "the backup key replacement did not finish; run it again");
    EXPECT_EQ(errorOf([&] { runOn(*m.service(), [&](VaultService& s) { s.keychainRemove(oldRecipient); return 0; }); }),
              refusal);
    // The refused removal left the old key readable from the keyring.
    EXPECT_EQ(runOn(*m.service(), [&](VaultService& s) { return s.keychainIdentity(oldRecipient); }), oldIdentity);
    EXPECT_EQ(errorOf([&] { runOn(*m.service(), [&](VaultService& s) { return s.mirror(keys.file("Mirror"), std::nullopt); }); }),
              refusal);

    // A new model (the program started again) sees it at its first refresh,
    // and so does it for a journal that cannot be read.
    model.reset();
    // start waits for the first refresh, so the new model already reports the journal without an
    // explicit refresh.
    start(wrapped());
    ASSERT_TRUE(model->unfinishedReplacement());
    EXPECT_EQ(model->unfinishedReplacement()->newRecipient, newRecipient);
    const QByteArray journal = readFile(RotationJournal::path(vault.paths()));
    writeFile(RotationJournal::path(vault.paths()), "{ damaged");
    await([&](auto done) { model->refreshUnfinishedReplacement(done); });
    // A journal that cannot be parsed still counts as unfinished and is reported as a
    // default-constructed PendingRotation.
    EXPECT_EQ(model->unfinishedReplacement(), PendingRotation{});

    // Without the journal the removal goes through.
    QFile::remove(RotationJournal::path(vault.paths()));
    // With the journal deleted, the keyring removal is no longer refused, and reading the key
    // afterwards gives nothing.
    runOn(*model->service(), [&](VaultService& s) {
        s.keychainRemove(oldRecipient);
        return 0;
    });
    EXPECT_EQ(runOn(*model->service(), [&](VaultService& s) { return s.keychainIdentity(oldRecipient); }), std::nullopt);
}

TEST_F(Replacement, FinishesWithTheOldKeyFromAFile) { finishWithTheOldKey(false); }
TEST_F(Replacement, FinishesWithTheOldKeyFromTheKeyring) { finishWithTheOldKey(true); }

TEST_F(Replacement, FinishesWithTheNewKeyWithoutANewFile)
{
    AppModel& m = start(wrapped());
    interrupt();
    // Finishing with the new identity and no key file writes no file, so keys still holds only
    // new-backup, and the journal is removed.
    const VaultService::FinishedRotation finished = runOn(*m.service(), [&](VaultService& s) {
        return s.finishRotation(newIdentity, std::nullopt, {});
    });
    EXPECT_EQ(finished.keyFile, std::nullopt);
    EXPECT_EQ(finished.report.oldRecipient, vault.backupRecipient());
    expectOpenOnlyWith(keys.file("new-backup"), vault.backupIdentity());
    EXPECT_EQ(QDir(keys.path()).entryList(QDir::Files), QStringList{"new-backup"});
    EXPECT_FALSE(RotationJournal::exists(vault.paths()));
}

TEST_F(Replacement, TheOldKeyCannotFinishAJournalWithoutTheNewOne)
{
    AppModel& m = start(wrapped());
    // The journal written by interrupt(false) lacks the new key, so finishing with the old key is
    // refused before anything changes. The snapshot matches and no key file appears.
    interrupt(false);
    const auto before = vault.snapshot();
    EXPECT_EQ(errorOf([&] {
                  runOn(*m.service(), [&](VaultService& s) {
                      return s.finishRotation(oldIdentity, VaultService::NewKeyFile{keys.file("new-key.age"), "pass word"}, {});
                  });
              }),
              "this replacement can be finished only with the new backup key");
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(keys.file("new-key.age")));
}
