// Key set-up, key replacement and restore killed at any point: whatever they
// were doing, no plaintext key is left in a file, and no working folder.
// Kills come from strace at a chosen system call, and at random moments.

#include "support/QtPrint.h"

#include "Installed.h"

#include "core/OuterTerminal.h"
#include "support/ChildWatch.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <optional>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// The programs under test get a /tmp of their own (Shared): this test's own
// folders lie elsewhere, where those programs still reach them.
const bool ownFoldersOutsideTmp = [] { return qputenv("TMPDIR", "/var/tmp"); }();

// strace kills the process making the `when`-th such call (counted per
// process); with a path, only calls on that path count.
struct Kill {
    QString syscall;
    int when;
    QString path;
};

QStringList straced(const Kill& kill, const QString& program)
{
    QStringList args{"-f", "-qq", "-o", "/dev/null"};
    if (!kill.path.isEmpty()) args << "-P" << kill.path;
    args << "-e" << "trace=" + kill.syscall << "-e"
         << QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(kill.syscall).arg(kill.when) << program;
    return args;
}

std::string describe(const Kill& kill)
{
    return QStringLiteral("%1 #%2 %3").arg(kill.syscall).arg(kill.when).arg(kill.path).toStdString();
}

// A spread over the calls that make, hand over and place keys, wait for the
// tools, and start them (`tools`: only the tools' start is killed there).
std::vector<Kill> spread(const QStringList& tools)
{
    std::vector<Kill> kills{{"memfd_create", 2}, {"write", 25}, {"openat", 40},
                            {"linkat", 1},       {"renameat2", 1}, {"wait4", 2}};
    for (const QString& tool : tools) kills.push_back({"execve", 1, tool});
    return kills;
}

const QByteArray plaintextKeys[] = {"AGE-SECRET-KEY-1", "AGE-PLUGIN-SE-1"};

bool workingFolder(const QString& name)
{
    return name.startsWith("vemra-setup.") || name.contains("-rotate.") || name.contains("-restore.");
}

QSet<QString> namesIn(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return {names.begin(), names.end()};
}

// /tmp and /dev/shm as the programs under test see them: folders of the
// test's own, bound there in a mount namespace of their own, so what they
// leave in those shared places is told from what anything else running on
// this machine makes meanwhile. Paths the programs need below the real /tmp
// are bound back in. Making a mount namespace takes root; without it the
// programs see the real folders, and nothing there is looked at.
class Shared {
public:
    explicit Shared(const QString& folder) : folder_(folder)
    {
        for (const QString& place : places()) {
            QDir().mkpath(place);
            ::chmod(QFile::encodeName(place).constData(), 01777);
        }
        for (const QString& path : {QStringLiteral(VEMRA_SOURCE_DIR), QStringLiteral(VEMRA_BUILD_DIR)})
            if (path.startsWith("/tmp/")) kept_ << path;
    }
    // `program` with `arguments`, run with these folders in place.
    std::pair<QString, QStringList> around(const QString& program, const QStringList& arguments) const
    {
        if (::geteuid() != 0) return {program, arguments};
        static const char* script = R"(set -e
shared=$1 kept=$2; shift 2
mount --bind "$shared/shm" /dev/shm
for path in $kept; do
  mkdir -p "$shared/tmp/${path#/tmp/}"
  mount --bind "$path" "$shared/tmp/${path#/tmp/}"
done
mount --rbind "$shared/tmp" /tmp
exec "$@")";
        return {"/usr/bin/unshare", QStringList{"--mount", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh",
                                                folder_, kept_.join(' '), program} +
                                        arguments};
    }
    QStringList added() const
    {
        QStringList paths;
        if (::geteuid() != 0) return paths;
        for (const QString& place : places())
            for (const QString& name : namesIn(place))
                if (!isKept(place + "/" + name)) paths << place + "/" + name;
        return paths;
    }

private:
    QStringList places() const { return {folder_ + "/tmp", folder_ + "/shm"}; }
    bool isKept(const QString& path) const
    {
        for (const QString& kept : kept_)
            if (path == folder_ + "/tmp/" + kept.mid(5).section('/', 0, 0)) return true;
        return false;
    }

    QString folder_;
    QStringList kept_;
};

// Files below `roots` that hold a plaintext key (identity files aside) and
// working folders.
QStringList leftovers(const QStringList& roots)
{
    QStringList found;
    const auto check = [&](const QString& path) {
        const QFileInfo info(path);
        if (workingFolder(info.fileName())) found << path;
        if (!info.isFile() || info.isSymLink() || info.fileName() == "identities" || info.fileName() == "identities.meta")
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& key : plaintextKeys)
            if (bytes.contains(key)) found << path + " holds " + QString::fromLatin1(key);
    };
    for (const QString& root : roots) {
        check(root);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) check(it.next());
    }
    return found;
}

class KilledKeyWork : public ::testing::Test {
protected:
    KilledKeyWork()
    {
        for (const QString& folder : {tmp(), runtime()}) QDir().mkpath(folder);
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString tmp() const { return dir.file("tmp"); }
    QString runtime() const { return dir.file("run"); }
    // A folder of its own for each run.
    QString nextRun()
    {
        const QString run = dir.file(QStringLiteral("run-%1").arg(++runs));
        QDir().mkpath(run);
        return run;
    }
    Environment withPrivateFolders(Environment e) const
    {
        e.insert("TMPDIR", tmp());
        e.insert("XDG_RUNTIME_DIR", runtime());
        return e;
    }
    void expectNothingLeft(const QStringList& folders, const std::string& what) const
    {
        const QStringList found = leftovers(folders + QStringList{tmp(), runtime()} + shared.added());
        EXPECT_TRUE(found.isEmpty()) << what << ": " << found.join(", ").toStdString();
    }
    // A random moment within `span`, from a seed the failure reports.
    std::chrono::milliseconds randomDelay(std::chrono::milliseconds span)
    {
        return std::chrono::milliseconds(std::uniform_int_distribution<qint64>(0, span.count())(random));
    }

    TempDir dir;
    Shared shared{dir.file("shared")};
    int runs = 0;
    const unsigned seed = std::random_device()();
    std::mt19937 random{seed};
};

// scripts/bootstrap-store.sh on a terminal, answered as far as it gets.
class KilledSetUp : public KilledKeyWork {
protected:
    struct Outcome {
        int status;
        std::chrono::milliseconds afterAnswers;
        QByteArray output;
    };
    Outcome bootstrap(const QString& run, const std::optional<Kill>& kill,
                      std::optional<std::chrono::milliseconds> killAfter = std::nullopt) const
    {
        QDir().mkpath(run + "/keys");
        Environment env = withPrivateFolders(toolEnvironment(run + "/vault", run + "/home"));
        env.insert("PATH", installedBin() + ":/usr/bin:/bin");
        QStringList args{"-i"};
        for (auto it = env.begin(); it != env.end(); ++it) args << it.key() + "=" + it.value();
        args << "TERM=xterm" << "/bin/bash" << QStringLiteral(VEMRA_SOURCE_DIR "/scripts/bootstrap-store.sh");
        const auto [program, arguments] =
            kill ? shared.around("/usr/bin/strace", straced(*kill, "/usr/bin/env") + args) : shared.around("/usr/bin/env", args);
        OuterTerminal terminal(program, arguments);
        const std::pair<const char*, QByteArray> answers[] = {
            {"Folder for the backup key file: ", (run + "/keys").toUtf8()},
            {"Use a generated passphrase? [y/N] ", "n"},
            {"Passphrase for the backup key: ", "correct horse battery"},
            {"Repeat the passphrase: ", "correct horse battery"},
        };
        for (const auto& [prompt, answer] : answers) {
            if (!terminal.waitFor(prompt)) return {terminal.wait(), {}, terminal.output()};
            terminal.type(answer + "\r");
        }
        QElapsedTimer timer;
        timer.start();
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            terminal.kill();
        }
        terminal.waitFor("The vault is ready");
        const int status = terminal.wait();
        return {status, std::chrono::milliseconds(timer.elapsed()), terminal.output()};
    }
};

TEST_F(KilledSetUp, LeavesNoKeyBehind)
{
    SCOPED_TRACE(seed);
    const QString whole = nextRun();
    const Outcome done = bootstrap(whole, std::nullopt);
    ASSERT_EQ(done.status, 0) << done.output.toStdString();
    expectNothingLeft({whole}, "whole run");

    int killed = 0;
    for (const Kill& kill : spread({installed("age-plugin-se"), "/usr/bin/age"})) {
        const QString run = nextRun();
        killed += bootstrap(run, kill).status != 0;
        expectNothingLeft({run}, describe(kill));
    }
    EXPECT_GE(killed, 4);  // the calls were made, so the kills came
    for (int i = 0; i < 4; ++i) {
        const QString run = nextRun();
        bootstrap(run, std::nullopt, randomDelay(done.afterAnswers));
        expectNothingLeft({run}, "random kill");
    }
}

// The core driver's key replacement and restore, on vaults with plain age keys.
class KilledBackupWork : public KilledKeyWork {
protected:
    KilledBackupWork() { newRecipient = keygen(dir.file("new-key")); }

    static void fill(const TestVault& vault)
    {
        Store store = vault.store();
        for (const char* name : {"hosts/web/sudo", "notes/wifi", "top"})
            store.write(EntryName(name), Secret::fromString(name), std::nullopt);
    }
    // Runs the driver to its end, under strace with `kill`, or killed after `delay`.
    int drive(const QStringList& args, const Environment& env, const std::optional<Kill>& kill,
              std::optional<std::chrono::milliseconds> delay = std::nullopt) const
    {
        if (kill) {
            const auto [program, arguments] = shared.around("/usr/bin/strace", straced(*kill, VEMRA_CORE_DRIVER) + args);
            return Subprocess::run(program, arguments, env).status;
        }
        const auto [program, arguments] = shared.around(VEMRA_CORE_DRIVER, args);
        Started driver(program, arguments, env);
        if (delay) {
            std::this_thread::sleep_for(*delay);
            driver.signal(SIGKILL);
        }
        return driver.wait();
    }

    QString newRecipient;
};

TEST_F(KilledBackupWork, KeyReplacementLeavesNoKeyBehind)
{
    SCOPED_TRACE(seed);
    // Each run on a vault of its own: a killed replacement leaves its vault half done.
    const auto rotate = [&](const std::optional<Kill>& kill, std::optional<std::chrono::milliseconds> delay) {
        TestVault vault;
        fill(vault);
        Environment env = withPrivateFolders(vault.environment());
        env.insert("PASSAGE_DIR", vault.root());
        QElapsedTimer timer;
        timer.start();
        const int status = drive({"rotate", vault.backupIdentity(), newRecipient}, env, kill, delay);
        expectNothingLeft({vault.root()}, kill ? describe(*kill) : "random kill");
        return std::pair{status, std::chrono::milliseconds(timer.elapsed())};
    };
    const auto [status, span] = rotate(std::nullopt, std::nullopt);
    ASSERT_EQ(status, 0);
    int killed = 0;
    for (const Kill& kill : spread({"/usr/bin/age"})) killed += rotate(kill, std::nullopt).first != 0;
    EXPECT_GE(killed, 4);
    for (int i = 0; i < 8; ++i) rotate(std::nullopt, randomDelay(span));
}

TEST_F(KilledBackupWork, RestoreLeavesNoKeyBehind)
{
    SCOPED_TRACE(seed);
    TestVault vault;
    fill(vault);
    const QString mirror = dir.file("mirror");
    Environment env = withPrivateFolders(vault.environment());
    env.insert("PASSAGE_DIR", vault.root());
    ASSERT_EQ(drive({"mirror", mirror}, env, std::nullopt), 0);

    const auto restore = [&](const std::optional<Kill>& kill, std::optional<std::chrono::milliseconds> delay) {
        const QString run = nextRun();
        Environment target = env;
        target.insert("PASSAGE_DIR", run + "/vault");
        QElapsedTimer timer;
        timer.start();
        const int status = drive({"restore-backup", mirror, vault.backupIdentity()}, target, kill, delay);
        expectNothingLeft({run}, kill ? describe(*kill) : "random kill");
        return std::pair{status, std::chrono::milliseconds(timer.elapsed())};
    };
    const auto [status, span] = restore(std::nullopt, std::nullopt);
    ASSERT_EQ(status, 0);
    int killed = 0;
    for (const Kill& kill : spread({"/usr/bin/age", "/usr/bin/age-keygen"})) killed += restore(kill, std::nullopt).first != 0;
    EXPECT_GE(killed, 4);
    for (int i = 0; i < 8; ++i) restore(std::nullopt, randomDelay(span));
}

// vemra killed while a read waits for its confirmation: age, which holds the
// vault's key, the plug-in it started and the plug-in's prompt end with it.
TEST(KilledRead, AgeThePlugInAndItsPromptEndWithVemra)
{
    TempDir dir;
    Environment env = toolEnvironment(dir.file("vault"), dir.file("home"));
    env.insert("PATH", installedBin() + ":/usr/bin:/bin");
    const QString pluginProgram = installed("age-plugin-se");
    QDir().mkpath(dir.file("vault/store"));
    for (const auto& [access, file] : {std::pair{"any-biometry", "identities"}, std::pair{"none", "identities.meta"}})
        ASSERT_EQ(Subprocess::run(pluginProgram, {"keygen", "--access-control", access, "--recipient-type", "tag", "-o",
                                           dir.file("vault/") + file}, env).status, 0);
    const SubprocessResult recipient =
        Subprocess::run(pluginProgram, {"recipients", "--recipient-type", "tag", "-i", dir.file("vault/identities")}, env);
    writeFile(dir.file("vault/store/.age-recipients"), toByteArray(recipient.stdout));
    const Bytes value = toBytes(QByteArrayView("the secret\n"));
    ASSERT_EQ(Subprocess::run("/usr/bin/age", {"-e", "-R", dir.file("vault/store/.age-recipients"), "-o",
                                               dir.file("vault/store/login.age")}, env, &value).status, 0);
    // A prompt that never answers.
    writeFile(dir.file("prompt"), "#!/bin/sh\nexec sleep 600\n", 0755);
    env.insert("AGE_PLUGIN_SE_PROMPT", dir.file("prompt"));

    const Subreaper subreaper;
    Started vemra(installed("vemra"), {"show", "login"}, env);
    const pid_t age = childNamed(vemra.pid(), "age");
    ASSERT_GT(age, 0);
    const pid_t plugin = childNamed(age, "age-plugin-");
    ASSERT_GT(plugin, 0);
    const pid_t prompt = childNamed(plugin, "sleep");
    ASSERT_GT(prompt, 0);
    const Watched watchedAge(age), watchedPlugin(plugin), watchedPrompt(prompt);

    vemra.signal(SIGKILL);
    EXPECT_EQ(vemra.wait(), 128 + SIGKILL);
    // At once; the limit only has to hold on a loaded machine.
    for (const Watched* watched : {&watchedAge, &watchedPlugin, &watchedPrompt}) {
        const bool ended = watched->endsWithin(std::chrono::minutes(1));
        EXPECT_TRUE(ended);
        if (!ended) watched->kill();
    }
}

}  // namespace
}  // namespace vemra::test
