// The real vemra-confirm on an X display (run under with-xvfb): asked by an
// agent's read that tries to load code into it and move it elsewhere, allowed
// by a person, and left by whoever asked.

#include "support/QtPrint.h"

#include "Installed.h"

#include "app/PluginVault.h"
#include "support/ChildWatch.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>

namespace vemra::test {
namespace {

TEST(ConfirmOnDisplay, AnAgentsReadShowsTheDialogAndCancelDeclines)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display: run under with-xvfb";
    PluginVault vault;
    vault.store().write(EntryName("web/login"), Secret::fromString("display secret"), std::nullopt);
    TempDir dir;
    const QString node = dir.file("node");
    ASSERT_TRUE(QFile::copy("/bin/bash", node));
    Environment agent = toolEnvironment(vault.root(), dir.file("home"));
    agent.insert("PATH", installedBin() + ":/usr/bin:/bin");
    agent.insert("VEMRA_AGENT", "builder");
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) agent.insert(name, qEnvironmentVariable(name));
    // Had the library been loaded into the prompt, it would have approved.
    agent.insert("LD_PRELOAD", VEMRA_APPROVE_IN_CONFIRM);
    agent.insert("LD_LIBRARY_PATH", dir.file("lib"));
    agent.insert("QT_PLUGIN_PATH", dir.file("plugins"));
    agent.insert("QT_QPA_PLATFORM", "vnc");

    auto read = std::async(std::launch::async, [&] {
        return Subprocess::run(node, {"-c", "\"$0\" show web/login", installed("vemra")}, agent, nullptr,
                               {.newSession = true});
    });
    const Environment display{{"PATH", "/usr/bin:/bin"},
                              {"DISPLAY", qEnvironmentVariable("DISPLAY")},
                              {"XAUTHORITY", qEnvironmentVariable("XAUTHORITY")}};
    const SubprocessResult shown =
        Subprocess::run("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Vemra$"}, display);
    ASSERT_EQ(shown.status, 0) << shown.stderrText().toStdString();
    const QString window = shown.stdoutText().trimmed().section('\n', 0, 0);
    EXPECT_EQ(Subprocess::run("/usr/bin/xdotool", {"windowfocus", "--sync", window}, display).status, 0);
    EXPECT_EQ(Subprocess::run("/usr/bin/xdotool", {"key", "--clearmodifiers", "Escape"}, display).status, 0);

    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const SubprocessResult result = read.get();
    EXPECT_EQ(result.status, 3) << result.stderrText().toStdString();
    EXPECT_EQ(toByteArray(result.stderr), "vemra: confirmation declined\n");
    EXPECT_FALSE(result.stdoutText().contains("display secret"));
}

Environment displayEnvironment()
{
    return {{"PATH", "/usr/bin:/bin"},
            {"DISPLAY", qEnvironmentVariable("DISPLAY")},
            {"XAUTHORITY", qEnvironmentVariable("XAUTHORITY")}};
}

SubprocessResult xdotool(const QStringList& arguments)
{
    return Subprocess::run("/usr/bin/xdotool", arguments, displayEnvironment());
}

// The windows process `pid` shows.
QStringList windowsOf(pid_t pid)
{
    const SubprocessResult found = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    return found.status == 0 ? found.stdoutText().split('\n', Qt::SkipEmptyParts) : QStringList();
}

void press(const QString& window, const QStringList& keys)
{
    EXPECT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    EXPECT_EQ(xdotool(QStringList{"key", "--clearmodifiers"} + keys).status, 0);
}

// A person's reads on a vault whose confirmed key asks the real prompt.
class AskingOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display: run under with-xvfb";
        vault.store().write(EntryName("web/login"), Secret::fromString("display secret"), std::nullopt);
    }

    // No prompt named: the tools take vemra-confirm beside them.
    Environment person() const
    {
        Environment e = toolEnvironment(vault.root(), dir.file("home"));
        e.remove("AGE_PLUGIN_SE_PROMPT");
        e.insert("PATH", installedBin() + ":/usr/bin:/bin");
        const QString runtime = dir.file("run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        e.insert("XDG_RUNTIME_DIR", runtime);
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) e.insert(name, qEnvironmentVariable(name));
        return e;
    }

    // The prompt below `requester` once its window shows; -1 when none does.
    static pid_t promptShownBelow(pid_t requester)
    {
        const pid_t prompt = descendantNamed(requester, "vemra-confirm");
        return prompt > 0 && eventually([&] { return !windowsOf(prompt).isEmpty(); }) ? prompt : -1;
    }

    PluginVault vault;
    TempDir dir;
};

TEST_F(AskingOnDisplay, AllowAnswersTheReadThatWaits)
{
    Started read(installed("vemra"), {"show", "web/login"}, person());
    const pid_t prompt = promptShownBelow(read.pid());
    ASSERT_GT(prompt, 0);
    // Cancel has the focus; Tab takes it to Allow.
    press(windowsOf(prompt).first(), {"Tab", "space"});
    EXPECT_EQ(read.wait(), 0);
    EXPECT_EQ(read.output(), "display secret");
}

// Killed while its read waits at the prompt, the requester takes the question
// with it: the window goes, and what the prompt answers (if anything) is no
// approval. The shell sets no death signal, so only the prompt's own watch
// can end it.
TEST_F(AskingOnDisplay, ThePromptEndsWithWhoAsked)
{
    const Subreaper subreaper;
    const struct {
        const char* requester;
        std::function<std::unique_ptr<Started>()> start;
        // Makes the requester ask, where starting it is not enough.
        std::function<void(const Started&)> ask;
    } cases[] = {
        {"vemra show",
         [&] { return std::make_unique<Started>(installed("vemra"), QStringList{"show", "web/login"}, person()); },
         {}},
        {"vemra-app", [&] { return std::make_unique<Started>(installed("vemra-app"), QStringList{}, person()); },
         [](const Started& app) {
             // Copy Secret on the entry the window selects once it has loaded.
             ASSERT_TRUE(eventually([&] { return !windowsOf(app.pid()).isEmpty(); }));
             ASSERT_TRUE(eventually([&] {
                 press(windowsOf(app.pid()).first(), {"ctrl+shift+c"});
                 return descendantNamed(app.pid(), "vemra-confirm", std::chrono::seconds(5)) > 0;
             }));
         }},
        {"a shell",
         [&] {
             const QStringList script{"-c", "\"$0\" \"$1\" & wait", installed("vemra-confirm"),
                                      "Vemra wants to read web/login"};
             return std::make_unique<Started>("/bin/sh", script, person());
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requester);
        const std::unique_ptr<Started> requester = c.start();
        if (c.ask) c.ask(*requester);
        const pid_t prompt = promptShownBelow(requester->pid());
        ASSERT_GT(prompt, 0);
        const Watched watched(prompt);

        QElapsedTimer since;
        since.start();
        requester->signal(SIGKILL);
        EXPECT_TRUE(eventually([&] { return windowsOf(prompt).isEmpty(); }));
        const bool ended = watched.endsWithin(std::chrono::minutes(1));
        requester->wait();
        if (!ended) watched.kill();
        ASSERT_TRUE(ended);
        std::printf("%s: the prompt ended %lld ms after the kill\n", c.requester, since.elapsed());
        ASSERT_TRUE(watched.status().has_value());
        EXPECT_FALSE(WIFEXITED(*watched.status()) && WEXITSTATUS(*watched.status()) == 0);
    }
}

}  // namespace
}  // namespace vemra::test
