#include "support/QtPrint.h"

#include "Installed.h"

#include "core/Bootstrap.h"
#include "core/KnownKeyFiles.h"
#include "core/OuterTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vemra::test {
namespace {

// scripts/bootstrap-store.sh on a terminal, with the installed programs on PATH.
class BootstrapScript : public ::testing::Test {
protected:
    BootstrapScript()
    {
        QDir().mkpath(keys());
        env = toolEnvironment(vault(), dir.file("home"));
        env.insert("PATH", installedBin() + ":/usr/bin:/bin");
    }
    QString vault() const { return dir.file("vault"); }
    QString keys() const { return dir.file("keys"); }
    QString keyFile() const
    {
        return keys() + "/vemra-backup-key-" + QDate::currentDate().toString("yyyy-MM-dd") + ".age";
    }
    std::unique_ptr<OuterTerminal> start(const QString& script = VEMRA_SOURCE_DIR "/scripts/bootstrap-store.sh") const
    {
        QStringList args{"-i"};
        for (auto it = env.begin(); it != env.end(); ++it) args << it.key() + "=" + it.value();
        args << "TERM=xterm" << "/bin/bash" << script;
        return std::make_unique<OuterTerminal>("/usr/bin/env", args);
    }
    // Answers the questions up to the end of the set-up with a generated passphrase.
    void answer(OuterTerminal& terminal) const
    {
        ASSERT_TRUE(terminal.waitFor("Folder for the backup key file: ")) << terminal.output().toStdString();
        terminal.type(keys().toUtf8() + "\r");
        ASSERT_TRUE(terminal.waitFor("Use a generated passphrase? [y/N] "));
        terminal.type("y\r");
        ASSERT_TRUE(terminal.waitFor("Have you written it down? [y/N] "));
        terminal.type("y\r");
    }
    SubprocessResult show(const QString& entry, const QString& prompt)
    {
        Environment e = env;
        e.insert("AGE_PLUGIN_SE_PROMPT", prompt);
        return runInstalled("vemra", {"show", entry}, e);
    }

    TempDir dir;
    Environment env;
};

TEST_F(BootstrapScript, MakesAVaultThatServesEntries)
{
    auto terminal = start();
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: ")) << terminal->output().toStdString();
    terminal->type(dir.file("missing").toUtf8() + "\r");
    ASSERT_TRUE(terminal->waitFor("is not a folder you can write to."));
    terminal->type(keys().toUtf8() + "\r");
    ASSERT_TRUE(terminal->waitFor("Use a generated passphrase? [y/N] "));
    terminal->type("n\r");
    ASSERT_TRUE(terminal->waitFor("Passphrase for the backup key: "));
    terminal->type("correct horse battery\r");
    ASSERT_TRUE(terminal->waitFor("Repeat the passphrase: "));
    terminal->type("correct horse\r");
    ASSERT_TRUE(terminal->waitFor("The passphrases differ; try again."));
    ASSERT_TRUE(terminal->waitFor("Passphrase for the backup key: "));
    terminal->type("correct horse battery\r");
    ASSERT_TRUE(terminal->waitFor("Repeat the passphrase: "));
    terminal->type("correct horse battery\r");
    ASSERT_TRUE(terminal->waitFor("The vault is ready")) << terminal->output().toStdString();
    EXPECT_EQ(terminal->wait(), 0);
    EXPECT_FALSE(terminal->output().contains("correct horse battery"));
    // PATH finds the installed program: the user goes on by its name.
    EXPECT_TRUE(terminal->output().endsWith("\r\nThe vault is ready: try \"vemra --help\".\r\n"))
        << terminal->output().toStdString();

    // The key file opens with the passphrase and holds the backup identity.
    EXPECT_EQ(QFile::permissions(keyFile()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const Bootstrap bootstrap(Paths(vault()), env);
    const Bytes identity = bootstrap.decryptWithPassphrase(keyFile(), "correct horse battery");
    writeFile(dir.file("backup-identity"), toByteArray(identity));
    const QString recipients = QString::fromUtf8(readFile(vault() + "/store/.age-recipients"));
    EXPECT_TRUE(recipients.startsWith("age1tag1")) << recipients.toStdString();
    EXPECT_TRUE(recipients.contains(bootstrap.recipient(dir.file("backup-identity"))));
    // The vault knows it as its own key file.
    EXPECT_EQ(KnownKeyFiles::read(Paths(vault())), (KnownKeyFiles::Record{{KnownKeyFiles::digest(readFile(keyFile())),
                                                                             bootstrap.recipient(dir.file("backup-identity"))}}));

    // An entry written with the plain age tool to the store's recipients.
    QDir().mkpath(vault() + "/store/web");
    const Bytes value = toBytes(QByteArrayView("plain age value\n"));
    const SubprocessResult sealed = Subprocess::run(
        "/usr/bin/age", {"-e", "-R", vault() + "/store/.age-recipients", "-o", vault() + "/store/web/login.age"}, env,
        &value);
    ASSERT_EQ(sealed.status, 0) << sealed.stderrText().toStdString();
    const SubprocessResult shown = show("web/login", "/bin/true");
    EXPECT_EQ(shown.status, 0) << shown.stderrText().toStdString();
    EXPECT_EQ(shown.stdoutText(), "plain age value\n");
    // Declined at the confirmation prompt: nothing comes out.
    const SubprocessResult declined = show("web/login", "/bin/false");
    EXPECT_EQ(declined.status, 3);
    EXPECT_EQ(toByteArray(declined.stderr), "vemra: confirmation declined\n");
    EXPECT_TRUE(declined.stdout.empty());
    // The backup key opens it too.
    EXPECT_EQ(Subprocess::run("/usr/bin/age", {"-d", "-i", dir.file("backup-identity"), vault() + "/store/web/login.age"},
                              env)
                  .stdoutText(),
              "plain age value\n");

    // The prompt program is shown why the key is used, in the caller's language,
    // and which program asked (here this test).
    const QString program = QFileInfo("/proc/self/exe").symLinkTarget();
    const QString reasons = dir.file("reasons");
    writeFile(dir.file("record-reason"), ("#!/bin/sh\nprintf '%s\\n' \"$1\" >>" + reasons + "\n").toUtf8(), 0755);
    const struct {
        Environment extra;
        QStringList arguments;
        QString reason;
    } cases[] = {
        {{{"LANG", "nl_NL.UTF-8"}}, {"show", "web/login"},
         "web/login te ontgrendelen voor de terminal (programma: " + program + ")"},
        {{{"VEMRA_AGENT", "builder"}}, {"show", "web/login"},
         "unlock web/login for agent builder: the terminal (program: " + program + ")"},
        {{}, {"run", "-e", "X=web/login", "--", "true"}, "unlock web/login for true (program: " + program + ")"},
    };
    // An agent's reads are confirmed by vemra-confirm on the display.
    replaceConfirm(readFile(dir.file("record-reason")));
    for (const auto& c : cases) {
        Environment e = env;
        e.insert("AGE_PLUGIN_SE_PROMPT", dir.file("record-reason"));
        e.insert("DISPLAY", ":99");
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it) e.insert(it.key(), it.value());
        QFile::remove(reasons);
        const SubprocessResult result = runInstalled("vemra", c.arguments, e);
        EXPECT_EQ(result.status, 0) << result.stderrText().toStdString();
        EXPECT_EQ(readFile(reasons), c.reason.toUtf8() + "\n");
    }

    // A second run leaves the vault alone.
    const QByteArray recipientsBefore = readFile(vault() + "/store/.age-recipients");
    auto again = start();
    EXPECT_TRUE(again->waitFor("A vault already exists at " + vault().toUtf8() + "; nothing in it is replaced."));
    EXPECT_EQ(again->wait(), 0) << again->output().toStdString();
    EXPECT_EQ(readFile(vault() + "/store/.age-recipients"), recipientsBefore);
}

TEST_F(BootstrapScript, OffersAGeneratedPassphrase)
{
    auto terminal = start();
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: "));
    terminal->type(keys().toUtf8() + "\r");
    ASSERT_TRUE(terminal->waitFor("Use a generated passphrase? [y/N] "));
    terminal->type("y\r");
    ASSERT_TRUE(terminal->waitFor("Have you written it down? [y/N] "));
    const QRegularExpressionMatch shown =
        QRegularExpression("Passphrase: ([^\\r\\n]+)\\r\\n").match(QString::fromUtf8(terminal->output()));
    ASSERT_TRUE(shown.hasMatch()) << terminal->output().toStdString();
    terminal->type("y\r");
    ASSERT_TRUE(terminal->waitFor("The vault is ready")) << terminal->output().toStdString();
    EXPECT_EQ(terminal->wait(), 0);
    EXPECT_FALSE(Bootstrap(Paths(vault()), env).decryptWithPassphrase(keyFile(), shown.captured(1)).empty());
}

// A declined key test is the user's answer: the vault stays, and a later run
// finds it, replaces nothing and tests both keys again.
TEST_F(BootstrapScript, DeclinedKeyTestIsTestedAgain)
{
    env.insert("AGE_PLUGIN_SE_PROMPT", "/bin/false");
    auto terminal = start();
    answer(*terminal);
    ASSERT_TRUE(terminal->waitFor("Confirm the test of the secret key.\r\n"));
    EXPECT_EQ(terminal->wait(), 3);
    const QByteArray rest = terminal->output().mid(terminal->output().lastIndexOf("Confirm the test of the secret key."));
    EXPECT_EQ(rest, "Confirm the test of the secret key.\r\nThe vault at " + vault().toUtf8() +
                        " is set up; its key test was declined. Run scripts/bootstrap-store.sh again to test it.\r\n");
    const QByteArray recipients = readFile(vault() + "/store/.age-recipients");
    EXPECT_TRUE(recipients.startsWith("age1tag1")) << recipients.toStdString();

    // Run from a checkout whose program PATH does not find: the last line
    // names it by its path.
    QDir().mkpath(dir.file("checkout/scripts"));
    QDir().mkpath(dir.file("checkout/build"));
    ASSERT_TRUE(QFile::copy(VEMRA_SOURCE_DIR "/scripts/bootstrap-store.sh", dir.file("checkout/scripts/bootstrap-store.sh")));
    ASSERT_TRUE(QFile::link(installedBin(), dir.file("checkout/build/bin")));
    env.insert("PATH", "/usr/bin:/bin");
    const QString asked = dir.file("asked");
    writeFile(dir.file("allow"), ("#!/bin/sh\necho \"$1\" >>" + asked + "\n").toUtf8(), 0755);
    env.insert("AGE_PLUGIN_SE_PROMPT", dir.file("allow"));
    auto again = start(dir.file("checkout/scripts/bootstrap-store.sh"));
    EXPECT_EQ(again->wait(), 0) << again->output().toStdString();
    const QString bin = QFileInfo(installedBin()).canonicalFilePath();
    EXPECT_EQ(again->output(), "A vault already exists at " + vault().toUtf8() +
                                   "; nothing in it is replaced.\r\nConfirm the test of the secret key.\r\n"
                                   "The vault is ready: try \"" + bin.toUtf8() + "/vemra --help\". Put " + bin.toUtf8() +
                                   " on PATH or install the tool (Settings, General).\r\n");
    EXPECT_EQ(readFile(asked).count('\n'), 1);
    EXPECT_EQ(readFile(vault() + "/store/.age-recipients"), recipients);
}

// A folder that cannot take the key file is named and the folder asked again;
// "~" is the HOME of the environment. Three such answers end in one line.
TEST_F(BootstrapScript, AsksAgainForAFolderThatCannotTakeTheKeyFile)
{
    writeFile(keyFile(), "an older key");
    ASSERT_NE(env.value("HOME"), userHomeFolder());
    auto terminal = start();
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: "));
    terminal->type(keys().toUtf8() + "\r");
    ASSERT_TRUE(terminal->waitFor(keyFile().toUtf8() + " already exists; name another folder\r\n"));
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: "));
    terminal->type("~/b\r");
    ASSERT_TRUE(terminal->waitFor(env.value("HOME").toUtf8() + "/b is not a folder you can write to.\r\n"));
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: "));
    terminal->type(dir.file("missing").toUtf8() + "\r");
    EXPECT_EQ(terminal->wait(), 1);
    const QByteArray& output = terminal->output();
    EXPECT_TRUE(output.endsWith(dir.file("missing").toUtf8() + " is not a folder you can write to.\r\n"
                                "vemra: no folder for the backup key file given; nothing was created\r\n"))
        << output.toStdString();
    EXPECT_EQ(readFile(keyFile()), "an older key");
    EXPECT_FALSE(QFileInfo::exists(vault()));

    // With the folder there, "~/b" is that folder.
    QDir().mkpath(env.value("HOME") + "/b");
    auto second = start();
    ASSERT_TRUE(second->waitFor("Folder for the backup key file: "));
    second->type("~/b\r");
    ASSERT_TRUE(second->waitFor("Use a generated passphrase? [y/N] ")) << second->output().toStdString();
    second->type("y\r");
    ASSERT_TRUE(second->waitFor("Have you written it down? [y/N] "));
    second->type("y\r");
    EXPECT_EQ(second->wait(), 0) << second->output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(env.value("HOME") + "/b/" + QFileInfo(keyFile()).fileName()));
}

TEST_F(BootstrapScript, RefusesWithoutATerminal)
{
    const SubprocessResult result = Subprocess::run("/bin/bash", {VEMRA_SOURCE_DIR "/scripts/bootstrap-store.sh"}, env,
                                                    nullptr, {.newSession = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.stderrText().contains("run it from a terminal"));
    EXPECT_FALSE(QFileInfo::exists(vault()));
}

}  // namespace
}  // namespace vemra::test
