#include "support/QtPrint.h"

#include "Installed.h"

#include "core/Audit.h"
#include "core/Bootstrap.h"
#include "core/Store.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// A vault with the stand-in plug-in's keys, read through the installed tools.
// People confirm through AGE_PLUGIN_SE_PROMPT (/bin/true); agents (with a
// display) through vemra-confirm, here a script that writes down each reason
// it is shown and answers as the file "answer" says.
class AgentRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = toolEnvironment(dir.file("vault"), dir.file("home"));
        env.insert("PATH", installedBin() + ":/usr/bin:/bin");
        QDir().mkpath(dir.file("vault"));
        ASSERT_EQ(Subprocess::run("/usr/bin/age-keygen", {"-o", dir.file("backup-key")}, env).status, 0);
        // The backup recipient is read back from the key just made, with age-keygen -y.
        const QString backup = Subprocess::run("/usr/bin/age-keygen", {"-y", dir.file("backup-key")}, env).stdoutText().trimmed();
        const Bootstrap bootstrap(paths, env, Age::Terminal::detach, {});
        // The device keys are made before the store, which is then given the backup recipient.
        bootstrap.createKeys();
        bootstrap.createStore(backup);
        // From here on the script confirms, until a test writes another answer.
        answer(0);
        // Writable by all, so the script can still append to it when unprivileged runs it as
        // nobody.
        writeFile(dir.file("reasons"), "", 0666);
        // The script takes the reason as its first argument, and its exit status is the answer: 0
        // confirms, 1 refuses.
        replaceConfirm(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir.file("reasons") + "'\nexit $(cat '" +
                        dir.file("answer") + "')\n")
                           .toUtf8());
        // agent copies env only once env is complete, so both share PATH and the vault; only the
        // two variables below set it apart.
        agent = env;
        agent.insert("VEMRA_AGENT", "builder");
        agent.insert("DISPLAY", ":99");
    }

    // A fresh Store on each call, detached from the terminal, so the tests' own writes happen in
    // this process and not through the installed tools.
    Store store() const { return Store(paths, Age(env, Age::Terminal::detach, {})); }
    void write(const QString& name, const QByteArray& secret)
    {
        store().write(EntryName(name), Secret(toBytes(QByteArrayView(secret))), std::nullopt);
    }
    void answer(int status) { writeFile(dir.file("answer"), QByteArray::number(status)); }
    QStringList reasons() const { return QString::fromUtf8(readFile(dir.file("reasons"))).split('\n', Qt::SkipEmptyParts); }
    // The last 100 audit records; the tests read back() as the record of the run just made.
    std::vector<AuditRecord> audit() const { return Audit(paths).records(100); }
    SubprocessResult vemra(const QStringList& arguments, const Environment& environment)
    {
        return runInstalled(QStringLiteral("vemra"), arguments, environment);
    }
    // As the user nobody, who then owns the vault, the home and the temporary folder.
    SubprocessResult unprivileged(const QString& program, const QStringList& arguments, const Environment& environment)
    {
        // nobody must pass through the test folder and the installed tools' folder, and own the
        // vault and the home, before setpriv drops to uid and gid 65534 with no extra groups.
        for (const QString& folder : {dir.path(), QFileInfo(installedBin()).path()})
            EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        EXPECT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", dir.file("vault"), dir.file("home")}, env).status, 0);
        return Subprocess::run("/usr/bin/setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments,
                               environment, nullptr, {.newSession = true});
    }

    // dir is declared before paths, whose initializer uses it; members are initialized in
    // declaration order.
    TempDir dir;
    Paths paths{dir.file("vault")};
    Environment env, agent;
};

TEST_F(AgentRules, AnAgentsPromptIsVemraConfirmAlone)
{
    write("web/login", "correct horse");
    agent.insert("AGE_PLUGIN_SE_PROMPT", "/bin/true");  // an agent's own choice of prompt: ignored
    answer(1);
    SubprocessResult refused = vemra({"show", "web/login"}, agent);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.stdout.empty());
    answer(0);
    SubprocessResult allowed = vemra({"show", "web/login"}, agent);
    EXPECT_EQ(allowed.status, 0) << allowed.stderrText().toStdString();
    EXPECT_EQ(allowed.stdoutText(), "correct horse");
    // The asking program is this test, vemra's parent.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Both attempts reached the script with the same reason, naming the agent and the resolved
    // path of the program that asked.
    EXPECT_EQ(reasons(), QStringList(2, "unlock web/login for agent builder: the terminal (program: " + program + ")"));
    EXPECT_EQ(audit().back().result, "cli");
}

TEST_F(AgentRules, RulesAndNamesCompareComposed)
{
    // The same name decomposed (e plus a combining acute) and precomposed; the entry is stored
    // under the decomposed form.
    const QString decomposed = QStringLiteral("bank/cafe\u0301");
    const QString composed = QStringLiteral("bank/caf\u00e9");
    write(decomposed, "nfd secret");
    // Each spelling of the rule denies each spelling of the name with status 3, before any
    // confirmation is asked.
    for (const QString& rule : {composed, decomposed}) {
        writeFile(paths.policy(), ("deny " + rule + "\n").toUtf8());
        for (const QString& spelling : {composed, decomposed}) {
            const SubprocessResult result = vemra({"show", spelling}, agent);
            EXPECT_EQ(result.status, 3) << result.stderrText().toStdString();
            EXPECT_TRUE(result.stdout.empty());
        }
    }
    EXPECT_TRUE(reasons().isEmpty());
    QFile::remove(paths.policy());
    // Without a rules file the agent reads the entry, confirmed by the answer 0 that SetUp wrote.
    EXPECT_EQ(vemra({"show", decomposed}, agent).stdoutText(), "nfd secret");
}

TEST_F(AgentRules, ARefusalNamesAnUnnamedAgentOnce)
{
    write("web/login", "correct horse");
    writeFile(paths.policy(), "deny web/**\n");
    Environment unnamed = agent;
    // VEMRA_AGENT=1 gives no name, so the refusal says "an agent" instead of naming one.
    unnamed.insert("VEMRA_AGENT", "1");
    EXPECT_EQ(vemra({"show", "web/login"}, unnamed).stderrText().trimmed(),
              "vemra: an agent may not read web/login: denied by the rule \"deny web/**\"");
    EXPECT_TRUE(vemra({"show", "web/login"}, agent).stderrText().startsWith("vemra: agent builder may not read web/login"));
}

// However a pattern is built, its rule decides: nothing gives up and lets
// the read fall through to "allow **".
TEST_F(AgentRules, ADenyRuleWithAPathologicalPatternDenies)
{
    // A 37-letter name against a rule made of 24 repeats of "**a": the match must finish and deny,
    // since the message has to quote the rule.
    const QString name = "web/" + QString(37, u'a');
    write(name, "correct horse");
    writeFile(paths.policy(), "deny " + QByteArray("**a").repeated(24) + "\n");
    const SubprocessResult result = vemra({"show", name}, agent);
    EXPECT_EQ(result.status, 3) << result.stderrText().toStdString();
    EXPECT_TRUE(result.stdout.empty());
    EXPECT_TRUE(result.stderrText().contains("denied by the rule \"deny **a**a")) << result.stderrText().toStdString();
    EXPECT_TRUE(reasons().isEmpty());
}

TEST_F(AgentRules, AMalformedRulesFileRefusesEveryAgentRead)
{
    write("web/login", "correct horse");
    const QByteArray nbsp = "\xc2\xa0";
    for (const QByteArray& line : {QByteArray("Deny web/**"), QByteArray("deny web/** # no agents"), "deny" + nbsp + "web/**",
                                   QByteArray("deny web/"), QByteArray("deny w\x1b" "eb/**"), QByteArray("deny web/logi\xc3")}) {
        writeFile(paths.policy(), "allow web/**\n# rules\n" + line + "\n");
        const SubprocessResult result = vemra({"show", "web/login"}, agent);
        EXPECT_EQ(result.status, 3) << line.toStdString();
        EXPECT_TRUE(result.stdout.empty());
        EXPECT_TRUE(result.stderrText().startsWith("vemra: agent builder may not read web/login: the rules file " +
                                                   paths.policy() + ", line 3 (\""))
            << result.stderrText().toStdString();
        // The escape byte of the bad line never reaches stderr, even though the message quotes
        // that line.
        EXPECT_FALSE(toByteArray(result.stderr).contains('\x1b'));
        EXPECT_TRUE(audit().back().result.startsWith("cli denied: the rules file ")) << line.toStdString();
        EXPECT_EQ(vemra({"show", "web/login"}, env).stdoutText(), "correct horse") << line.toStdString();
    }
    EXPECT_TRUE(reasons().isEmpty());

    QFile::remove(paths.policy());
    // A folder where the rules file should be refuses agents too, and still lets the person read.
    QDir().mkpath(paths.policy());
    EXPECT_TRUE(vemra({"show", "web/login"}, agent).stderrText().contains(paths.policy() + " is a folder"));
    EXPECT_EQ(vemra({"show", "web/login"}, env).status, 0);
    QDir().rmdir(paths.policy());

    // Only a regular file of a rules file's size holds rules: a link in its
    // place, to rules or to nothing, and an oversized file refuse agents as
    // a folder does, before anything asks to confirm.
    writeFile(dir.file("rules"), "allow web/**\n");
    const QByteArray link = QFile::encodeName(paths.policy());
    const std::pair<std::function<void()>, QString> unusable[] = {
        {[&] { ASSERT_EQ(::symlink(QFile::encodeName(dir.file("rules")).constData(), link.constData()), 0); },
         " is a symbolic link, not a regular file"},
        {[&] { ASSERT_EQ(::symlink(QFile::encodeName(dir.file("gone")).constData(), link.constData()), 0); },
         " is a symbolic link, not a regular file"},
        {[&] { writeFile(paths.policy(), "allow web/**\n" + QByteArray(50 << 20, '#')); },
         " is 52428813 bytes, over the bound of 1 MB (1048576 bytes) for a rules file"},
    };
    for (const auto& [place, message] : unusable) {
        SCOPED_TRACE(message.toStdString());
        place();
        const SubprocessResult refused = vemra({"show", "web/login"}, agent);
        EXPECT_EQ(refused.status, 3);
        EXPECT_TRUE(refused.stdout.empty());
        EXPECT_EQ(refused.stderrText().trimmed(),
                  "vemra: agent builder may not read web/login: the rules file " + paths.policy() + message);
        EXPECT_EQ(vemra({"show", "web/login"}, env).stdoutText(), "correct horse");
        // Removed before the next case, because symlink fails when the name already exists.
        QFile::remove(paths.policy());
    }
    EXPECT_TRUE(reasons().isEmpty());

    // The chown and setpriv calls inside unprivileged need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
    // Mode 0: once unprivileged hands the vault to nobody, even its owner cannot read it.
    writeFile(paths.policy(), "deny web/**\n", 0);
    const SubprocessResult unreadable = unprivileged(installed("vemra"), {"show", "web/login"}, agent);
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_TRUE(unreadable.stderrText().contains(paths.policy() + " cannot be read: Permission denied"))
        << unreadable.stderrText().toStdString();
    // An unreadable rules file refuses only agents; the person still reads.
    const SubprocessResult person = unprivileged(installed("vemra"), {"show", "web/login"}, env);
    EXPECT_EQ(person.status, 0) << person.stderrText().toStdString();
    EXPECT_EQ(person.stdoutText(), "correct horse");
}

// A program is judged by the file that runs: found once, before any read,
// with links resolved. A copy under another name is another program.
TEST_F(AgentRules, RunAndAskpassJudgeTheFileThatRuns)
{
    write("hosts/git.example.com/password", "git-password");
    // Only a program judged to be ssh may read under hosts/; every other agent read there is
    // denied.
    writeFile(paths.policy(), "allow hosts/** ssh\ndeny hosts/**\n");
    const QStringList read{"run", "-e", "P=hosts/git.example.com/password", "--"};

    // A program that cannot be found fails with status 1 before any confirmation or audit record,
    // because the program is found before the read.
    const SubprocessResult missing = vemra(read + QStringList{"/nonexistent/ssh"}, agent);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.stderrText(), "vemra: required tool not found on PATH: /nonexistent/ssh");
    EXPECT_TRUE(reasons().isEmpty());
    EXPECT_TRUE(audit().empty());

    QDir().mkpath(dir.file("linked"));
    QDir().mkpath(dir.file("copied"));
    // linked/ssh resolves to /bin/bash and so is judged as bash; copied/ssh is a file of its own,
    // named ssh.
    ASSERT_EQ(::symlink("/bin/bash", QFile::encodeName(dir.file("linked/ssh")).constData()), 0);
    ASSERT_TRUE(QFile::copy("/bin/bash", dir.file("copied/ssh")));
    Environment inLinked = agent;
    inLinked.insert("VEMRA", installed("vemra"));
    // cd and ./ssh make the program path relative; the audit keeps the command as it was given,
    // not the resolved path.
    const QString runLink = "cd '" + dir.file("linked") + "' && \"$VEMRA\" run -e P=hosts/git.example.com/password -- ./ssh -c 'exit 0'";
    const SubprocessResult linked = Subprocess::run("/bin/sh", {"-c", runLink}, inLinked, nullptr, {.newSession = true});
    EXPECT_EQ(linked.status, 3) << linked.stderrText().toStdString();
    EXPECT_TRUE(linked.stderrText().contains("denied by the rule \"deny hosts/**\"")) << linked.stderrText().toStdString();
    EXPECT_EQ(audit().back().command, "./ssh -c exit 0");
    EXPECT_TRUE(reasons().isEmpty());

    // askpass asks its parent's executable; bash does not replace itself with
    // a command that is followed by another.
    const QString prompt = "Password for 'https://alice@git.example.com': ";
    // $0 is vemra-askpass and $1 the prompt; the statements that follow it keep bash running as
    // askpass's parent, so the executable judged is the shell's own file.
    const QString script = "\"$0\" \"$1\"; status=$?; exit $status";
    // Through the link the parent is bash and the read is denied with 3; through the copy it is
    // ssh, so the script is asked and the password is printed.
    for (const auto& [shell, status] : {std::pair{QString("linked/ssh"), 3}, std::pair{QString("copied/ssh"), 0}}) {
        const SubprocessResult result = Subprocess::run(dir.file(shell), {"-c", script, installed("vemra-askpass"), prompt},
                                                        agent, nullptr, {.newSession = true});
        EXPECT_EQ(result.status, status) << shell.toStdString() << ": " << result.stderrText().toStdString();
        EXPECT_EQ(result.stdoutText(), status == 0 ? "git-password\n" : "") << shell.toStdString();
    }
    // Only the run through the copy got as far as asking for confirmation.
    EXPECT_EQ(reasons().size(), 1);
}

TEST_F(AgentRules, AuditLinesStayOneCleanRecordEach)
{
    write("api/token", "tok-123456789");
    Environment bot = agent;
    // An agent name that carries an escape sequence and a bell.
    bot.insert("VEMRA_AGENT", "bot\x1b]0;x\a");
    // The command carries a carriage return and tabs laid out like a record of its own.
    const SubprocessResult forged =
        vemra({"run", "-e", "T=api/token", "--", "sh", "-c", "echo\r2026-01-01T00:00:00Z\thuman\tshow"}, bot);
    EXPECT_EQ(forged.status, 127) << forged.stderrText().toStdString();  // sh finds no such command: the read was made
    QByteArray log = readFile(paths.auditLog());
    EXPECT_EQ(log.count('\n'), 1);
    // One line with five tabs, so six fields: the forged separators and control bytes neither
    // split the record nor extended it.
    EXPECT_EQ(log.count('\t'), 5);
    for (char c : {'\r', '\x1b', '\a'}) EXPECT_FALSE(log.contains(c)) << int(c);
    // Each control character in the name is replaced by a space.
    EXPECT_EQ(audit().back().caller, "bot ]0;x ");

    const SubprocessResult huge = vemra({"run", "-e", "T=api/token", "--", "true", QString(120 * 1024, 'a')}, env);
    EXPECT_EQ(huge.status, 0) << huge.stderrText().toStdString();
    // The 120 KiB argument is cut, so the recorded command, "true " plus 994 letters plus the
    // ellipsis, comes to 1000 characters.
    EXPECT_EQ(audit().back().command, "true " + QString(994, 'a') + QChar(0x2026));

    // A log cut off mid-line (a crash, an edit) keeps the next record whole.
    QFile file(paths.auditLog());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appended with no closing newline; the next show must still read back as a record of its own,
    // with its own verb and entry.
    file.write("2026-01-01T00:00:00Z\tpipe\tsh");
    file.close();
    EXPECT_EQ(vemra({"show", "api/token"}, env).status, 0);
    EXPECT_EQ(audit().back().verb, "show");
    EXPECT_EQ(audit().back().entry, "api/token");

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    // Read-only for its owner, who after unprivileged is nobody, so the runs below cannot append
    // to it.
    ASSERT_EQ(::chmod(QFile::encodeName(paths.auditLog()).constData(), 0400), 0);
    const QByteArray before = readFile(paths.auditLog());
    const SubprocessResult shown = unprivileged(installed("vemra"), {"show", "api/token"}, env);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.stdoutText(), "tok-123456789");
    const QString warning = "vemra: warning: cannot write the audit log " + paths.auditLog() + ": Permission denied";
    EXPECT_EQ(shown.stderrText(), warning);
    // Two reads in one run still give a single warning, and the log stays byte for byte as it was.
    const SubprocessResult twoReads =
        unprivileged(installed("vemra"), {"run", "-e", "A=api/token", "-e", "B=api/token", "--", "true"}, env);
    EXPECT_EQ(twoReads.status, 0);
    EXPECT_EQ(twoReads.stderrText(), warning);
    EXPECT_EQ(readFile(paths.auditLog()), before);
}

}  // namespace
}  // namespace vemra::test
