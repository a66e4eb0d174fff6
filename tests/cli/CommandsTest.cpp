#include "support/QtPrint.h"

#include "Installed.h"

#include "cli/Askpass.h"
#include "core/Audit.h"
#include "core/Metadata.h"
#include "core/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// The installed tools against a vault with real age keys.
class InstalledTool : public ::testing::Test {
protected:
    InstalledTool() : store(vault.store()), env(toolEnvironment(vault.root(), home.path())) {}

    void write(const QString& name, const QByteArray& secret, const Metadata& metadata = {})
    {
        store.write(EntryName(name), Secret(toBytes(QByteArrayView(secret))), metadata);
    }
    SubprocessResult vemra(const QStringList& arguments, const Environment& environment, const QByteArray* input = nullptr)
    {
        return runInstalled(QStringLiteral("vemra"), arguments, environment, input);
    }
    SubprocessResult vemra(const QStringList& arguments) { return vemra(arguments, env); }
    std::vector<AuditRecord> audit() const { return Audit(vault.paths()).records(100); }

    TestVault vault;
    Store store;
    TempDir home;
    Environment env;
};

TEST_F(InstalledTool, HelpNamesEveryCommand)
{
    const SubprocessResult result = vemra({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* word : {"show ENTRY", "copy ENTRY", "run [-e NAME=ENTRY]... [--stdin ENTRY] [--] COMMAND",
                             "ssh [-F CONFIG] ALIAS", "vemra-askpass"}) {
        EXPECT_TRUE(result.stdoutText().contains(QString::fromUtf8(word))) << word;
    }
    EXPECT_TRUE(QFileInfo(installed("vemra-askpass")).isSymLink());
    EXPECT_TRUE(QFileInfo(installed("vemra-confirm")).isExecutable());
}

TEST_F(InstalledTool, ShowPrintsTheSecretAndAuditsTheRead)
{
    write("web/login", "correct horse\nsecond line");
    const SubprocessResult result = vemra({"show", "web/login"});
    EXPECT_EQ(result.status, 0) << result.stderrText().toStdString();
    EXPECT_EQ(result.stdoutText(), "correct horse\nsecond line");  // a pipe gets the bytes as stored
    const auto records = audit();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].caller, "pipe");
    EXPECT_EQ(records[0].verb, "show");
    EXPECT_EQ(records[0].entry, "web/login");
    EXPECT_EQ(records[0].result, "cli");

    // An entry written with the plain age tool reads the same.
    const Bytes plain = toBytes(QByteArrayView("plain-value\n"));
    const SubprocessResult sealed = Subprocess::run("/usr/bin/age", {"-e", "-R", vault.paths().store() + "/.age-recipients",
                                                                    "-o", vault.paths().store() + "/plain.age"},
                                                    env, &plain);
    ASSERT_EQ(sealed.status, 0) << sealed.stderrText().toStdString();
    EXPECT_EQ(vemra({"show", "plain"}).stdoutText(), "plain-value\n");
}

TEST_F(InstalledTool, BadInputGivesUsageOrErrorStatus)
{
    write("web/login", "correct horse");
    TempDir empty;
    Environment noVault = env;
    noVault.insert("PASSAGE_DIR", empty.path());
    const struct {
        QStringList arguments;
        Environment environment;
        int status;
        QString message;
    } cases[] = {
        {{}, env, 2, "vemra: no command given\nusage: vemra"},
        {{"frobnicate"}, env, 2, "vemra: unknown command: frobnicate\nusage: vemra"},
        {{"show"}, env, 2, "vemra: usage: vemra show ENTRY"},
        {{"copy", "a", "b"}, env, 2, "vemra: usage: vemra copy ENTRY"},
        {{"show", "../x"}, env, 2, "vemra: invalid entry name '../x'"},
        {{"show", "web/missing"}, env, 4, "vemra: entry web/missing not found"},
        {{"run", "-e", "T=web/login"}, env, 2, "vemra: no command given"},
        {{"ssh"}, env, 2, "vemra: usage: vemra ssh [-F CONFIG] ALIAS"},
        {{"ssh", "-oProxyCommand=x"}, env, 2, "vemra: "},
        {{"lst"}, env, 2, "vemra: unknown command: lst\nusage: vemra <command> [arguments]\n"},
        {{"show", "a", "b"}, env, 2, "vemra: usage: vemra show ENTRY\nTry"},
        {{"run", "-e", "X"}, env, 2, "vemra: -e takes NAME=ENTRY with a variable name, not \"X\"\nusage: vemra run [-e NAME=ENTRY]..."},
        {{"run", "-e", "X=a"}, env, 2, "vemra: no command given\nusage: vemra run"},
        {{"ssh", "-l", "u", "h"}, env, 2, "vemra: usage: vemra ssh [-F CONFIG] ALIAS\nTry"},
        {{"copy", "web/login"}, env, 1, "vemra: no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
        // The store and every entry are checked before the display and any prompt.
        {{"copy", "web/missing"}, env, 4, "vemra: entry web/missing not found"},
        {{"run", "-e", "A=web/login", "-e", "B=web/missing", "--", "true"}, env, 4, "vemra: entry web/missing not found"},
        {{"run", "--stdin", "web/missing", "--", "true"}, env, 4, "vemra: entry web/missing not found"},
        {{"show", "web/login"}, noVault, 1, "vemra: store not found at " + empty.path() + "/store. Run scripts/bootstrap-store.sh first."},
        {{"copy", "web/login"}, noVault, 1, "vemra: store not found at "},
    };
    for (const auto& c : cases) {
        const SubprocessResult result = vemra(c.arguments, c.environment);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.status, c.status) << what << ": " << result.stderrText().toStdString();
        EXPECT_TRUE(result.stderrText().startsWith(c.message)) << what << ": " << result.stderrText().toStdString();
        EXPECT_TRUE(result.stdout.empty()) << what;
        EXPECT_FALSE(result.stderrText().contains("correct horse")) << what;
        if (c.status == 2 && !c.message.contains("invalid entry name")) {
            // A short hint, not the whole help.
            EXPECT_LE(result.stderrText().count(u'\n'), 2) << what;
            EXPECT_TRUE(result.stderrText().endsWith("Try \"vemra --help\".")) << what;
        } else {
            EXPECT_EQ(result.stderrText().count(u'\n'), 0) << what;
        }
    }
    // No entry was read: every check came before the first prompt.
    for (const AuditRecord& record : audit()) EXPECT_NE(record.result, "cli") << record.verb.toStdString();
}

// Only a missing file means "not found"; a file that cannot be reached is an error.
TEST_F(InstalledTool, UnreachableEntryIsAnError)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    write("notes/a", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(vault.root()).path()).constData(), 0755), 0);
    ASSERT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", vault.root(), home.path()}, env).status, 0);
    const QString notes = vault.paths().store() + "/notes";
    ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0), 0);
    for (const char* command : {"show", "copy"}) {
        const SubprocessResult result =
            Subprocess::run("/usr/bin/setpriv",
                            {"--reuid=65534", "--regid=65534", "--clear-groups", installed("vemra"), command, "notes/a"},
                            env, nullptr, {.newSession = true});
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.stderrText(), "vemra: cannot read " + notes + "/a.age: Permission denied") << command;
    }
}

TEST_F(InstalledTool, AskpassShowsAPromptsControlCharactersEscaped)
{
    const SubprocessResult result = runInstalled("vemra-askpass", {"x \x1b]0;pwned\x07 \x1b[2J"}, env);
    EXPECT_EQ(result.status, 4);
    EXPECT_FALSE(result.stderrText().contains(QChar(0x1b)));
    EXPECT_FALSE(result.stderrText().contains(QChar(0x07)));
    EXPECT_TRUE(result.stderrText().contains("x \\x1b]0;pwned\\x07 \\x1b[2J")) << result.stderrText().toStdString();
}

// An entry file that is no age file: the message names the entry, and none
// of the file's bytes reach the terminal or the audit log.
TEST_F(InstalledTool, DamagedEntriesKeepTheirBytesOutOfMessages)
{
    write("web/login", "value");
    const QByteArray sealed = readFile(store.secretURL(EntryName("web/login")));
    const QByteArray cases[] = {"garbage MARK\n", sealed.left(30), "age-encryption.org/v1\n-> X25519 MARK\x01\n---\n",
                                "plain MARK text\n", sealed.left(sealed.size() - 10) + "MARK"};
    for (const QByteArray& content : cases) {
        writeFile(store.secretURL(EntryName("web/login")), content);
        const SubprocessResult result = vemra({"show", "web/login"});
        EXPECT_EQ(result.status, 1) << content.toStdString();
        for (const QByteArray& said : {toByteArray(result.stderr), readFile(vault.paths().auditLog())}) {
            EXPECT_FALSE(said.contains("MARK")) << said.toStdString();
            EXPECT_FALSE(said.contains("report unexpected")) << said.toStdString();
        }
    }
    writeFile(store.secretURL(EntryName("web/login")), "garbage MARK\n");
    EXPECT_EQ(vemra({"show", "web/login"}).stderrText(), "vemra: entry web/login is not a readable age file");
    EXPECT_EQ(audit().back().result, "cli failed: entry web/login is not a readable age file");
}

// An entry that is a link, or lies below a linked folder, is refused for a
// person and an agent alike; nothing it leads to reaches the output or the log.
TEST_F(InstalledTool, LinkedEntriesAreRefused)
{
    write("notes/wifi", "wifi-password");
    TempDir outside;
    writeFile(outside.file("a.age"), readFile(store.secretURL(EntryName("notes/wifi"))));
    const QString top = vault.paths().store() + "/";
    QDir().mkpath(top + "p");
    ASSERT_EQ(::symlink("../notes/wifi.age", (top + "p/x.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (top + "h.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(outside.path().toUtf8().constData(), (top + "sub").toUtf8().constData()), 0);
    test::replaceConfirm("#!/bin/sh\nexit 0\n");
    Environment agent = env;
    agent.insert("DISPLAY", ":99");
    agent.insert("VEMRA_AGENT", "builder");
    for (const QString name : {"p/x", "h", "sub/a"}) {
        for (const Environment& environment : {env, agent}) {
            const SubprocessResult result = vemra({"show", name}, environment);
            EXPECT_EQ(result.status, 3) << name.toStdString();
            EXPECT_EQ(result.stderrText(), "vemra: entry " + name + " is not a regular entry");
            EXPECT_TRUE(result.stdout.empty());
            EXPECT_EQ(audit().back().result, "cli failed: entry " + name + " is not a regular entry");
        }
    }
    const QByteArray log = readFile(vault.paths().auditLog());
    const QByteArray hostname = readFile("/etc/hostname").trimmed();
    ASSERT_FALSE(hostname.isEmpty());
    EXPECT_FALSE(log.contains(hostname)) << log.toStdString();
    EXPECT_FALSE(log.contains("wifi-password"));
}

TEST_F(InstalledTool, NoWayToConfirmRefusesTheRead)
{
    write("web/login", "correct horse");
    Environment noPrompt = env;
    noPrompt.remove("AGE_PLUGIN_SE_PROMPT");
    // runInstalled starts the tool in a session of its own: no terminal, and no display here.
    const SubprocessResult result = vemra({"show", "web/login"}, noPrompt);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.stderrText(), "vemra: no terminal or display to confirm this read");
    EXPECT_TRUE(result.stdout.empty());
    noPrompt.insert("VEMRA_AGENT", "1");
    EXPECT_TRUE(vemra({"show", "web/login"}, noPrompt).stderrText().contains("an agent's reads are confirmed on the display"));
}

TEST_F(InstalledTool, AgentRulesDecideWithTheCommand)
{
    write("web/login", "correct horse");
    write("notes/wifi", "wifi-password");
    write("api/token", "tok-123456789");
    writeFile(vault.paths().policy(), "deny web/**\ndeny api/* curl\n");
    const struct {
        Environment agent;
        QStringList arguments;
        int status;
        QString caller;
        QString rule;  // empty: allowed
    } cases[] = {
        {{{"VEMRA_AGENT", "builder"}}, {"show", "web/login"}, 3, "builder", "deny web/**"},
        {{{"CLAUDECODE", "1"}}, {"show", "notes/wifi"}, 3, "claude", "deny notes/**"},
        {{{"VEMRA_AGENT", "1"}}, {"run", "-e", "T=api/token", "--", "curl", "--version"}, 3, "agent", "deny api/* curl"},
        {{{"VEMRA_AGENT", "1"}}, {"run", "-e", "T=api/token", "--", "sh", "-c", "exit 0"}, 0, "agent", ""},
        {{}, {"show", "web/login"}, 0, "pipe", ""},
    };
    // Agents are asked on the display by vemra-confirm, whatever prompt they name.
    test::replaceConfirm("#!/bin/sh\nexit 0\n");
    for (const auto& c : cases) {
        Environment environment = env;
        environment.insert("DISPLAY", ":99");
        if (!c.agent.isEmpty()) environment.insert("AGE_PLUGIN_SE_PROMPT", "/bin/false");
        for (auto it = c.agent.begin(); it != c.agent.end(); ++it) environment.insert(it.key(), it.value());
        const SubprocessResult result = vemra(c.arguments, environment);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.status, c.status) << what << ": " << result.stderrText().toStdString();
        const AuditRecord last = audit().back();
        EXPECT_EQ(last.caller, c.caller) << what;
        if (c.rule.isEmpty()) {
            EXPECT_EQ(last.result, "cli") << what;
            continue;
        }
        EXPECT_TRUE(result.stdout.empty()) << what;
        EXPECT_TRUE(result.stderrText().contains("denied by the rule \"" + c.rule + "\"")) << result.stderrText().toStdString();
        EXPECT_EQ(last.result, "cli denied by rule: " + c.rule) << what;
        EXPECT_EQ(last.verb, c.arguments.first()) << what;
    }
}

TEST_F(InstalledTool, RunHandsSecretsOverAndMasksThem)
{
    write("api/token", "tok-123456789\nsecond-secret-line\n");
    write("files/config", "line-one-secret\n");
    const QByteArray piped = "piped text\n";
    const SubprocessResult result = vemra(
        {"run", "-e", "TOKEN=api/token", "--stdin", "files/config", "--", "sh", "-c",
         "echo \"token=$TOKEN\"; echo \"err $TOKEN\" >&2; IFS= read -r first; echo \"first ${#first} $first\"; cat; "
         "echo second-secret-line; exit 7"},
        env, &piped);
    EXPECT_EQ(result.status, 7) << result.stderrText().toStdString();
    EXPECT_EQ(result.stdoutText(), "token=[secret:api/token]\nfirst 15 [secret:files/config]\npiped text\n"
                                   "[secret:api/token]\n");
    EXPECT_EQ(result.stderrText(), "err [secret:api/token]");
    const auto records = audit();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].verb, "run");
    EXPECT_TRUE(records[0].command.startsWith("sh -c echo"));
}

TEST_F(InstalledTool, RunMasksTheValueAsHandedOver)
{
    // The variable gets the first line without the carriage returns around it;
    // what the command prints of it is masked all the same.
    write("api/token", "\rtok-123456789\r\r\n\rsecond-secret-line\n");
    const SubprocessResult result =
        vemra({"run", "-e", "TOKEN=api/token", "--", "sh", "-c", "echo \"<$TOKEN>\"; echo second-secret-line"});
    EXPECT_EQ(result.status, 0) << result.stderrText().toStdString();
    EXPECT_EQ(result.stdoutText(), "<[secret:api/token]>\n[secret:api/token]\n");
}

TEST_F(InstalledTool, RunForwardsInterruptToTheCommand)
{
    write("api/token", "tok-123456789");
    Started running(installed("vemra"),
                    {"run", "-e", "T=api/token", "--", "sh", "-c",
                     "trap 'echo interrupted; exit 5' INT; echo ready; while :; do sleep 0.05; done"},
                    env);
    ASSERT_TRUE(running.waitFor("ready\n"));
    running.signal(SIGINT);
    EXPECT_EQ(running.wait(), 5);
    EXPECT_TRUE(running.output().contains("interrupted"));
}

TEST_F(InstalledTool, AskpassAnswersFromTheResolvedEntry)
{
    Metadata git;
    git.set(Metadata::username, "alice");
    write("hosts/git.example.com/password", "git-password", git);
    write("keys/deploy/passphrase", "key-passphrase");
    write("accounts/db.example.com/bob", "bob-password");
    write("hosts/" + cli::localHostName() + "/sudo", "local-sudo");
    const struct {
        QString prompt;
        int status;
        QByteArray answer;
    } cases[] = {
        {"Enter passphrase for key '/home/u/.ssh/deploy': ", 0, "key-passphrase\n"},
        {"Enter passphrase for /home/u/.ssh/deploy.pem: ", 0, "key-passphrase\n"},
        {"Username for 'https://git.example.com': ", 0, "alice\n"},
        {"Password for 'https://alice@git.example.com': ", 0, "git-password\n"},
        {"bob@db.example.com's password: ", 0, "bob-password\n"},
        {"(bob@db.example.com) Password: ", 0, "bob-password\n"},
        {"[sudo] password for root: ", 0, "local-sudo\n"},
        {"Enter passphrase for key '/home/u/.ssh/other': ", 4, ""},
        {"Password for 'https://nowhere.example.com': ", 4, ""},
        {"Allow use of key /home/u/.ssh/deploy?", 4, ""},
    };
    for (const auto& c : cases) {
        const SubprocessResult result = runInstalled("vemra-askpass", {c.prompt}, env);
        EXPECT_EQ(result.status, c.status) << c.prompt.toStdString() << ": " << result.stderrText().toStdString();
        EXPECT_EQ(toByteArray(result.stdout), c.answer) << c.prompt.toStdString();
    }
    EXPECT_EQ(runInstalled("vemra-askpass", {}, env).status, 2);
    const auto records = audit();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().verb, "askpass");
    EXPECT_EQ(records.back().entry, "hosts/" + cli::localHostName() + "/sudo");
}

// One entry's damaged metadata file and an index that is a folder cost that
// entry alone: askpass still finds a key's passphrase by another entry's keyfile.
TEST_F(InstalledTool, AskpassAnswersByKeyfileBesideDamagedMetadata)
{
    Metadata key;
    key.set(Metadata::keyfile, "/home/u/.ssh/id_work");
    write("ssh/work", "work-passphrase", key);
    write("notes/wifi", "wifi-password", key);
    const QString wifi = store.metadataURL(EntryName("notes/wifi"));
    const QByteArray sealed = readFile(wifi);
    const QString big = home.file("big.txt");
    writeFile(big, "note: " + QByteArray(2 * 1024 * 1024, 'x') + "\n");
    const SubprocessResult bigSealed = Subprocess::run(
        "/usr/bin/age", {"-R", vault.paths().store() + "/.age-recipients.meta", "-o", home.file("big.age"), big}, env);
    ASSERT_EQ(bigSealed.status, 0) << bigSealed.stderrText().toStdString();
    QFile random("/dev/urandom");
    ASSERT_TRUE(random.open(QIODevice::ReadOnly));
    const QByteArray damages[] = {random.read(4096), sealed.left(sealed.size() / 2), readFile(home.file("big.age"))};
    QFile::remove(vault.paths().metadataIndex());
    ASSERT_TRUE(QDir().mkpath(vault.paths().metadataIndex()));
    for (const QByteArray& damage : damages) {
        writeFile(wifi, damage);
        const SubprocessResult result = runInstalled("vemra-askpass", {"Enter passphrase for key '/home/u/.ssh/id_work': "}, env);
        EXPECT_EQ(result.status, 0) << result.stderrText().toStdString();
        EXPECT_EQ(toByteArray(result.stdout), "work-passphrase\n");
    }
}

// sudo runs its askpass as the user while it runs as root, and so hides its
// executable from it: the rules still see the asking program by its name.
TEST_F(InstalledTool, AskpassRulesApplyToAParentOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
    write("hosts/" + cli::localHostName() + "/sudo", "local-sudo");
    writeFile(vault.paths().policy(), "deny hosts/** vemra-cli-test\n");
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(vault.root()).path()).constData(), 0755), 0);
    ASSERT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", vault.root()}, env).status, 0);
    Environment agent = env;
    agent.insert("VEMRA_AGENT", "builder");
    // setpriv becomes the helper: this test process, as root, is its parent.
    const SubprocessResult result =
        Subprocess::run("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", installed("vemra-askpass"),
                         "[sudo] password for root: "},
                        agent, nullptr, {.newSession = true});
    EXPECT_EQ(result.status, 3) << result.stderrText().toStdString();
    EXPECT_TRUE(result.stdout.empty());
    EXPECT_EQ(audit().back().result, "cli denied by rule: deny hosts/** vemra-cli-test");
}

TEST_F(InstalledTool, SshAddUnlocksAKeyThroughAskpass)
{
    write("keys/deploy/passphrase", "key passphrase 1");
    const QString key = home.file("deploy");
    ASSERT_EQ(Subprocess::run("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "key passphrase 1", "-C", "deploy",
                                                      "-f", key},
                              env)
                  .status,
              0);
    Environment agentEnv = env;
    const QString socket = home.file("agent.sock");
    agentEnv.insert("SSH_AUTH_SOCK", socket);
    Started agent("/usr/bin/ssh-agent", {"-D", "-a", socket}, agentEnv);
    ASSERT_TRUE(agent.waitFor("SSH_AUTH_SOCK"));

    Environment addEnv = agentEnv;
    addEnv.insert("SSH_ASKPASS", installed("vemra-askpass"));
    addEnv.insert("SSH_ASKPASS_REQUIRE", "force");
    addEnv.insert("DISPLAY", ":0");
    const SubprocessResult added = Subprocess::run("/usr/bin/ssh-add", {key}, addEnv, nullptr, {.newSession = true});
    EXPECT_EQ(added.status, 0) << added.stderrText().toStdString();
    const SubprocessResult listed = Subprocess::run("/usr/bin/ssh-add", {"-l"}, agentEnv);
    EXPECT_TRUE(listed.stdoutText().contains("deploy (ED25519)")) << listed.stdoutText().toStdString();
    const AuditRecord last = audit().back();
    EXPECT_EQ(last.verb, "askpass");
    EXPECT_EQ(last.entry, "keys/deploy/passphrase");
    EXPECT_EQ(last.command, "/usr/bin/ssh-add");

    // An agent denied the key by a rule for ssh-add gets nothing.
    writeFile(vault.paths().policy(), "deny keys/** ssh-add\n");
    Subprocess::run("/usr/bin/ssh-add", {"-D"}, agentEnv);
    addEnv.insert("VEMRA_AGENT", "builder");
    EXPECT_NE(Subprocess::run("/usr/bin/ssh-add", {key}, addEnv, nullptr, {.newSession = true}).status, 0);
    EXPECT_EQ(audit().back().result, "cli denied by rule: deny keys/** ssh-add");
}

TEST_F(InstalledTool, GitCredentialFillUsesAskpass)
{
    Metadata git;
    git.set(Metadata::username, "alice");
    write("hosts/git.example.com/password", "git-password", git);
    Environment gitEnv = env;
    gitEnv.insert("GIT_ASKPASS", installed("vemra-askpass"));
    gitEnv.insert("GIT_CONFIG_NOSYSTEM", "1");
    gitEnv.insert("GIT_TERMINAL_PROMPT", "0");
    const QByteArray request = "protocol=https\nhost=git.example.com\n\n";
    const Bytes input = toBytes(QByteArrayView(request));
    const SubprocessResult filled =
        Subprocess::run("/usr/bin/git", {"credential", "fill"}, gitEnv, &input, {.newSession = true});
    EXPECT_EQ(filled.status, 0) << filled.stderrText().toStdString();
    EXPECT_EQ(filled.stdoutText(),
              "protocol=https\nhost=git.example.com\nusername=alice\npassword=git-password\n");
}

}  // namespace
}  // namespace vemra::test
