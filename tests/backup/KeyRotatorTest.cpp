/*
 * Tests KeyRotator, which moves every age file of a BackupVault from the old backup key to a new
 * recipient while each file keeps its device key. The fixture holds the vault, a freshly generated
 * new key, and helpers that decrypt with age and read recipients files; expectRotated checks the
 * finished state. Some tests put a fake age first on PATH. One fake logs how keys are passed to
 * it. The other fails at a chosen encryption, leaving a part-done rotation whose journal, seen
 * through unfinishedRotation, blocks mirroring and other rotations until a rerun completes it.
 * Other tests cover rejected input, files no key opens, and folders with recipients of their own.
 */
#include "BackupVault.h"
#include "core/Secret.h"
#include "core/VemraError.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/Mirror.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <utility>
#include <vector>

using namespace vemra;
using test::BackupVault;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

using Steps = std::vector<std::pair<int, int>>;

// An age whose encryption number $AGE_FAIL_AT (counted in the file
// $AGE_COUNTER) fails, as a rotation killed there would stop.
void writeFailingAge(const QString& path)
{
    // Counts only runs given -R, that is encryptions, and updates the counter under flock so
    // parallel workers never read the same count. The run numbered AGE_FAIL_AT prints an injected
    // error and exits 1. Every other run hands its arguments to the real age.
    writeFile(path, R"(#!/bin/sh
for a in "$@"; do
  if [ "$a" = "-R" ]; then
    exec 9>>"$AGE_COUNTER.lock"
    flock 9
    n=$(( $(cat "$AGE_COUNTER" 2>/dev/null || echo 0) + 1 ))
    echo $n > "$AGE_COUNTER"
    flock -u 9
    if [ "$n" -eq "$AGE_FAIL_AT" ]; then echo "injected failure $n" >&2; exit 1; fi
  fi
done
exec /usr/bin/age "$@"
)",
              0755);
}

class KeyRotatorTest : public ::testing::Test {
public:
    BackupVault vault;
    TempDir keys;
    // Members initialise in declaration order, so keys exists before newKey names a file in it.
    // keygen then writes that key and returns its recipient.
    QString newKey = keys.file("new-key");
    QString newRecipient = test::keygen(newKey);

    // The identity file's bytes, in the form rotate takes them.
    Bytes identity(const QString& file) const { return toBytes(QByteArrayView(readFile(file))); }
    Bytes oldIdentity() const { return identity(vault.backupIdentity()); }
    KeyRotator rotator(const Environment& env) const { return KeyRotator(vault.paths(), env); }
    // True when age decrypts the file, given relative to the root, with that key file.
    bool opens(const QString& relative, const QString& key) const
    {
        return vault.plainDecrypt(vault.root() + "/" + relative, key).status == 0;
    }
    QString recipientsText(const QString& name) const
    {
        return QString::fromUtf8(readFile(vault.paths().store() + "/" + name));
    }
    QString deviceRecipient(const QString& key) const
    {
        // age-keygen -y prints an identity file's recipient; trimmed drops the newline.
        return Subprocess::run("/usr/bin/age-keygen", {"-y", key}, vault.environment()).stdoutText().trimmed();
    }

    // The finished state has five parts. Every vault file opens with the new key and its device
    // key but not with the old backup key. Both top-level recipients files list the device
    // recipient, then the new one. No journal is left and TMPDIR is empty. Every live secret still
    // reads back unchanged.
    void expectRotated()
    {
        for (const QString& f : vault.vaultFiles()) {
            EXPECT_TRUE(opens(f, newKey)) << f.toStdString();
            EXPECT_FALSE(opens(f, vault.backupIdentity())) << f.toStdString();
            EXPECT_TRUE(opens(f, vault.deviceKeyFor(f))) << f.toStdString();
        }
        EXPECT_EQ(recipientsText(".age-recipients"),
                  deviceRecipient(vault.secretKey()) + "\n" + newRecipient + "\n");
        EXPECT_EQ(recipientsText(".age-recipients.meta"),
                  deviceRecipient(vault.metadataKey()) + "\n" + newRecipient + "\n");
        EXPECT_EQ(KeyRotator::unfinishedRotation(vault.paths()), std::nullopt);
        EXPECT_EQ(vault.leftInTemp(), QStringList());
        Store store = vault.openStore();
        for (const auto& [name, value] : vault.secrets().asKeyValueRange())
            EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
    }
};

}  // namespace

TEST_F(KeyRotatorTest, TheNewKeyOpensEveryFileAndTheOldNone)
{
    // n counts the vault's .age files, at least 15. The listing must reach the trash, the trusted
    // circle, the index and the quarantine manifest.
    const int n = int(vault.vaultFiles().size());
    ASSERT_GE(n, 15);
    for (const char* f : {"store/.trash", "store/.trusted/circle.meta.age", "store/.index.meta.age",
                             "quarantine/manifest.meta.age"})
        ASSERT_TRUE(vault.vaultFiles().join(" ").contains(f)) << f;

    Steps steps;
    const RotationReport report = rotator(vault.backupEnvironment())
                                      .rotate(oldIdentity(), newRecipient, [&](int d, int t) { steps.push_back({d, t}); });
    // The report holds the number of files, the old backup recipient and the new one.
    EXPECT_EQ(report, (RotationReport{n, deviceRecipient(vault.backupIdentity()), newRecipient}));
    Steps expected;
    // Progress runs from 0 to 2n in single steps, always with total 2n, e.g. n = 15 gives 31 calls
    // from (0,30) to (30,30).
    for (int i = 0; i <= 2 * n; ++i) expected.push_back({i, 2 * n});
    EXPECT_EQ(steps, expected);
    expectRotated();

    // A trashed entry restored later opens with the new key.
    Store store = vault.openStore();
    // The restored entry opens with the new key, so the trash took part in the rotation.
    store.restore(EntryName("old/gone"));
    EXPECT_TRUE(opens("store/old/gone.age", newKey));
}

// The identities and recipients of a rotation reach age as sealed memory
// files of its own: nothing on a disk, and nothing age could change.
TEST_F(KeyRotatorTest, AgeGetsTheKeysAsSealedMemoryFiles)
{
    TempDir bin;
    const QString log = bin.file("log");
    // For each /dev/fd/N argument, the fake age logs the path, what /proc says that descriptor
    // points to, and whether an append to it fails (sealed) or succeeds (writable). Then it runs
    // the real age.
    writeFile(bin.file("age"),
              ("#!/bin/bash\n"
               "for a in \"$@\"; do\n"
               "  case \"$a\" in /dev/fd/*) n=${a#/dev/fd/}\n"
               "    s=sealed; (printf x >> \"$a\") 2>/dev/null && s=writable\n"
               "    printf '%s %s %s\\n' \"$a\" \"$(readlink /proc/$$/fd/$n)\" $s >> '" + log + "';;\n"
               "  esac\n"
               "done\n"
               "exec /usr/bin/age \"$@\"\n").toUtf8(),
              0755);
    Environment env = vault.backupEnvironment();
    // Put first on PATH so the rotator finds the logging age.
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    rotator(env).rotate(oldIdentity(), newRecipient, {});
    expectRotated();
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    // At least one logged key argument per vault file.
    ASSERT_GE(lines.size(), int(vault.vaultFiles().size()));
    for (const QString& line : lines)
        EXPECT_TRUE(QRegularExpression("^/dev/fd/3 /memfd:[a-z.-]+ \\(deleted\\) sealed$").match(line).hasMatch())
            << line.toStdString();
    // Among the logged names are the old identity and the recipients list.
    EXPECT_TRUE(lines.contains("/dev/fd/3 /memfd:old-identity (deleted) sealed"));
    EXPECT_TRUE(lines.contains("/dev/fd/3 /memfd:recipients (deleted) sealed"));
}

TEST_F(KeyRotatorTest, AnEmptyStoreReportsOnlyTheEnd)
{
    // Leaves only the two recipients files: the quarantine and every other store entry are
    // removed, so no file is left to rotate.
    QDir(vault.root() + "/quarantine").removeRecursively();
    QDir store(vault.paths().store());
    for (const QString& name : store.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!name.startsWith(".age-recipients")) QFileInfo(store.filePath(name)).isDir() ? (void)QDir(store.filePath(name)).removeRecursively() : (void)store.remove(name);
    Steps steps;
    const RotationReport report =
        rotator(vault.backupEnvironment()).rotate(oldIdentity(), newRecipient, [&](int d, int t) { steps.push_back({d, t}); });
    EXPECT_EQ(report.files, 0);
    // With zero files only the final step (0,0) is reported, yet the recipients file still gains
    // the new recipient.
    EXPECT_EQ(steps, (Steps{{0, 0}}));
    EXPECT_TRUE(recipientsText(".age-recipients").endsWith(newRecipient + "\n"));
}

TEST_F(KeyRotatorTest, BadInputChangesNothing)
{
    // A key unrelated to the vault, used as a wrong old identity and as a mismatched new identity.
    const QString foreignKey = keys.file("foreign");
    test::keygen(foreignKey);
    TempDir tools;
    // A PATH folder holding age-keygen but not age, for the missing-tool case.
    QFile::link("/usr/bin/age-keygen", tools.file("age-keygen"));

    struct Case {
        const char* name;
        std::function<void(KeyRotatorTest&)> prepare;
        std::function<RotationReport(KeyRotatorTest&)> run;
        VemraError::Kind kind;
        QString text;
    };
    // Adds a file encrypted to the device recipient alone, which the backup key cannot open.
    const auto notOpened = [](KeyRotatorTest& t) {
        // A file the backup key was never given.
        const QString only = t.keys.file("only-device");
        writeFile(only, (t.deviceRecipient(t.vault.secretKey()) + "\n").toUtf8());
        writeFile(t.vault.paths().store() + "/hosts/web/zz-broken.age",
                  toByteArray(Age(t.vault.environment()).encrypt(toBytes(QByteArrayView("x")), only)));
    };
    // Each case names the error kind and text it expects. A text ending in ": " is matched as a
    // prefix, because the garbage-identity message goes on with details.
    const Case cases[] = {
        {"garbage identity", {},
         [](KeyRotatorTest& t) {
             return t.rotator(t.vault.backupEnvironment()).rotate(toBytes(QByteArrayView("AGE-SECRET-KEY-1NOPE\n")),
                                                                  t.newRecipient);
         },
         VemraError::Kind::io, "this is not an age identity: "},
        {"foreign identity", {},
         [&](KeyRotatorTest& t) {
             return t.rotator(t.vault.backupEnvironment()).rotate(t.identity(foreignKey), t.newRecipient);
         },
         VemraError::Kind::io, "this key is not a backup key of this vault"},
        {"device key in the metadata file only", {},
         [](KeyRotatorTest& t) {
             // The metadata device key is listed only in .age-recipients.meta, so it is not taken
             // as the backup key.
             return t.rotator(t.vault.backupEnvironment()).rotate(t.identity(t.vault.metadataKey()), t.newRecipient);
         },
         VemraError::Kind::io, "this key is not a backup key of this vault"},
        {"new key equal to the old", {},
         [](KeyRotatorTest& t) {
             // Naming the current backup recipient as the new one is rejected.
             return t.rotator(t.vault.backupEnvironment())
                 .rotate(t.oldIdentity(), t.deviceRecipient(t.vault.backupIdentity()));
         },
         VemraError::Kind::io, "the new backup key is not usable"},
        {"new key already a device key", {},
         [](KeyRotatorTest& t) {
             return t.rotator(t.vault.backupEnvironment())
                 .rotate(t.oldIdentity(), t.deviceRecipient(t.vault.secretKey()));
         },
         VemraError::Kind::io, "the new backup key is not usable"},
        {"new key not a recipient", {},
         [](KeyRotatorTest& t) { return t.rotator(t.vault.backupEnvironment()).rotate(t.oldIdentity(), "ssh-ed25519 AAAA"); },
         VemraError::Kind::io, "the new backup key is not usable"},
        {"new identity of another recipient", {},
         [&](KeyRotatorTest& t) {
             // The optional new identity must belong to the new recipient; a foreign one is
             // rejected.
             return t.rotator(t.vault.backupEnvironment())
                 .rotate(t.oldIdentity(), t.newRecipient, {}, t.identity(foreignKey));
         },
         VemraError::Kind::io, "the new backup key is not usable"},
        {"a file the old key cannot open", notOpened,
         [](KeyRotatorTest& t) { return t.rotator(t.vault.backupEnvironment()).rotate(t.oldIdentity(), t.newRecipient); },
         VemraError::Kind::io, "the backup key does not open hosts/web/zz-broken.age. Nothing was changed."},
        {"age missing", {},
         [&](KeyRotatorTest& t) {
             Environment env = t.vault.backupEnvironment();
             env["PATH"] = tools.path();
             // PATH holds only age-keygen, so looking up age fails with missingTool.
             return KeyRotator(t.vault.paths(), env, {}, {}).rotate(t.oldIdentity(), t.newRecipient);
         },
         VemraError::Kind::missingTool, "required tool not found on PATH: age"},
        {"unreadable recipients file",
         [](KeyRotatorTest& t) { QFile::remove(t.vault.paths().store() + "/.age-recipients.meta"); },
         [](KeyRotatorTest& t) { return t.rotator(t.vault.backupEnvironment()).rotate(t.oldIdentity(), t.newRecipient); },
         VemraError::Kind::io, "cannot read .age-recipients.meta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare runs before the snapshot, so its own change is part of the before state.
        if (c.prepare) c.prepare(*this);
        const auto before = vault.snapshot();
        const VemraError error = test::vemraErrorOf([&] { c.run(*this); });
        EXPECT_EQ(error.kind(), c.kind);
        if (c.text.endsWith(": "))
            EXPECT_TRUE(error.description().startsWith(c.text)) << error.description().toStdString();
        else
            EXPECT_EQ(error.description(), c.text);
        // Each rejection must leave the vault snapshot unchanged, TMPDIR empty and no journal.
        EXPECT_EQ(vault.snapshot(), before);
        EXPECT_EQ(vault.leftInTemp(), QStringList());
        EXPECT_EQ(KeyRotator::unfinishedRotation(vault.paths()), std::nullopt);
        // Undoes both prepares for the next case. The unopenable file is removed, and a deleted
        // metadata recipients file is written back with the metadata device recipient, then the
        // backup recipient.
        QFile::remove(vault.paths().store() + "/hosts/web/zz-broken.age");
        if (!QFile::exists(vault.paths().store() + "/.age-recipients.meta"))
            writeFile(vault.paths().store() + "/.age-recipients.meta",
                      (deviceRecipient(vault.metadataKey()) + "\n" + deviceRecipient(vault.backupIdentity()) + "\n")
                          .toUtf8());
    }
}

// Where a replacement stops, with how many workers, and which key reruns it.
struct Interruption {
    // Where the injected failure lands, from the first encryption to the last file.
    enum class At { beforeAnyFile, firstFile, halfWay, lastFile } at;
    int jobs;
    bool rerunWithNewKey;
};

// Builds a test name, e.g. halfWay with 4 jobs and the new key gives
// HalfWayWith4JobsRerunWithTheNewKey.
std::string nameOf(const Interruption& c)
{
    const char* at = c.at == Interruption::At::beforeAnyFile ? "BeforeAnyFile"
                     : c.at == Interruption::At::firstFile   ? "AtTheFirstFile"
                     : c.at == Interruption::At::halfWay     ? "HalfWay"
                                                             : "AtTheLastFile";
    return std::string(at) + "With" + std::to_string(c.jobs) + "Jobs" +
           (c.rerunWithNewKey ? "RerunWithTheNewKey" : "RerunWithTheOldKey");
}

// gtest prints a parameter through PrintTo, so failures show the case name.
void PrintTo(const Interruption& c, std::ostream* os) { *os << nameOf(c); }

// One vault replaced per case, each its own test: every case checks every
// file with three keys.
class InterruptedReplacement : public KeyRotatorTest, public ::testing::WithParamInterface<Interruption> {};

// An age first on PATH fails the chosen encryption, counting runs across
// threads.
TEST_P(InterruptedReplacement, StaysOpenableAndARerunWithEitherKeyFinishesIt)
{
    TempDir bin;
    writeFailingAge(bin.file("age"));
    const int n = int(vault.vaultFiles().size());
    const Interruption c = GetParam();
    // Counting the two sealed identities in the journal.
    const int failAt = c.at == Interruption::At::beforeAnyFile ? 1
                       : c.at == Interruption::At::firstFile   ? 3
                       : c.at == Interruption::At::halfWay     ? 3 + n / 2
                                                               : 2 + n;
    const QString key = keys.file("interrupting-key");
    const QString recipient = test::keygen(key);
    const QString oldRecipient = deviceRecipient(vault.backupIdentity());
    Environment env = vault.backupEnvironment();
    env["PATH"] = bin.path() + ":/usr/bin:/bin";
    env["AGE_COUNTER"] = keys.file("count");
    env["AGE_FAIL_AT"] = QString::number(failAt);
    KeyRotator broken(vault.paths(), env);
    // With 4 jobs, encryptions overlap in time, and the counter's lock keeps each count unique.
    broken.setJobs(c.jobs);
    const auto before = vault.snapshot();
    const VemraError error = test::vemraErrorOf([&] {
        // Passing the new identity too seals two identities in the journal, which is why files
        // start at count 3.
        broken.rotate(identity(vault.backupIdentity()), recipient, {}, identity(key));
    });
    EXPECT_EQ(error.kind(), VemraError::Kind::ageFailed);
    EXPECT_TRUE(error.description().startsWith("age failed: injected failure")) << error.description().toStdString();
    EXPECT_EQ(vault.leftInTemp(), QStringList());

    // Every file opens with its device key and one of the two backup keys.
    int onlyOld = 0, onlyNew = 0;
    for (const QString& f : vault.vaultFiles()) {
        EXPECT_TRUE(vault.plainDecrypt(vault.root() + "/" + f, vault.deviceKeyFor(f)).status == 0) << f.toStdString();
        const bool old = vault.plainDecrypt(vault.root() + "/" + f, vault.backupIdentity()).status == 0;
        const bool fresher = vault.plainDecrypt(vault.root() + "/" + f, key).status == 0;
        EXPECT_TRUE(old || fresher) << f.toStdString();
        onlyOld += old && !fresher;
        onlyNew += fresher && !old;
    }
    // From count 4 on, some files were rewritten before the stop and others were not.
    if (failAt > 3) {
        // Stopped half way: the vault is split between the two keys.
        EXPECT_GT(onlyOld, 0);
        EXPECT_GT(onlyNew, 0);
    }
    const auto pending = KeyRotator::unfinishedRotation(vault.paths());
    // A failure at count 1 happens before any journal exists.
    if (failAt == 1) {
        // It failed before rewriting anything.
        EXPECT_EQ(pending, std::nullopt);
        EXPECT_EQ(vault.snapshot(), before);
    } else {
        ASSERT_TRUE(pending.has_value());
        EXPECT_EQ(pending->oldRecipient, oldRecipient);
        EXPECT_EQ(pending->newRecipient, recipient);
        TempDir place;
        // While a journal is pending, mirroring refuses.
        EXPECT_EQ(test::vemraErrorOf([&] { Mirror(vault.paths()).sync(place.file("m")); }).description(),
                  "the backup key replacement did not finish; run it again");
        // A replacement to a third key must wait.
        EXPECT_EQ(test::vemraErrorOf([&] {
                      KeyRotator(vault.paths(), vault.backupEnvironment())
                          .rotate(identity(vault.backupIdentity()), newRecipient);
                  }).description(),
                  "an earlier replacement of the backup key by " + recipient +
                      " did not finish; finish it with the old or the new key first");
    }

    // The new key is used only when a journal exists; with none, the old key is the one that fits.
    const bool withNew = c.rerunWithNewKey && pending;
    const RotationReport report = KeyRotator(vault.paths(), vault.backupEnvironment())
                                      .rotate(identity(withNew ? key : vault.backupIdentity()), recipient);
    // The rerun reports every file and the original old recipient, not just the files still left.
    EXPECT_EQ(report, (RotationReport{n, oldRecipient, recipient}));
    for (const QString& f : vault.vaultFiles()) {
        EXPECT_EQ(vault.plainDecrypt(vault.root() + "/" + f, key).status, 0) << f.toStdString();
        EXPECT_NE(vault.plainDecrypt(vault.root() + "/" + f, vault.backupIdentity()).status, 0) << f.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(readFile(vault.paths().store() + "/.age-recipients")),
              deviceRecipient(vault.secretKey()) + "\n" + recipient + "\n");
    EXPECT_EQ(KeyRotator::unfinishedRotation(vault.paths()), std::nullopt);
    EXPECT_EQ(vault.leftInTemp(), QStringList());
}

// The cases cover all four stop points, 1 and 4 workers, and reruns with either key.
INSTANTIATE_TEST_SUITE_P(
    KeyRotatorTest, InterruptedReplacement,
    ::testing::Values(Interruption{Interruption::At::beforeAnyFile, 1, false},
                      Interruption{Interruption::At::firstFile, 1, true}, Interruption{Interruption::At::halfWay, 1, false},
                      Interruption{Interruption::At::halfWay, 4, true}, Interruption{Interruption::At::lastFile, 1, true},
                      Interruption{Interruption::At::lastFile, 4, false}),
    [](const auto& info) { return nameOf(info.param); });

// Without the new key in its journal, a replacement that rewrote some files
// before it stopped cannot be finished with the old key: the rerun says which
// part is on which key, changes nothing, and the new key finishes it.
TEST_F(KeyRotatorTest, AReplacementStoppedHalfWayWithoutTheNewKeySaysWhereEachPartIs)
{
    TempDir bin;
    writeFailingAge(bin.file("age"));
    const int n = int(vault.vaultFiles().size());
    // n / 2 files are rewritten before the failure, e.g. 8 of 16.
    const int rewritten = n / 2;
    Environment env = vault.backupEnvironment();
    env["PATH"] = bin.path() + ":/usr/bin:/bin";
    env["AGE_COUNTER"] = keys.file("count");
    env["AGE_FAIL_AT"] = QString::number(2 + rewritten);  // the journal's one sealed identity, then the files
    KeyRotator broken(vault.paths(), env);
    broken.setJobs(1);
    // No new identity is given, so the journal seals only the old one.
    EXPECT_EQ(test::vemraErrorOf([&] { broken.rotate(oldIdentity(), newRecipient); }).kind(), VemraError::Kind::ageFailed);

    const auto before = vault.snapshot();
    const QString error = test::vemraErrorOf([&] {
                              rotator(vault.backupEnvironment()).rotate(oldIdentity(), newRecipient);
                          }).description();
    // The message gives both counts, e.g. n = 16 gives 8 files on the new key and 8 on the old,
    // and names some of the rewritten files in parentheses ending in an ellipsis.
    const QRegularExpression truth(QStringLiteral("\\Athe backup key replacement stopped half way: %1 files on the new "
                                                  "backup key \\([^()]+, …\\) and %2 still on the old one\\. Finishing "
                                                  "it needs the new backup key\\.\\z")
                                       .arg(rewritten)
                                       .arg(n - rewritten));
    EXPECT_TRUE(truth.match(error).hasMatch()) << error.toStdString();
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_EQ(vault.leftInTemp(), QStringList());

    // Rerun with the new identity, which finishes the replacement.
    rotator(vault.backupEnvironment()).rotate(identity(newKey), newRecipient);
    expectRotated();
}

// What the store had not settled (unfinished changes, what it set aside) may
// hold files no key opens: the replacement leaves them as they are, names
// them, and replaces the key everywhere else; what opens there moves too.
TEST_F(KeyRotatorTest, UnsettledFilesThatDoNotOpenAreLeftAndNamed)
{
    const QString store = vault.paths().store();
    // A folder under .set-aside and one under .pending, each given a file that is not age. The
    // .set-aside folder also gets a copy of a real entry.
    const QString aside = ".set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(store + "/" + aside);
    QDir().mkpath(store + "/.pending/A1");
    writeFile(store + "/" + aside + "/s.age", "not age");
    writeFile(store + "/.pending/A1/s.age", "not age either");
    QFile::copy(store + "/github.age", store + "/" + aside + "/kept.age");
    // n includes both non-age files, because vaultFiles selects by suffix.
    const int n = int(vault.vaultFiles().size());

    const RotationReport report = rotator(vault.backupEnvironment()).rotate(oldIdentity(), newRecipient);
    // The two unopenable files are left in place and named relative to the store, so the count is
    // n − 2. The copied real entry is rotated with the rest.
    EXPECT_EQ(report, (RotationReport{n - 2, deviceRecipient(vault.backupIdentity()), newRecipient,
                                      {".pending/A1/s.age", aside + "/s.age"}}));
    EXPECT_EQ(readFile(store + "/" + aside + "/s.age"), "not age");
    EXPECT_EQ(readFile(store + "/.pending/A1/s.age"), "not age either");
    // Removed before expectRotated, whose checks cover every listed file.
    for (const QString& left : report.left) QFile::remove(store + "/" + left);
    expectRotated();
}

TEST_F(KeyRotatorTest, FoldersWithTheirOwnRecipientsMoveToTheNewKeyToo)
{
    // Gives the team folder its own device keys and recipients files.
    const auto team = vault.addFolderRecipients("team");
    {
        Store store = vault.openStore();
        store.write(EntryName("team/db"), Secret::fromString("team secret"), std::nullopt);
    }
    rotator(vault.backupEnvironment()).rotate(oldIdentity(), newRecipient);

    // The folder's recipients files now list the team device recipient, then the new backup
    // recipient.
    EXPECT_EQ(recipientsText("team/.age-recipients"), deviceRecipient(team.secretKey) + "\n" + newRecipient + "\n");
    EXPECT_EQ(recipientsText("team/.age-recipients.meta"),
              deviceRecipient(team.metadataKey) + "\n" + newRecipient + "\n");
    EXPECT_TRUE(opens("store/team/db.age", team.secretKey));
    EXPECT_TRUE(opens("store/team/db.age", newKey));
    EXPECT_TRUE(opens("store/team/db.meta.age", team.metadataKey));

    // Written after the replacement: the old backup key opens nothing new.
    Store store = vault.openStore();
    // Written after the replacement, the new entry follows the folder's updated recipients.
    store.write(EntryName("team/later"), Secret::fromString("later"), std::nullopt);
    EXPECT_TRUE(opens("store/team/later.age", newKey));
    EXPECT_FALSE(opens("store/team/later.age", vault.backupIdentity()));
    EXPECT_FALSE(opens("store/team/later.meta.age", vault.backupIdentity()));
}
