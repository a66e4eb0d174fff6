#include "support/QtPrint.h"

#include "Installed.h"

#include "core/OuterTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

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
    // "1" allows, "2" denies.
    for (const char* key : {"1", "2"}) {
        auto terminal = show();
        ASSERT_TRUE(terminal->waitFor("unlock web/login for the terminal (press [")) << terminal->output().toStdString();
        terminal->type(key);
        const int status = terminal->wait();
        if (key == QByteArray("1")) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(terminal->output().contains("terminal secret"));
        } else {
            EXPECT_EQ(status, 1);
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
    EXPECT_EQ(elsewhere->wait(), 1);
    EXPECT_FALSE(elsewhere->output().contains("(press ["));
    EXPECT_FALSE(elsewhere->output().contains("terminal secret"));
}

}  // namespace
}  // namespace vemra::test
