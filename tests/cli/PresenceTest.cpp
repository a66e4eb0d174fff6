#include "support/QtPrint.h"

#include "Installed.h"

#include "core/OuterTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vemra::test {
namespace {

// A vault with the plug-in's keys, read by the installed vemra on a terminal
// without a prompt program: the confirmation has to take the terminal road.
class PresenceOnTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString plugin = installed("age-plugin-se");
        QDir().mkpath(dir.file("vault/store/web"));
        env = toolEnvironment(dir.file("vault"), dir.file("home"));
        env.remove("AGE_PLUGIN_SE_PROMPT");
        env.insert("PATH", installedBin() + ":/usr/bin:/bin");
        for (const auto& [access, file] : {std::pair{"any-biometry", "identities"}, std::pair{"none", "identities.meta"}}) {
            ASSERT_EQ(Subprocess::run(plugin, {"keygen", "--access-control", access, "--recipient-type", "tag", "-o",
                                               dir.file("vault/") + file},
                                      env)
                          .status,
                      0);
        }
        const SubprocessResult recipient = Subprocess::run(
            plugin, {"recipients", "--recipient-type", "tag", "-i", dir.file("vault/identities")}, env);
        writeFile(dir.file("vault/store/.age-recipients"), toByteArray(recipient.stdout));
        const Bytes value = toBytes(QByteArrayView("terminal secret\n"));
        ASSERT_EQ(Subprocess::run("/usr/bin/age", {"-e", "-R", dir.file("vault/store/.age-recipients"), "-o",
                                                   dir.file("vault/store/web/login.age")},
                                  env, &value)
                      .status,
                  0);
    }
    std::unique_ptr<OuterTerminal> show(const Environment& extra = {}) const
    {
        QStringList args{"-i"};
        Environment e = env;
        for (auto it = extra.begin(); it != extra.end(); ++it) e.insert(it.key(), it.value());
        for (auto it = e.begin(); it != e.end(); ++it) args << it.key() + "=" + it.value();
        args << "TERM=xterm" << installed("vemra") << "show" << "web/login";
        return std::make_unique<OuterTerminal>("/usr/bin/env", args);
    }

    TempDir dir;
    Environment env;
};

TEST_F(PresenceOnTerminal, APersonConfirmsOnTheTerminal)
{
    // "1" allows; "2" (Deny) and Ctrl-C decline, which is a refusal, not a
    // failure. Ctrl-C comes as the key age reads in raw mode, or as the
    // terminal's SIGINT to the whole foreground group.
    for (const char* key : {"1", "2", "\x03", "SIGINT"}) {
        auto terminal = show();
        ASSERT_TRUE(terminal->waitFor("unlock web/login for the terminal (press [")) << terminal->output().toStdString();
        if (key == QByteArray("SIGINT")) {
            ASSERT_TRUE(terminal->waitFor("\"Deny\") "));
            terminal->interrupt();
        } else {
            terminal->type(key);
        }
        const int status = terminal->wait();
        const QByteArray said = terminal->output().mid(terminal->output().indexOf("(press ["));
        if (key == QByteArray("1")) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(terminal->output().contains("terminal secret"));
        } else {
            EXPECT_EQ(status, 3) << key << ": " << terminal->output().toStdString();
            // A signal may end age in raw mode, where "\n" stays as it is.
            EXPECT_TRUE(said.endsWith("vemra: confirmation declined\r\n") || said.endsWith("vemra: confirmation declined\n"))
                << key << ": " << said.toStdString();
            EXPECT_EQ(said.count("vemra:"), 1) << said.toStdString();
            EXPECT_FALSE(said.contains("age:")) << said.toStdString();
            EXPECT_FALSE(terminal->output().contains("terminal secret"));
        }
    }
}

TEST_F(PresenceOnTerminal, AnAgentIsNeverAskedOnTheTerminal)
{
    auto refused = show({{"VEMRA_AGENT", "builder"}});
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_TRUE(refused->output().contains("no display to confirm this read")) << refused->output().toStdString();
    // With a display the prompt goes there (here one that cannot be reached, so it fails), never to the terminal.
    auto elsewhere = show({{"VEMRA_AGENT", "builder"}, {"DISPLAY", ":97"}});
    EXPECT_EQ(elsewhere->wait(), 3);
    EXPECT_FALSE(elsewhere->output().contains("(press ["));
    EXPECT_FALSE(elsewhere->output().contains("terminal secret"));
}

// An agent's read, started by a shell that calls itself node and that tries
// to load code into the prompt program or send it to a display of its own.
TEST_F(PresenceOnTerminal, ThePromptProgramGetsAPlainEnvironmentAndTheRealProgram)
{
    const QString node = dir.file("node");
    ASSERT_TRUE(QFile::copy("/bin/bash", node));
    Environment agent = env;
    agent.insert("VEMRA_AGENT", "claude (program: /usr/bin/ssh)");
    agent.insert("DISPLAY", ":97");
    agent.insert("LD_PRELOAD", VEMRA_APPROVE_IN_CONFIRM);
    agent.insert("LD_LIBRARY_PATH", dir.file("lib"));
    agent.insert("QT_PLUGIN_PATH", dir.file("plugins"));
    agent.insert("QT_QPA_PLATFORM", "vnc");
    agent.insert("LANG", "nl_NL.UTF-8");
    // bash stays the parent: it has more to do after vemra.
    const QStringList showFromNode {"-c", "\"$0\" show web/login; status=$?; exit $status", installed("vemra")};

    // The real prompt cannot reach display :97; had the library reached it, it would have approved.
    const SubprocessResult real = Subprocess::run(node, showFromNode, agent, nullptr, {.newSession = true});
    EXPECT_EQ(real.status, 3) << real.stderrText().toStdString();
    EXPECT_EQ(toByteArray(real.stderr), "vemra: confirmation declined\n");
    EXPECT_FALSE(real.stdoutText().contains("terminal secret"));

    const QString record = dir.file("record");
    replaceConfirm("#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ > '" + record.toUtf8() + ".env'\n"
                   "printf '%s' \"$1\" > '" + record.toUtf8() + ".reason'\nexit 0\n");
    const SubprocessResult recorded = Subprocess::run(node, showFromNode, agent, nullptr, {.newSession = true});
    EXPECT_EQ(recorded.status, 0) << recorded.stderrText().toStdString();
    EXPECT_EQ(recorded.stdoutText(), "terminal secret\n");
    const QStringList allowed {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "HOME",
                               "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DBUS_SESSION_BUS_ADDRESS", "PATH",
                               "QT_QPA_PLATFORM"};
    const QStringList seen = QString::fromUtf8(readFile(record + ".env")).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(seen.contains("PATH=/usr/bin:/bin")) << seen.join(' ').toStdString();
    EXPECT_TRUE(seen.contains("DISPLAY=:97"));
    for (const QString& variable : seen) EXPECT_TRUE(allowed.contains(variable.section('=', 0, 0))) << variable.toStdString();
    EXPECT_FALSE(seen.contains("QT_QPA_PLATFORM=vnc"));
    EXPECT_EQ(QString::fromUtf8(readFile(record + ".reason")),
              "web/login te ontgrendelen voor agent claude  program  /usr/bin/ssh : de terminal (programma: " + node + ")");
}

}  // namespace
}  // namespace vemra::test
