#include "BackupVault.h"
#include "core/Policy.h"
#include "core/Subprocess.h"
#include "core/Tool.h"
#include "core/VemraError.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "support/Errors.h"
#include "support/RestoreMark.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vemra;
using test::BackupVault;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

using Steps = std::vector<std::pair<int, int>>;

int modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(path.toUtf8().constData(), &st);
    return int(st.st_mode & 07777);
}

void link(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(target.toUtf8().constData(), path.toUtf8().constData()), 0) << path.toStdString();
}

// Runs `program` to its end in a process of its own, without input or
// output: its exit status and the peak memory, in KiB, of it and of the
// children it waited for.
std::pair<int, long> runMeasured(const QString& program, const QStringList& args, const Environment& environment)
{
    std::vector<QByteArray> strings{QFile::encodeName(program)}, variables;
    for (const QString& a : args) strings.push_back(a.toUtf8());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.push_back((it.key() + u'=' + it.value()).toUtf8());
    std::vector<char*> argv, envp;
    for (QByteArray& a : strings) argv.push_back(a.data());
    for (QByteArray& v : variables) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    ::posix_spawn_file_actions_init(&streams);
    ::posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &streams, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&streams);
    if (spawned != 0) return {-1, 0};
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// Plain age keys in place of the device keys, made only when missing.
void makeX25519Keys(const Paths& paths)
{
    QDir().mkpath(paths.root());
    for (const QString& file : {paths.secretIdentity(), paths.metadataIdentity()})
        if (!QFile::exists(file)) test::keygen(file);
}

class RestorerTest : public ::testing::Test {
public:
    BackupVault vault;
    TempDir place;
    QString mirror = place.file("Mirror");
    Paths target{place.file("restored")};
    int keysMade = 0;

    void SetUp() override { Mirror(vault.paths()).sync(mirror); }

    Restorer restorer(const Environment& env) const
    {
        return Restorer(mirror, target, env, [this](const Paths& p) {
            ++const_cast<RestorerTest*>(this)->keysMade;
            makeX25519Keys(p);
        });
    }
    Bytes backupKey() const { return toBytes(QByteArrayView(readFile(vault.backupIdentity()))); }
    // Puts `plant` in place of the copy's recipients file, kept beside it as ".kept".
    void replaceRecipients(const std::function<void(const QString&)>& plant) const
    {
        const QString recipients = mirror + "/vault/.age-recipients";
        ASSERT_TRUE(QFile::rename(recipients, recipients + ".kept"));
        plant(recipients);
    }
    QStringList rootItems() const
    {
        return QDir(target.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST_F(RestorerTest, EveryEntryReadsBackThroughTheNewStore)
{
    writeFile(mirror + "/manifest.json", "{ garbage");
    QStringList listed;
    QDirIterator it(mirror + "/vault", {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) listed << it.next();
    const int n = int(listed.size());

    Steps steps;
    const RestoreReport report =
        restorer(vault.backupEnvironment()).restore(backupKey(), [&](int d, int t) { steps.push_back({d, t}); });
    EXPECT_EQ(report, (RestoreReport{5, 5, 1}));
    Steps expected;
    for (int i = 0; i <= n; ++i) expected.push_back({i, n});
    EXPECT_EQ(steps, expected);

    Store store(target, Age(vault.environment()));
    QStringList names;
    for (const EntryName& e : store.list()) names << e.value();
    EXPECT_EQ(names, vault.secrets().keys());
    for (const auto& [name, value] : vault.secrets().asKeyValueRange()) {
        EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
        EXPECT_EQ(store.readMetadata(EntryName(name))[Metadata::description], "about " + name);
    }
    // Hidden files come back uncounted; the index is rebuilt, not restored.
    EXPECT_EQ(toByteArray(vault.plainDecrypt(target.store() + "/.trusted/circle.meta.age", target.metadataIdentity()).stdout),
              "{\"circle\":1}");
    EXPECT_EQ(toByteArray(vault.plainDecrypt(target.store() + "/.trusted/shares.age", target.secretIdentity()).stdout),
              "{\"shares\":1}");
    EXPECT_FALSE(QFile::exists(target.metadataIndex()));
    EXPECT_EQ(toByteArray(vault.plainDecrypt(target.root() + "/quarantine/manifest.meta.age", target.metadataIdentity()).stdout),
              "[{\"name\":\"one\"}]");
    for (const auto& [name, plain] : vault.sealed().asKeyValueRange())
        EXPECT_EQ(toByteArray(vault.plainDecrypt(target.root() + "/quarantine/" + name, target.secretIdentity()).stdout),
                  plain);
    // The backup key is unchanged: it still opens every file.
    EXPECT_EQ(vault.plainDecrypt(target.store() + "/github.age", vault.backupIdentity()).status, 0);

    EXPECT_EQ(modeOf(target.store()), 0700);
    QDirIterator all(target.store(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (path.endsWith("/.age-recipients") || path.endsWith("/.age-recipients.meta")) continue;
        EXPECT_EQ(modeOf(path), QFileInfo(path).isDir() ? 0700 : 0600) << path.toStdString();
    }
    EXPECT_EQ(rootItems(), (QStringList{"identities", "identities.meta", "quarantine", "store"}));
    EXPECT_EQ(vault.leftInTemp(), QStringList());
}

TEST_F(RestorerTest, ACopyWithoutEntriesStillMakesAVault)
{
    TempDir other;
    const QString bare = other.file("bare");
    QDir().mkpath(bare + "/vault");
    for (const char* f : {".age-recipients", ".age-recipients.meta", ".index.meta.age"})
        QFile::copy(mirror + "/vault/" + f, bare + "/vault/" + f);
    Steps steps;
    const RestoreReport report = Restorer(bare, target, vault.backupEnvironment(), makeX25519Keys)
                                     .restore(backupKey(), [&](int d, int t) { steps.push_back({d, t}); });
    EXPECT_EQ(report, RestoreReport{});
    EXPECT_EQ(steps, (Steps{{0, 1}, {1, 1}}));
    EXPECT_EQ(rootItems(), (QStringList{"identities", "identities.meta", "store"}));
    EXPECT_EQ(QDir(target.store()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".age-recipients", ".age-recipients.meta"}));
}

TEST_F(RestorerTest, BadInputLeavesNoStoreBehind)
{
    TempDir other;
    const QString foreignKey = other.file("foreign");
    test::keygen(foreignKey);
    TempDir tools;
    QFile::link("/usr/bin/age-keygen", tools.file("age-keygen"));

    struct Case {
        const char* name;
        std::function<void(RestorerTest&)> prepare;
        std::function<void(RestorerTest&)> run;
        VemraError::Kind kind;
        QString text;
        bool keysMade;
    };
    const auto restoreWith = [](const Bytes& key) {
        return [key](RestorerTest& t) { t.restorer(t.vault.backupEnvironment()).restore(key); };
    };
    const auto recipientsAs = [](std::function<void(const QString&)> plant) {
        return [plant](RestorerTest& t) { t.replaceRecipients(plant); };
    };
    const QString notBackupKey = "this key is not a backup key of this vault";
    const Case cases[] = {
        {"not a mirror", {},
         [&](RestorerTest& t) {
             QDir().mkpath(other.file("empty"));
             Restorer(other.file("empty"), t.target, t.vault.backupEnvironment(), makeX25519Keys).restore(t.backupKey());
         },
         VemraError::Kind::io, "no vault found at " + other.file("empty"), false},
        {"a store exists", [](RestorerTest& t) { QDir().mkpath(t.target.store()); },
         [](RestorerTest& t) { t.restorer(t.vault.backupEnvironment()).restore(t.backupKey()); },
         VemraError::Kind::alreadyExists,
         "a store at " + target.store() + " already exists.", false},
        {"a quarantine with files exists",
         [](RestorerTest& t) {
             QDir().mkpath(t.target.root() + "/quarantine");
             writeFile(t.target.root() + "/quarantine/x.age", "mine");
         },
         [](RestorerTest& t) { t.restorer(t.vault.backupEnvironment()).restore(t.backupKey()); },
         VemraError::Kind::alreadyExists,
         "a quarantine at " + target.root() + "/quarantine already exists.", false},
        {"garbage identity", {}, restoreWith(toBytes(QByteArrayView("AGE-SECRET-KEY-1GARBAGE\n"))),
         VemraError::Kind::io, "this is not an age identity: ", false},
        {"foreign identity", {}, restoreWith(toBytes(QByteArrayView(readFile(foreignKey)))), VemraError::Kind::io,
         "this key is not a backup key of this vault", false},
        // The copy's recipients are read as a file anybody may have put there.
        {"recipients: a pipe", recipientsAs([](const QString& r) { ASSERT_EQ(::mkfifo(r.toUtf8().constData(), 0600), 0); }),
         restoreWith(backupKey()), VemraError::Kind::io, notBackupKey, false},
        {"recipients: a link to /dev/zero", recipientsAs([](const QString& r) { link("/dev/zero", r); }),
         restoreWith(backupKey()), VemraError::Kind::io, notBackupKey, false},
        {"recipients: a link outside the copy", recipientsAs([&](const QString& r) {
             QFile::copy(r + ".kept", other.file("recipients"));
             link(other.file("recipients"), r);
         }),
         restoreWith(backupKey()), VemraError::Kind::io, notBackupKey, false},
        {"recipients: a folder", recipientsAs([](const QString& r) { QDir().mkpath(r); }), restoreWith(backupKey()),
         VemraError::Kind::io, notBackupKey, false},
        {"recipients: over 1 MiB",
         recipientsAs([](const QString& r) { writeFile(r, readFile(r + ".kept") + QByteArray(1 << 20, '\n')); }),
         restoreWith(backupKey()), VemraError::Kind::io, notBackupKey, false},
        {"recipients: cut inside a character", recipientsAs([](const QString& r) { writeFile(r, readFile(r + ".kept") + "\xc3"); }),
         restoreWith(backupKey()), VemraError::Kind::io, notBackupKey, false},
        {"age missing", {},
         [&](RestorerTest& t) {
             Environment env = t.vault.backupEnvironment();
             env["PATH"] = tools.path();
             Restorer(t.mirror, t.target, env, makeX25519Keys, {}).restore(t.backupKey());
         },
         VemraError::Kind::missingTool, "required tool not found on PATH: age", false},
        {"a truncated file in the copy",
         [](RestorerTest& t) {
             const QString file = t.mirror + "/vault/notes/deep/down/note.age";
             writeFile(file, readFile(file).left(120));
         },
         [](RestorerTest& t) { t.restorer(t.vault.backupEnvironment()).restore(t.backupKey()); },
         VemraError::Kind::io, "/vault/notes/deep/down/note.age is not a readable age file", true},
        {"a truncated sealed file",
         [](RestorerTest& t) {
             const QString file = t.mirror + "/quarantine/0D3C5E5A-0000-4000-8000-000000000001.age";
             writeFile(file, readFile(file).left(100));
         },
         [](RestorerTest& t) { t.restorer(t.vault.backupEnvironment()).restore(t.backupKey()); },
         VemraError::Kind::io, "/quarantine/0D3C5E5A-0000-4000-8000-000000000001.age is not a readable age file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(target.root()).removeRecursively();
        QDir(mirror).removeRecursively();
        Mirror(vault.paths()).sync(mirror);
        if (c.prepare) c.prepare(*this);
        const QStringList before = rootItems();
        keysMade = 0;
        const VemraError error = test::vemraErrorOf([&] { c.run(*this); });
        EXPECT_EQ(error.kind(), c.kind);
        if (c.text.endsWith(": "))
            EXPECT_TRUE(error.description().startsWith(c.text)) << error.description().toStdString();
        else if (c.text.startsWith(u'/'))  // a file of the mirror, named by its path
            EXPECT_EQ(error.description(), mirror + c.text);
        else
            EXPECT_EQ(error.description(), c.text);
        EXPECT_EQ(keysMade > 0, c.keysMade);
        QStringList after = rootItems();
        // Keys made mark the root: the next start knows the restore did not finish.
        EXPECT_EQ(after.contains(Restorer::unfinishedMarker), c.keysMade);
        if (c.keysMade)
            for (const QString& made : {QStringLiteral("identities"), QStringLiteral("identities.meta"), Restorer::unfinishedMarker})
                after.removeAll(made);
        EXPECT_EQ(after, before);
        EXPECT_EQ(vault.leftInTemp(), QStringList());
    }

    // After a failed restore, a good copy restores with the keys made the first time.
    const QByteArray keys = readFile(target.secretIdentity());
    QDir(mirror).removeRecursively();
    Mirror(vault.paths()).sync(mirror);
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()), (RestoreReport{5, 5, 1}));
    EXPECT_EQ(readFile(target.secretIdentity()), keys);
}

TEST_F(RestorerTest, ARerunFinishesARestoreKilledBetweenItsMoves)
{
    const RestoreReport whole = restorer(vault.backupEnvironment()).restore(backupKey());
    const auto restored = test::snapshot(target.root());

    // Killed after moving the quarantine, before the store: the finished store
    // tree still carries its mark.
    ASSERT_TRUE(QDir().rename(target.store(), target.root() + "/.store.restored-AbC123"));
    const RestoreReport rerun = restorer(vault.backupEnvironment()).restore(backupKey());
    EXPECT_EQ(rerun, whole);
    EXPECT_EQ(keysMade, 1);
    EXPECT_EQ(test::snapshot(target.root()), restored);

    // Killed before the store's mark: what was staged is unfinished and goes;
    // the restore starts over.
    QDir(target.store()).removeRecursively();
    QDir(target.root() + "/quarantine").removeRecursively();
    ASSERT_TRUE(QDir().mkpath(target.root() + "/.store.restoring-x1Y2z3"));
    ASSERT_TRUE(QDir().mkpath(target.root() + "/.quarantine.restored-x1Y2z3"));
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()), whole);
    EXPECT_EQ(rootItems(), QStringList({"identities", "identities.meta", "quarantine", "store"}));
    EXPECT_EQ(Store(target, Age(vault.environment())).readMetadata(EntryName("github"))["description"], "about github");
}

TEST_F(RestorerTest, TheAgentRulesComeBackWhereTheCopyHoldsThem)
{
    // A copy made before the rules travelled: restored as ever, defaults said.
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()).agentRules, RestoreReport::Rules::none);
    EXPECT_FALSE(QFile::exists(target.policy()));

    writeFile(vault.paths().policy(), "deny hosts/**\nallow web/* curl\n");
    Mirror(vault.paths(), {}, vault.backupEnvironment()).sync(mirror);
    const Paths again{place.file("again")};
    const RestoreReport report = Restorer(mirror, again, vault.backupEnvironment(), makeX25519Keys).restore(backupKey());
    EXPECT_EQ(report, (RestoreReport{5, 5, 1, RestoreReport::Rules::restored}));
    EXPECT_EQ(readFile(again.policy()), "deny hosts/**\nallow web/* curl\n");
    EXPECT_EQ(modeOf(again.policy()), 0600);
    // The rules are not a file of the store.
    EXPECT_FALSE(QFile::exists(again.store() + "/" + Mirror::policyCopy));
}

TEST_F(RestorerTest, AKilledRestoreIsKnownAtTheNextStartAndIsRedoneOrRemoved)
{
    writeFile(vault.paths().policy(), "deny hosts/**\n");
    Mirror(vault.paths(), {}, vault.backupEnvironment()).sync(mirror);
    // Killed for real, half way through the files.
    const auto killedRestore = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            Restorer r = restorer(vault.backupEnvironment());
            r.setJobs(1);
            try {
                r.restore(backupKey(), [](int done, int) {
                    if (done == 3) ::raise(SIGKILL);
                });
            } catch (...) {
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    };

    killedRestore();
    EXPECT_EQ(Restorer::unfinished(target), (Restorer::Unfinished{mirror, true}));
    const QStringList left = rootItems();
    EXPECT_TRUE(left.contains("identities") && left.contains(Restorer::unfinishedMarker)) << left.join(' ').toStdString();
    EXPECT_EQ(left.filter(".store.restoring-").size(), 1);
    const QByteArray key = readFile(target.secretIdentity());

    // Started again: the keys made are reused and nothing is left over.
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()), (RestoreReport{5, 5, 1, RestoreReport::Rules::restored}));
    EXPECT_EQ(readFile(target.secretIdentity()), key);
    EXPECT_EQ(rootItems(), QStringList({"identities", "identities.meta", "policy", "quarantine", "store"}));
    EXPECT_EQ(Restorer::unfinished(target), std::nullopt);

    // Or removed: keys included, as nothing else uses them.
    QDir(target.root()).removeRecursively();
    killedRestore();
    Restorer::discardUnfinished(target);
    EXPECT_EQ(rootItems(), QStringList());
    EXPECT_EQ(Restorer::unfinished(target), std::nullopt);
}

TEST_F(RestorerTest, RemovingAnUnfinishedRestoreKeepsKeysThatASealedFileNeeds)
{
    makeX25519Keys(target);
    QDir().mkpath(target.root() + "/quarantine");
    writeFile(target.root() + "/quarantine/manifest.meta.age", "sealed");
    test::writeRestoreMark(target, mirror, {"identities", "identities.meta"});
    ASSERT_TRUE(QDir().mkpath(target.root() + "/.store.restoring-AbC123"));
    Restorer::discardUnfinished(target);
    EXPECT_EQ(rootItems(), QStringList({"identities", "identities.meta", "quarantine"}));
}

// Keys and rules the restore found in the vault folder (its store moved
// away) are not its own: it says no new keys, and removing what it made
// leaves them.
TEST_F(RestorerTest, RemovingAnUnfinishedRestoreLeavesWhatItFound)
{
    makeX25519Keys(target);
    writeFile(target.policy(), "deny hosts/**\n");
    const auto found = test::snapshot(target.root());
    writeFile(vault.paths().policy(), "allow **\n");
    Mirror(vault.paths(), {}, vault.backupEnvironment()).sync(mirror);
    writeFile(mirror + "/vault/notes/deep/down/note.age", "damaged");
    EXPECT_THROW(restorer(vault.backupEnvironment()).restore(backupKey()), VemraError);
    EXPECT_EQ(Restorer::unfinished(target), (Restorer::Unfinished{mirror, false}));
    Restorer::discardUnfinished(target);
    EXPECT_EQ(test::snapshot(target.root()), found);
}

// Rules in the copy that cannot be used never sink a restore: the entries
// come back, rules that refuse every agent read take their place, and the
// report says so.
TEST_F(RestorerTest, RulesInTheCopyThatCannotBeUsedRefuseEveryAgent)
{
    const QString rules = mirror + "/vault/" + Mirror::policyCopy;
    TempDir other;
    const Age age(vault.environment());
    const auto sealedTo = [&](const QString& recipients, const QByteArray& plain) {
        return toByteArray(age.encrypt(toBytes(QByteArrayView(plain)), recipients));
    };
    writeFile(other.file("foreign.recipients"), test::keygen(other.file("foreign")).toUtf8() + "\n");
    const QString storeRecipients = vault.paths().store() + "/.age-recipients";
    // Good rules for the backup key, but outside the copy.
    writeFile(other.file("rules.age"), sealedTo(storeRecipients, "allow **\n"));
    QByteArray noise(300, Qt::Uninitialized);
    for (char& c : noise) c = char(QRandomGenerator::global()->generate());

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"random bytes", [&] { writeFile(rules, noise); }},
        {"empty", [&] { writeFile(rules, {}); }},
        {"a folder", [&] { QDir().mkpath(rules); }},
        {"encrypted to another key", [&] { writeFile(rules, sealedTo(other.file("foreign.recipients"), "allow **\n")); }},
        {"no rules inside", [&] { writeFile(rules, sealedTo(storeRecipients, "let every agent in\n")); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(rules.toUtf8().constData(), 0600), 0); }},
        {"a link to /dev/zero", [&] { link("/dev/zero", rules); }},
        {"a link to rules outside the copy", [&] { link(other.file("rules.age"), rules); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target.root()).removeRecursively();
        QDir(mirror).removeRecursively();
        Mirror(vault.paths()).sync(mirror);
        c.plant();
        EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()),
                  (RestoreReport{5, 5, 1, RestoreReport::Rules::refused}));
        EXPECT_EQ(readFile(target.policy()), "deny **\n");
        EXPECT_EQ(modeOf(target.policy()), 0600);
        const Policy policy = Policy::load(target.policy());
        EXPECT_EQ(policy.problem, std::nullopt);
        for (const char* entry : {"github", "hosts/web/sudo"}) EXPECT_FALSE(policy.decision(entry, "curl").allowed);
        EXPECT_EQ(Restorer::unfinished(target), std::nullopt);
    }
}

// What the store had not settled (its folders of unfinished changes and of
// what it set aside) may hold files no key opens: a restore leaves them out,
// names them, and restores the rest.
TEST_F(RestorerTest, UnsettledFilesThatDoNotOpenAreLeftOutAndNamed)
{
    const QString aside = mirror + "/vault/.set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(aside);
    QDir().mkpath(mirror + "/vault/.pending/A1");
    writeFile(aside + "/s.age", "not age");
    QFile::copy(mirror + "/vault/github.age", aside + "/kept.age");
    writeFile(mirror + "/vault/.pending/A1/s.age", "not age either");
    // One that opens, then breaks off after its first chunks of 64 KiB.
    const Bytes long_(200 * 1024, std::uint8_t('x'));
    const QByteArray cut =
        toByteArray(Age(vault.environment()).encrypt(long_, mirror + "/vault/.age-recipients")).chopped(100);
    writeFile(mirror + "/vault/.pending/A1/cut.age", cut);
    RestoreReport expected{5, 5, 1};
    expected.notRestored = QStringList{".pending/A1/cut.age", ".pending/A1/s.age",
                                       ".set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/s.age"};
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()), expected);
    EXPECT_EQ(toByteArray(vault.plainDecrypt(target.store() + "/.set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/kept.age",
                                             target.secretIdentity())
                              .stdout),
              "gh-token-1");
    EXPECT_FALSE(QFile::exists(target.store() + "/.pending/A1/s.age"));
    EXPECT_FALSE(QFile::exists(target.store() + "/.pending/A1/cut.age"));
}

// A file far larger than the memory a restore may take streams from age to
// age: the restore, in a process of its own, never holds it whole, and it
// comes back whole.
TEST_F(RestorerTest, ALargeFileIsNeverHeldWhole)
{
    constexpr qint64 size = qint64(128) << 20;
    // Zeros that take no room on disk.
    const QString plain = place.file("zeros");
    {
        QFile zeros(plain);
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly) && zeros.resize(size));
    }
    const Environment env = vault.backupEnvironment();
    const auto age = Tool::find("age", Tool::augmentedEnvironment(env));
    ASSERT_TRUE(age);
    ASSERT_EQ(Subprocess::run(*age, {"-R", mirror + "/vault/.age-recipients", "-o", mirror + "/vault/large.age", plain}, env)
                  .status,
              0);
    QFile::remove(plain);

    Environment driverEnv = env;
    driverEnv["PASSAGE_DIR"] = target.root();
    const auto [status, peakKiB] =
        runMeasured(VEMRA_CORE_DRIVER, {"restore-backup", mirror, vault.backupIdentity()}, driverEnv);
    EXPECT_EQ(status, 0);
    EXPECT_LT(peakKiB * 1024, size / 2) << peakKiB << " KiB at its peak";

    // The new key opens it, to the last byte.
    QProcess opened;
    opened.start(*age, {"-d", "-i", target.secretIdentity(), target.store() + "/large.age"});
    qint64 read = 0;
    bool zeros = true;
    while (opened.waitForReadyRead(-1) || opened.bytesAvailable() > 0) {
        const QByteArray chunk = opened.readAll();
        zeros = zeros && chunk.count('\0') == chunk.size();
        read += chunk.size();
    }
    opened.waitForFinished(-1);
    EXPECT_EQ(opened.exitCode(), 0);
    EXPECT_EQ(read, size);
    EXPECT_TRUE(zeros);
}

// A mark anybody could have put there is read without following a link,
// waiting on a pipe or reading without end, and believed only when it is the
// user's own file with mode 0600; a key counts as made only while it is the
// file the mark recorded. What it cannot say is taken as nothing made, so
// nothing found is removed; the mark and the temporaries of its writes go.
TEST_F(RestorerTest, AMarkThatCannotBeTrustedClaimsNothing)
{
    const QString marker = target.root() + "/" + Restorer::unfinishedMarker;
    const QStringList keys{"identities", "identities.meta"};
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    std::vector<Case> cases = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(marker.toUtf8().constData(), 0600), 0); }},
        {"a link to /dev/zero", [&] { link("/dev/zero", marker); }},
        {"a link to a mark", [&] {
             test::writeRestoreMark(Paths(place.path()), mirror, keys);
             link(place.file(Restorer::unfinishedMarker), marker);
         }},
        {"too large", [&] { writeFile(marker, "{\"made\":[\"identities\"]," + QByteArray(1 << 20, ' ') + "}"); }},
        {"not a mark", [&] { writeFile(marker, mirror.toUtf8()); }},
        {"naming other files", [&] { test::writeRestoreMark(target, mirror, {"../Mirror/manifest.json", "store", "audit.log"}); }},
        {"an empty folder", [&] { QDir().mkpath(marker); }},
        {"readable by others", [&] {
             test::writeRestoreMark(target, mirror, keys);
             ASSERT_EQ(::chmod(marker.toUtf8().constData(), 0644), 0);
         }},
        {"without devices and inodes", [&] { writeFile(marker, "{\"made\":[\"identities\",\"identities.meta\"]}"); }},
        {"keys replaced since", [&] {
             test::writeRestoreMark(target, mirror, keys);
             for (const QString& key : {target.secretIdentity(), target.metadataIdentity()}) {
                 test::keygen(key + ".new");
                 ASSERT_EQ(::rename((key + ".new").toUtf8().constData(), key.toUtf8().constData()), 0);
             }
         }},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's", [&] {
                             test::writeRestoreMark(target, mirror, keys);
                             ASSERT_EQ(::chown(marker.toUtf8().constData(), 65534, 65534), 0);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target.root()).removeRecursively();
        makeX25519Keys(target);
        writeFile(target.auditLog(), "log");
        c.plant();
        for (const char* name : {"..restore-unfinished.0D3C5E5A-0000-4000-8000-000000000001.tmp",
                                 ".policy.0D3C5E5A-0000-4000-8000-000000000002.tmp"})
            writeFile(target.root() + "/" + name, "{}");
        const auto unfinished = Restorer::unfinished(target);
        EXPECT_TRUE(unfinished && !unfinished->newKeys);
        Restorer::discardUnfinished(target);
        EXPECT_EQ(rootItems(), (QStringList{"audit.log", "identities", "identities.meta"}));
        EXPECT_TRUE(QFile::exists(mirror + "/manifest.json"));
    }

    // A folder with something in it is nobody's mark to empty: it is named.
    QDir().mkpath(marker + "/inside");
    const std::string error = [&] {
        try {
            Restorer::discardUnfinished(target);
        } catch (const std::system_error& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    EXPECT_EQ(error, "cannot remove " + marker.toStdString() + ": Directory not empty");
    EXPECT_TRUE(QFileInfo(marker + "/inside").isDir());
}

// Rules found in the vault folder come back only from the regular file the
// restore kept them in, and only when its mark says it did; anything else
// at that name is not used, and one it cannot use is named.
TEST_F(RestorerTest, FoundRulesComeBackOnlyFromTheFileTheRestoreKept)
{
    const QString kept = target.root() + "/.policy.before-restore";
    const QByteArray found = "deny hosts/**\n";
    TempDir other;
    writeFile(other.file("rules"), "allow **\n");
    // As a restore leaves them: the found rules kept under a second name,
    // its mark saying so, its own rules in their place as a new file.
    const auto keptAndReplaced = [&] {
        ASSERT_EQ(::link(target.policy().toUtf8().constData(), kept.toUtf8().constData()), 0);
        test::writeRestoreMark(target, mirror, {".policy.before-restore"});
        writeFile(target.policy() + ".new", "deny **\n");
        ASSERT_EQ(::rename((target.policy() + ".new").toUtf8().constData(), target.policy().toUtf8().constData()), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        QString error;  // empty: discarded, the found rules in place
        bool keptStays;
    };
    const QString unusable = "cannot put back the agent rules the restore found: " + kept + " is not the file it kept them in";
    const Case cases[] = {
        {"no rules kept, a file planted", [&] { writeFile(kept, "allow **\n"); }, {}, true},
        {"no rules kept, a link planted", [&] { link(other.file("rules"), kept); }, {}, true},
        {"no rules kept, a folder planted", [&] { QDir().mkpath(kept); }, {}, true},
        {"kept and replaced", keptAndReplaced, {}, false},
        {"kept, swapped for another file", [&] {
             keptAndReplaced();
             writeFile(kept + ".new", "allow **\n");
             ASSERT_EQ(::rename((kept + ".new").toUtf8().constData(), kept.toUtf8().constData()), 0);
         }, unusable, true},
        {"kept, swapped for a link", [&] {
             keptAndReplaced();
             QFile::remove(kept);
             link(other.file("rules"), kept);
         }, unusable, true},
        {"kept, then lost", [&] {
             keptAndReplaced();
             QFile::remove(kept);
         }, "cannot put back the agent rules the restore found: " + kept + " is missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target.root()).removeRecursively();
        makeX25519Keys(target);
        writeFile(target.policy(), found);
        test::writeRestoreMark(target, mirror, {});
        c.plant();
        const auto before = test::snapshot(target.root());
        if (c.error.isEmpty()) {
            Restorer::discardUnfinished(target);
            EXPECT_EQ(readFile(target.policy()), found);
            EXPECT_FALSE(QFile::exists(target.root() + "/" + Restorer::unfinishedMarker));
        } else {
            const VemraError error = test::vemraErrorOf([&] { Restorer::discardUnfinished(target); });
            EXPECT_EQ(error.description(), c.error);
            EXPECT_EQ(test::snapshot(target.root()), before);
        }
        EXPECT_EQ(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(), c.keptStays);
    }

    // A restore keeps only rules that are a regular file, at a name nothing else holds.
    const struct {
        const char* what;
        std::function<void()> plant;
        QString error;
    } restores[] = {
        {"rules that are a link", [&] { QFile::remove(target.policy()); link(other.file("rules"), target.policy()); },
         "cannot keep the agent rules " + target.policy() + " for a restore: it is not a regular file"},
        {"a file in the way", [&] { writeFile(kept, "allow **\n"); },
         "cannot keep the agent rules for a restore: " + kept + " is in the way; move it elsewhere"},
    };
    writeFile(vault.paths().policy(), "allow **\n");
    QDir(mirror).removeRecursively();
    Mirror(vault.paths(), {}, vault.backupEnvironment()).sync(mirror);
    for (const auto& r : restores) {
        SCOPED_TRACE(r.what);
        QDir(target.root()).removeRecursively();
        makeX25519Keys(target);
        writeFile(target.policy(), found);
        r.plant();
        const auto before = test::snapshot(target.root());
        const VemraError error = test::vemraErrorOf([&] { restorer(vault.backupEnvironment()).restore(backupKey()); });
        EXPECT_EQ(error.description(), r.error);
        Restorer::discardUnfinished(target);
        EXPECT_EQ(test::snapshot(target.root()), before);
    }
}

// Killed after its mark named the second name of the rules it found but
// before it made it, then run again and stopped once its own rules are in
// place: the found rules are still kept, and removing the restore puts
// them back.
TEST_F(RestorerTest, ARerunKeepsFoundRulesThatAKilledRunOnlyRecorded)
{
    const QString kept = target.root() + "/.policy.before-restore";
    const QByteArray found = "deny hosts/**\n";
    writeFile(vault.paths().policy(), "allow **\n");
    QDir(mirror).removeRecursively();
    Mirror(vault.paths(), {}, vault.backupEnvironment()).sync(mirror);
    makeX25519Keys(target);
    writeFile(target.policy(), found);
    ASSERT_EQ(::link(target.policy().toUtf8().constData(), kept.toUtf8().constData()), 0);
    test::writeRestoreMark(target, mirror, {".policy.before-restore"});
    ASSERT_TRUE(QFile::remove(kept));

    // A quarantine that turns up while the files are restored stops it after its rules.
    const QString quarantine = target.root() + "/quarantine";
    const VemraError error = test::vemraErrorOf([&] {
        restorer(vault.backupEnvironment()).restore(backupKey(), [&](int, int) {
            QDir().mkpath(quarantine);
            writeFile(quarantine + "/x.age", "mine");
        });
    });
    EXPECT_EQ(error.kind(), VemraError::Kind::alreadyExists);
    EXPECT_EQ(readFile(target.policy()), "allow **\n");
    EXPECT_EQ(readFile(kept), found);

    Restorer::discardUnfinished(target);
    EXPECT_EQ(readFile(target.policy()), found);
    EXPECT_EQ(rootItems(), (QStringList{"identities", "identities.meta", "policy", "quarantine"}));
}

// A vault folder that is a link is followed once, at the start: a killed
// restore is then found, finished and removed below the folder it leads to.
TEST_F(RestorerTest, AVaultFolderThatIsALinkIsFollowedOnce)
{
    const QString real = place.file("real");
    QDir().mkpath(real);
    link(real, target.root());
    // Killed with both trees finished, before their moves.
    const auto killedAfterItsTrees = [&] {
        restorer(vault.backupEnvironment()).restore(backupKey());
        ASSERT_TRUE(QDir().rename(real + "/store", real + "/.store.restored-AbC123"));
        ASSERT_TRUE(QDir().rename(real + "/quarantine", real + "/.quarantine.restored-AbC123"));
        test::writeRestoreMark(Paths(real), mirror, {"identities", "identities.meta"});
    };
    killedAfterItsTrees();
    EXPECT_EQ(Restorer::unfinished(target), (Restorer::Unfinished{mirror, true}));
    EXPECT_EQ(restorer(vault.backupEnvironment()).restore(backupKey()), (RestoreReport{5, 5, 1}));
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"identities", "identities.meta", "quarantine", "store"}));

    QDir(real).removeRecursively();
    QDir().mkpath(real);
    killedAfterItsTrees();
    Restorer::discardUnfinished(target);
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(QFileInfo(target.root()).isSymLink());
}

// Temporaries of a mark or rules whose write was killed go at the next look,
// however recent, while a writer still at work keeps its own; a mark beside
// a store in place goes too.
TEST_F(RestorerTest, LeftoversOfTheMarkAreSwept)
{
    restorer(vault.backupEnvironment()).restore(backupKey());
    const QString killed = target.root() + "/..restore-unfinished.0D3C5E5A-0000-4000-8000-000000000001.tmp";
    const QString killedRules = target.root() + "/.policy.0D3C5E5A-0000-4000-8000-000000000003.tmp";
    const QString running = target.root() + "/..restore-unfinished.0D3C5E5A-0000-4000-8000-000000000002.tmp";
    writeFile(killed, "{}");
    writeFile(killedRules, "allow **\n");
    const test::LiveWriter writer(running);
    test::writeRestoreMark(target, mirror, {});
    Restorer::sweep(target);
    EXPECT_EQ(rootItems(), (QStringList{running.section('/', -1), "identities", "identities.meta", "quarantine", "store"}));
}
