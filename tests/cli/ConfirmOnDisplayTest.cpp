// The real vemra-confirm on an X display (run under with-xvfb), asked by an
// agent's read that tries to load code into it and move it elsewhere.

#include "support/QtPrint.h"

#include "Installed.h"

#include "app/PluginVault.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <future>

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

}  // namespace
}  // namespace vemra::test
