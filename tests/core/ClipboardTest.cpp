#include "core/Clipboard.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/ChildWatch.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace vemra;

using vemra::test::eventually;

namespace {

// The tool, unless the runner copied it somewhere an unprivileged user can reach.
QString cli()
{
    const QString dir = qEnvironmentVariable("VEMRA_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(VEMRA_CLI) : dir + "/vemra";
}

Environment displayEnv()
{
    Environment env {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}};
    for (const char* key : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        if (qEnvironmentVariableIsSet(key)) env[key] = qEnvironmentVariable(key);
    return env;
}

SubprocessResult run(const QString& program, const QStringList& args) { return Subprocess::run(program, args, displayEnv()); }

// The child this process gained since `before`: the helper a copy left
// serving, watched so that a test can wait until it is done with its copy.
std::unique_ptr<test::Watched> helperSince(const std::vector<pid_t>& before)
{
    for (pid_t pid : test::childrenOf(::getpid()))
        if (std::find(before.begin(), before.end(), pid) == before.end()) return std::make_unique<test::Watched>(pid);
    return nullptr;
}

std::unique_ptr<test::Watched> copyServed(const QString& text, int seconds, const Environment& env)
{
    const std::vector<pid_t> before = test::childrenOf(::getpid());
    Clipboard::scheduleClear(text, seconds, env, cli());
    return helperSince(before);
}

bool done(const std::unique_ptr<test::Watched>& helper) { return helper && helper->endsWithin(std::chrono::minutes(1)); }

// The same behaviour on both roads; `read` gives the clipboard text or "".
void servesThenClears(const std::function<QString()>& read)
{
    Clipboard::scheduleClear("s3cret value", 5, displayEnv(), cli());
    EXPECT_EQ(read(), "s3cret value");
    EXPECT_TRUE(eventually([&] { return read().isEmpty(); }));
}

void foreignCopySurvives(const std::function<QString()>& read, const QString& foreignCopy)
{
    const auto helper = copyServed("s3cret value", 5, displayEnv());
    ASSERT_EQ(read(), "s3cret value");
    // The copying tool stays behind to serve; its output must not hold our pipes.
    run("/bin/sh", {"-c", foreignCopy + " >/dev/null 2>&1"});
    EXPECT_TRUE(eventually([&] { return read() == "other"; }));
    // Past its delay, or gone as soon as it lost the clipboard.
    ASSERT_TRUE(done(helper));
    EXPECT_EQ(read(), "other");
}

QString xclipText()
{
    const SubprocessResult r = run("/usr/bin/xclip", {"-o", "-selection", "clipboard"});
    return r.status == 0 ? r.stdoutText() : QString();
}

QString wlPasteText()
{
    const SubprocessResult r = run("/usr/bin/wl-paste", {"--no-newline"});
    return r.status == 0 ? r.stdoutText() : QString();
}

}  // namespace

TEST(ClipboardX11, HelperServesConcealedTextThenClearsIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    servesThenClears(xclipText);
    Clipboard::scheduleClear("again", 5, displayEnv(), cli());
    EXPECT_TRUE(run("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}).stdoutText().contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(run("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}).stdoutText(), "secret");
    EXPECT_EQ(run("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).stdoutText(), "again");
}

TEST(ClipboardX11, ForeignCopyMadeMeanwhileSurvives)
{
    foreignCopySurvives(xclipText, "printf other | xclip -selection clipboard");
}

TEST(ClipboardWayland, HelperServesTextThenClearsIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    servesThenClears(wlPasteText);
}

TEST(ClipboardWayland, ForeignCopyMadeMeanwhileSurvives)
{
    foreignCopySurvives(wlPasteText, "printf other | wl-copy");
}

// The same value copied again is a new copy: the first helper leaves it to the second.
TEST(ClipboardWayland, SameValueCopiedAgainOutlivesTheFirstDelay)
{
    const auto first = copyServed("s3cret value", 5, displayEnv());
    ASSERT_EQ(wlPasteText(), "s3cret value");
    Clipboard::scheduleClear("s3cret value", 20, displayEnv(), cli());
    ASSERT_TRUE(done(first));
    EXPECT_EQ(wlPasteText(), "s3cret value");
    EXPECT_TRUE(eventually([&] { return wlPasteText().isEmpty(); }, 60000));
}

// An earlier copy's clear, however late it comes, never wipes a later copy of
// the same text, which its helper could not tell from its own: here the
// first helper's wl-copy --clear takes three seconds to start, and the text
// is copied again meanwhile.
TEST(ClipboardWayland, ALateClearLeavesALaterCopyOfTheSameText)
{
    test::TempDir tools;
    const QString clearing = tools.file("clearing");
    test::writeFile(tools.file("wl-copy"),
                    "#!/bin/sh\ncase \" $* \" in *\" --clear \"*) : > '" + clearing.toUtf8() +
                        "'; sleep 3;; esac\nexec /usr/bin/wl-copy \"$@\"\n",
                    0755);
    Environment slow = displayEnv();
    slow["PATH"] = tools.path() + ":/usr/bin:/bin";
    const auto first = copyServed("s3cret value", 2, slow);
    // The first helper's delay is over: it found its copy still there, and its clear is on its way.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(clearing); }));
    Clipboard::scheduleClear("s3cret value", 20, displayEnv(), cli());
    ASSERT_TRUE(done(first));
    EXPECT_EQ(wlPasteText(), "s3cret value");
}

// The command-line tool's copy, as a user runs it: the entry's first line
// until the delay ends; a copy made again before then lasts its own delay.
TEST(ClipboardWayland, CommandLineCopyLastsItsDelay)
{
    test::TestVault vault;
    vault.store().write(EntryName("web/login"), Secret(toBytes(QByteArrayView("wl-secret-1\nsecond line\n"))), {});
    test::TempDir home;
    QDir().mkpath(home.file("config/Vemra"));
    test::writeFile(home.file("config/Vemra/Vemra.conf"), "[General]\nclipboardSeconds=5\n");
    Environment env = displayEnv();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("PASSAGE_DIR", vault.root());
    // The helper the tool leaves behind becomes this process's child once the tool ends.
    const test::Subreaper subreaper;
    auto copy = [&] {
        const std::vector<pid_t> before = test::childrenOf(::getpid());
        const SubprocessResult r = Subprocess::run(cli(), {"copy", "web/login"}, env);
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        EXPECT_EQ(r.stderrText(), "Copied web/login to the clipboard; it is cleared in 5 seconds.");
        return helperSince(before);
    };

    copy();
    EXPECT_EQ(wlPasteText(), "wl-secret-1");
    EXPECT_TRUE(eventually([] { return wlPasteText().isEmpty(); }));

    const auto first = copy();
    copy();
    ASSERT_TRUE(done(first));
    EXPECT_EQ(wlPasteText(), "wl-secret-1");
    EXPECT_TRUE(eventually([] { return wlPasteText().isEmpty(); }));
}

TEST(ClipboardAny, NoDisplayIsAClearError)
{
    try {
        Clipboard::scheduleClear("x", 2, {{"PATH", "/usr/bin:/bin"}}, cli());
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.description(), "no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)");
    }
    // A display that does not answer: the helper reports instead of hanging.
    try {
        Clipboard::scheduleClear("x", 2, {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", ":999"}}, cli());
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.description(), "cannot copy to the clipboard: cannot open the X display");
    }
}
