#include "core/Clipboard.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

using namespace vemra;

namespace {

Environment displayEnv()
{
    return {{"PATH", "/usr/bin:/bin"},
            {"DISPLAY", qEnvironmentVariable("DISPLAY")},
            {"XAUTHORITY", qEnvironmentVariable("XAUTHORITY")},
            {"HOME", "/nonexistent"}};
}

SubprocessResult xclip(const QStringList& args) { return Subprocess::run("/usr/bin/xclip", args, displayEnv()); }

QString clipboardText()
{
    const SubprocessResult r = xclip({"-o", "-selection", "clipboard"});
    return r.status == 0 ? r.stdoutText() : QString();
}

// Polls for a condition that a detached helper brings about; the limit is
// generous and not what is tested.
bool eventually(const std::function<bool()>& condition, int limitMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (condition()) return true;
        QThread::msleep(100);
    }
    return condition();
}

}  // namespace

TEST(Clipboard, HelperServesConcealedTextThenClearsIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    Clipboard::scheduleClear("s3cret value", 2, displayEnv(), VEMRA_CLI);
    EXPECT_EQ(clipboardText(), "s3cret value");
    EXPECT_TRUE(xclip({"-o", "-selection", "clipboard", "-t", "TARGETS"}).stdoutText().contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}).stdoutText(), "secret");
    EXPECT_TRUE(eventually([] { return clipboardText().isEmpty(); }));
}

TEST(Clipboard, ForeignCopyMadeMeanwhileSurvives)
{
    Clipboard::scheduleClear("s3cret value", 2, displayEnv(), VEMRA_CLI);
    ASSERT_EQ(clipboardText(), "s3cret value");
    // xclip stays behind to serve its copy; its output must not hold our pipes.
    Subprocess::run("/bin/sh", {"-c", "printf other | xclip -selection clipboard >/dev/null 2>&1"}, displayEnv());
    EXPECT_TRUE(eventually([] { return clipboardText() == "other"; }));
    QThread::msleep(3000);  // past the helper's delay
    EXPECT_EQ(clipboardText(), "other");
}

TEST(Clipboard, NoDisplayIsAClearError)
{
    try {
        Clipboard::scheduleClear("x", 2, {{"PATH", "/usr/bin:/bin"}}, VEMRA_CLI);
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.description(), "no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)");
    }
    // A display that does not answer: the helper reports instead of hanging.
    try {
        Clipboard::scheduleClear("x", 2, {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", ":999"}}, VEMRA_CLI);
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_TRUE(e.description().startsWith("cannot copy to the clipboard: ")) << e.what();
    }
}
