/*
 * Runs Bootstrap against real age, age-keygen and the age-plugin-se plug-in found in
 * VEMRA_PLUGIN_DIR, building a vault under a temporary home. createKeys writes two plug-in
 * identities: identities with biometric access control and identities.meta with none. createStore
 * then writes recipient files, each naming one identity's recipient followed by the backup
 * recipient. The tests show that repeated calls leave existing files alone, missing tools are
 * named before age runs, and bad backup recipients are refused. Key tests report declined prompts
 * and damaged keys, and a Store built on the result works with both the plug-in and the backup
 * keys.
 */
#include "core/Bootstrap.h"
#include "core/trusted/Bech32.h"
#include "core/PTYDriver.h"
#include "core/Subprocess.h"
#include "core/Store.h"
#include "core/VemraError.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

// A build-time macro naming the folder that holds the plug-in; env() puts it first on PATH.
const QString pluginDir = QStringLiteral(VEMRA_PLUGIN_DIR);

// Returns the permission bits, or -1 when stat fails, so a missing file never matches an expected
// mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class BootstrapTest : public ::testing::Test {
protected:
    TempDir dir;
    // The root sits below folders that do not exist yet, so the test can check the mode Bootstrap
    // gives the parents it creates.
    QString root = dir.file("home/u/.passage");
    QString tmp = dir.file("tmp");
    // Numbers the backup key files, so that each backupRecipient call writes a new one.
    int keys = 0;

    void SetUp() override { QDir().mkpath(tmp); }

    // Passing a PATH without the plug-in folder removes the plug-in.
    Environment env(const QString& path = pluginDir + ":/usr/bin:/bin") const
    {
        return {{"PATH", path}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}, {"TMPDIR", tmp}};
    }

    Bootstrap bootstrap(Environment e) const { return Bootstrap(Paths(root), e, Age::Terminal::detach, {}); }
    Bootstrap bootstrap() const { return bootstrap(env()); }

    // The plug-in runs the program named here to confirm use of a key, passing the reason as its
    // first argument; /bin/true accepts and /bin/false declines.
    Bootstrap withPrompt(const QString& program) const
    {
        Environment e = env();
        e.insert("AGE_PLUGIN_SE_PROMPT", program);
        return bootstrap(e);
    }

    // age-keygen writes the key file and prints "Public key: " plus the recipient on standard
    // error; removing the label leaves the recipient.
    QString backupRecipient()
    {
        const auto r = Subprocess::run("/usr/bin/age-keygen", {"-o", dir.file(QString("backup%1.key").arg(++keys))}, env());
        EXPECT_EQ(r.status, 0);
        return r.stderrText().remove("Public key: ");
    }

    // Leftover private folders would hold plaintext identities.
    void expectNoTemporaryLeft() const
    {
        EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
};

}  // namespace

TEST_F(BootstrapTest, SetsUpACompleteVaultWhoseKeysPassTheirTests)
{
    const Bootstrap b = bootstrap();
    // A fresh root has none of the three parts.
    EXPECT_FALSE(b.hasSecretIdentity() || b.hasMetadataIdentity() || b.hasStore());
    b.createKeys();
    EXPECT_TRUE(b.hasSecretIdentity() && b.hasMetadataIdentity());
    EXPECT_FALSE(b.hasStore());
    // Both the root and the parent it created are private to the owner.
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(dir.file("home/u")), 0700);
    for (const QString& id : {root + "/identities", root + "/identities.meta"}) {
        EXPECT_EQ(modeOf(id), 0600);
        EXPECT_TRUE(readFile(id).contains("\nAGE-PLUGIN-SE-1"));
    }
    // Only the secret identity carries access control, so only secret reads ask for confirmation.
    EXPECT_TRUE(readFile(root + "/identities").contains("# access control: any-biometry\n"));
    EXPECT_TRUE(readFile(root + "/identities.meta").contains("# access control: none\n"));

    const Bootstrap::BackupIdentity backup = b.createBackupIdentity();
    writeFile(dir.file("backup.id"), toByteArray(backup.identity));
    EXPECT_TRUE(backup.recipient.startsWith("age1"));
    // recipient derives the recipient from an identity file, and it must match what
    // createBackupIdentity returned.
    EXPECT_EQ(b.recipient(dir.file("backup.id")), backup.recipient);  // through age-keygen -y

    b.createStore(backup.recipient);
    EXPECT_TRUE(b.hasStore());
    EXPECT_EQ(modeOf(root + "/store"), 0700);
    const QString secret = b.recipient(root + "/identities"), metadata = b.recipient(root + "/identities.meta");
    // Both plug-in keys use the tag encoding and are distinct keys.
    EXPECT_TRUE(secret.startsWith("age1tag1") && metadata.startsWith("age1tag1") && secret != metadata);
    // Each recipients file lists its own plug-in recipient, then the backup recipient, one per
    // line with a final newline.
    EXPECT_EQ(readFile(root + "/store/.age-recipients"), (secret + "\n" + backup.recipient + "\n").toUtf8());
    EXPECT_EQ(readFile(root + "/store/.age-recipients.meta"), (metadata + "\n" + backup.recipient + "\n").toUtf8());
    EXPECT_EQ(modeOf(root + "/store/.age-recipients"), 0600);

    // The metadata key never asks; the confirmed key shows the reason to the prompt.
    withPrompt("/bin/false").testMetadataKey();
    // The script writes its first argument to the log, showing that the reason given to
    // testSecretKey reaches the confirmation program.
    const QString log = dir.file("reason.log");
    // Mode 0700 makes the script executable.
    writeFile(dir.file("prompt"), ("#!/bin/sh\nprintf '%s' \"$1\" > '" + log + "'\n").toUtf8(), 0700);
    withPrompt(dir.file("prompt")).testSecretKey("Check the new vault");
    EXPECT_EQ(readFile(log), "Check the new vault");

    // Every store file is also readable with the backup key.
    const Bytes plain = toBytes(QByteArrayView("both ways"));
    // Sealed to the secret recipients file and opened with the backup identity alone, which proves
    // the backup recipient is included.
    const Bytes sealed = Age(env(), Age::Terminal::detach, {}).encrypt(plain, root + "/store/.age-recipients");
    writeFile(dir.file("x.age"), toByteArray(sealed));
    EXPECT_TRUE(Age(env(), Age::Terminal::detach, {}).decrypt(dir.file("x.age"), dir.file("backup.id"), {}) == plain);
    expectNoTemporaryLeft();
}

TEST_F(BootstrapTest, RepeatingChangesNothingThatExists)
{
    const Bootstrap b = bootstrap();
    b.createKeys();
    b.createStore(backupRecipient());
    const QStringList files {root + "/identities", root + "/identities.meta", root + "/store/.age-recipients",
                             root + "/store/.age-recipients.meta"};
    QList<QByteArray> before;
    // Each file's bytes are kept, so any rewrite shows up as a difference.
    for (const QString& f : files) before << readFile(f);
    // Without the plug-in: proof that no tool runs for keys that exist.
    bootstrap(env("/usr/bin:/bin")).createKeys();
    // A second backup recipient differs from the first, yet the store's recipient files must stay
    // as they were.
    b.createStore(backupRecipient());
    for (qsizetype i = 0; i < files.size(); ++i) EXPECT_EQ(readFile(files[i]), before[i]) << files[i].toStdString();
}

TEST_F(BootstrapTest, ReportsMissingToolsBeforeAgeCanMisleadAboutThem)
{
    // A folder with age alone.
    QDir().mkpath(dir.file("only-age"));
    // Only age is on this PATH, so every other tool is reported.
    QFile::link("/usr/bin/age", dir.file("only-age/age"));
    EXPECT_EQ(bootstrap(env(dir.file("only-age"))).missingTools(),
              QStringList({"age-keygen", "age-plugin-se", "age-plugin-tag"}));
    EXPECT_EQ(bootstrap().missingTools(), QStringList());

    const Bootstrap withoutPlugin = bootstrap(env("/usr/bin:/bin"));
    // createKeys fails before writing any identity when the plug-in is absent.
    EXPECT_EQ(test::vemraErrorOf([&] { withoutPlugin.createKeys(); }), VemraError::missingTool("age-plugin-se"));
    EXPECT_FALSE(withoutPlugin.hasSecretIdentity());

    bootstrap().createKeys();
    bootstrap().createStore(backupRecipient());
    EXPECT_EQ(test::vemraErrorOf([&] { withoutPlugin.testSecretKey("r"); }), VemraError::missingTool("age-plugin-se"));
    // Deriving a recipient also names the plug-in, not age's own error.
    EXPECT_EQ(test::vemraErrorOf([&] { withoutPlugin.recipient(root + "/identities"); }), VemraError::missingTool("age-plugin-se"));
    // The second name is needed too: age runs it for "age1tag1…" recipients.
    QDir().mkpath(dir.file("se-only"));
    QFile::link(pluginDir + "/age-plugin-se", dir.file("se-only/age-plugin-se"));
    EXPECT_EQ(test::vemraErrorOf([&] { bootstrap(env(dir.file("se-only") + ":/usr/bin:/bin")).testMetadataKey(); }),
              VemraError::missingTool("age-plugin-tag"));
    // Creating a backup identity needs age-keygen, which this PATH lacks.
    EXPECT_EQ(test::vemraErrorOf([&] { bootstrap(env(dir.file("only-age"))).createBackupIdentity(); }),
              VemraError::missingTool("age-keygen"));
    expectNoTemporaryLeft();
}

TEST_F(BootstrapTest, RefusesToWriteAStoreForBadInput)
{
    // Without identities, createStore refuses and creates no store folder.
    EXPECT_EQ(test::vemraErrorOf([&] { bootstrap().createStore(backupRecipient()); }), VemraError::io("create the keys first"));
    EXPECT_FALSE(QFile::exists(root + "/store"));

    bootstrap().createKeys();
    const QString good = backupRecipient();
    QString damaged = good;
    // Changing one character in the data part breaks the Bech32 checksum.
    damaged[10] = damaged[10] == 'q' ? 'p' : 'q';
    // Rejected inputs: empty, two recipients, a leading space, a trailing newline, uppercase, a
    // bad checksum, the bare prefix, a secret key and an SSH key.
    for (const QString& bad : {QString(), good + "\n" + backupRecipient(), " " + good, good + "\n", good.toUpper(), damaged,
                               QString("age1"), QString("AGE-SECRET-KEY-1QQQQ"), QString("ssh-ed25519 AAAA")}) {
        EXPECT_EQ(test::vemraErrorOf([&] { bootstrap().createStore(bad); }),
                  VemraError::io(QString::fromUtf8("the backup recipient must be one age recipient (age1…)")))
            << bad.toStdString();
    }
    EXPECT_FALSE(bootstrap().hasStore());
    EXPECT_FALSE(QFile::exists(root + "/store/.age-recipients.meta"));
}

TEST_F(BootstrapTest, KeyTestsFailClearlyForDeclinedPromptsAndDamagedKeys)
{
    bootstrap().createKeys();
    bootstrap().createStore(backupRecipient());
    // A prompt program that exits nonzero, and a setup with no prompt program at all, both
    // decline.
    for (const Bootstrap& declined : {withPrompt("/bin/false"), bootstrap()}) {
        EXPECT_EQ(test::vemraErrorOf([&] { declined.testSecretKey("why"); }), VemraError::refused("confirmation declined"));
    }

    QByteArray identity = readFile(root + "/identities.meta");
    // Flipping a character five bytes from the end damages the key, so the plug-in cannot use it.
    identity[identity.size() - 5] = identity[identity.size() - 5] == 'Q' ? 'P' : 'Q';
    writeFile(root + "/identities.meta", identity);
    const VemraError damaged = test::vemraErrorOf([&] { bootstrap().testMetadataKey(); });
    EXPECT_EQ(damaged.kind(), VemraError::Kind::ageFailed);
    // The age failure names the damaged identity file, while deriving its recipient fails as io.
    EXPECT_TRUE(damaged.text().contains("identities.meta")) << damaged.what();
    EXPECT_EQ(test::vemraErrorOf([&] { bootstrap().recipient(root + "/identities.meta"); }).kind(), VemraError::Kind::io);
    expectNoTemporaryLeft();
}

TEST_F(BootstrapTest, TheStoreWorksUnchangedOnPlugInKeys)
{
    const Bootstrap allowing = withPrompt("/bin/true");
    allowing.createKeys();
    // backup1.key is the file the next backupRecipient call writes, since keys starts at zero.
    const QString backup = dir.file("backup1.key");
    allowing.createStore(backupRecipient());

    Environment e = env();
    e.insert("AGE_PLUGIN_SE_PROMPT", "/bin/true");
    Store store(Paths(root), Age(e, Age::Terminal::detach, {}));
    Metadata m;
    m.set("host", "db1.example");
    store.write(EntryName("hosts/db1/sudo"), Secret::fromString("pa55"), m);
    store.create(EntryName("notes/n"), Secret::fromString("note"), std::nullopt);
    EXPECT_EQ(store.list().size(), 2u);
    EXPECT_EQ(store.readSecret(EntryName("hosts/db1/sudo"), "reason").primary(), "pa55");
    EXPECT_EQ(store.allMetadata().at(EntryName("hosts/db1/sudo"))["host"], "db1.example");
    // The backup key opens what the plug-in keys sealed.
    const auto plain = Subprocess::run("/usr/bin/age", {"-d", "-i", backup, store.secretURL(EntryName("hosts/db1/sudo"))}, env());
    EXPECT_EQ(plain.stdoutText(), "pa55");

    // The plug-in's other encoding of the same key ("age1se1…" for "age1tag1…")
    // names it just as well; a file without it is refused.
    const QString recipients = root + "/store/.age-recipients";
    QFile in(recipients);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    in.close();
    ASSERT_TRUE(lines[0].startsWith("age1tag1"));
    // The same key data is re-encoded under the age1se prefix, and the file is rewritten with mode
    // 0644.
    const Bech32::Decoded key = Bech32::decode(lines[0]);
    lines[0] = Bech32::encode("age1se", key.data);
    test::writeFile(recipients, (lines.join('\n') + '\n').toUtf8(), 0644);
    store.write(EntryName("notes/se"), Secret::fromString("se"), std::nullopt);
    EXPECT_EQ(store.readSecret(EntryName("notes/se"), "reason").primary(), "se");
    // Only the backup recipient line is left.
    test::writeFile(recipients, (lines[1] + '\n').toUtf8(), 0644);
    EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("notes/lost"), Secret::fromString("x"), std::nullopt); }).kind(),
              VemraError::Kind::io);
    store.remove(EntryName("notes/se"), true);

    // A declined confirmation fails the secret read but not the silent metadata key.
    e.insert("AGE_PLUGIN_SE_PROMPT", "/bin/false");
    Store declining(Paths(root), Age(e, Age::Terminal::detach, {}));
    EXPECT_EQ(test::vemraErrorOf([&] { declining.readSecret(EntryName("notes/n"), "reason"); }),
              VemraError::refused("confirmation declined"));
    // Metadata reads use the key without access control, so the declining program is never asked.
    EXPECT_EQ(declining.readMetadata(EntryName("hosts/db1/sudo"))["host"], "db1.example");

    // Without the plug-in on the search path the user is told which tool is missing.
    Store unplugged(Paths(root), Age(env("/usr/bin:/bin"), Age::Terminal::detach, {}));
    EXPECT_EQ(test::vemraErrorOf([&] { unplugged.readMetadata(EntryName("notes/n")); }),
              VemraError::missingTool("age-plugin-se"));
    // A write first learns the keys' recipients from the plug-in.
    EXPECT_EQ(test::vemraErrorOf([&] { unplugged.write(EntryName("notes/m"), Secret::fromString("x"), std::nullopt); }),
              VemraError::missingTool("age-plugin-se"));
    expectNoTemporaryLeft();
}
