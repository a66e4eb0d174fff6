/*
 * Checks that the installed `vemra copy` puts only the first line of a stored two-line secret on
 * the X clipboard and that the clipboard empties after the configured delay. The tool runs against
 * a temporary vault and home whose config sets five seconds, and the clipboard is read back
 * through xclip.
 */
#include "support/QtPrint.h"

#include "Installed.h"

#include "support/Eventually.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>

namespace vemra::test {
namespace {

QString clipboardText(const Environment& environment)
{
    // Uses the test's environment so xclip reaches the same display as the tool.
    return Subprocess::run("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, environment).stdoutText();
}

// Run under with-xvfb.
TEST(InstalledCopy, PutsTheFirstLineOnTheClipboardUntilTheDelayEnds)
{
    TestVault vault;
    vault.store().write(EntryName("web/login"), Secret(toBytes(QByteArrayView("clip-secret-1\nsecond line\n"))), {});
    TempDir home;
    Environment env = toolEnvironment(vault.root(), home.path());
    const Environment process = processEnvironment();
    ASSERT_FALSE(process.value("DISPLAY").isEmpty()) << "run under tests/support/with-xvfb";
    env.insert("DISPLAY", process.value("DISPLAY"));
    if (process.contains("XAUTHORITY")) env.insert("XAUTHORITY", process.value("XAUTHORITY"));
    QDir().mkpath(home.path() + "/config/Vemra");
    // The five seconds here is what the expected message on stderr quotes.
    writeFile(home.path() + "/config/Vemra/Vemra.conf", "[General]\nclipboardSeconds=5\n");

    const SubprocessResult copied = runInstalled("vemra", {"copy", "web/login"}, env);
    ASSERT_EQ(copied.status, 0) << copied.stderrText().toStdString();
    EXPECT_EQ(copied.stderrText(), "Copied web/login to the clipboard; it is cleared in 5 seconds.");
    EXPECT_TRUE(copied.stdout.empty());
    EXPECT_EQ(clipboardText(env), "clip-secret-1");

    // Gone once the five seconds are up (polled with a generous bound: not a timing test).
    QString now;
    // Each poll stores what it read, so the check below sees the last value, which must be empty
    // rather than merely different.
    eventually([&] { return (now = clipboardText(env)) != "clip-secret-1"; });
    EXPECT_EQ(now, "");
}

}  // namespace
}  // namespace vemra::test
