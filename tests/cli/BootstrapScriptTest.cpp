#include "support/QtPrint.h"

#include "Installed.h"

#include "core/Bootstrap.h"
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
    std::unique_ptr<OuterTerminal> start() const
    {
        QStringList args{"-i"};
        for (auto it = env.begin(); it != env.end(); ++it) args << it.key() + "=" + it.value();
        args << "TERM=xterm" << "/bin/bash" << QStringLiteral(VEMRA_SOURCE_DIR "/scripts/bootstrap-store.sh");
        return std::make_unique<OuterTerminal>("/usr/bin/env", args);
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

    // The key file opens with the passphrase and holds the backup identity.
    EXPECT_EQ(QFile::permissions(keyFile()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const Bootstrap bootstrap(Paths(vault()), env);
    const Bytes identity = bootstrap.decryptWithPassphrase(keyFile(), "correct horse battery");
    writeFile(dir.file("backup-identity"), toByteArray(identity));
    const QString recipients = QString::fromUtf8(readFile(vault() + "/store/.age-recipients"));
    EXPECT_TRUE(recipients.startsWith("age1tag1")) << recipients.toStdString();
    EXPECT_TRUE(recipients.contains(bootstrap.recipient(dir.file("backup-identity"))));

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
    auto again = start();
    EXPECT_TRUE(again->waitFor("a vault already exists at " + vault().toUtf8()));
    EXPECT_EQ(again->wait(), 1);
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

TEST_F(BootstrapScript, NeverReplacesABackupKeyFile)
{
    writeFile(keyFile(), "an older key");
    auto terminal = start();
    ASSERT_TRUE(terminal->waitFor("Folder for the backup key file: "));
    terminal->type(keys().toUtf8() + "\r");
    ASSERT_TRUE(terminal->waitFor(keyFile().toUtf8() + " already exists; name another folder"));
    EXPECT_EQ(terminal->wait(), 1);
    EXPECT_EQ(readFile(keyFile()), "an older key");
    EXPECT_FALSE(QFileInfo::exists(vault() + "/identities"));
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
