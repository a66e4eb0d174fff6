// The real vemra-confirm on an X display (run under with-xvfb, with a
// /run/user of its own): asked by an agent's read that tries to load code into
// it and move it elsewhere, allowed by a person only once it has been in view
// a moment, and left by whoever asked.

#include "support/QtPrint.h"

#include "Installed.h"

#include "app/PluginVault.h"
#include "confirm/ConfirmDialog.h"
#include "confirm/X11Sight.h"
#include "support/ChildWatch.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <utility>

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
    // A runtime folder of its own, as a session has.
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.file("run")).constData(), 0700), 0);
    agent.insert("XDG_RUNTIME_DIR", dir.file("run"));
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

// The prompt alone, asked for by this test, once its window shows; input
// goes to it as the server would send it, stamped with times of the test's
// choosing.
class Prompt {
public:
    Prompt(XServer& x, const Environment& environment)
        : x_(x), askedAt_(x.now()),
          process_(installed("vemra-confirm"), {"unlock web/login for the terminal"}, environment)
    {
        if (!eventually([&] { return !windowsOf(process_.pid()).isEmpty(); }))
            throw std::runtime_error("the prompt shows no window");
        window_ = windowsOf(process_.pid()).first().toUInt();
        geometry_ = x_.geometry(window_);
    }

    // A moment before the prompt started, so before it could be seen.
    quint32 askedAt() const { return askedAt_; }
    quint32 window() const { return window_; }
    const QRect& geometry() const { return geometry_; }
    Started& process() { return process_; }
    bool shown() const { return !windowsOf(process_.pid()).isEmpty(); }

    // Allow is the right of the two buttons at the foot.
    QPoint allow() const { return {geometry_.width() - 40, geometry_.height() - 30}; }
    QRect allowOnScreen() const { return QRect(geometry_.topLeft() + allow() - QPoint(40, 20), QSize(80, 40)); }
    void press(quint32 time) { x_.button(window_, geometry_.topLeft(), allow(), true, time); }
    void release(quint32 time) { x_.button(window_, geometry_.topLeft(), allow(), false, time); }
    void click(quint32 time)
    {
        press(time);
        release(time + 1);
    }
    void key(quint32 keysym, bool press, quint32 time) { x_.key(window_, keysym, press, time); }
    void keyClick(quint32 keysym, quint32 time)
    {
        key(keysym, true, time);
        key(keysym, false, time + 1);
    }
    // Cancel has the focus; Tab takes it to Allow.
    void toAllow(quint32 time) { keyClick(tab, time); }

    // Does `what` while the prompt stands still, and lets it go on once the
    // server's clock has gone on well past the wait.
    void stalled(const std::function<void()>& what)
    {
        process_.signal(SIGSTOP);
        const quint32 stopped = x_.now();
        what();
        EXPECT_TRUE(x_.waitFor(stopped + 2 * ConfirmDialog::settleMilliseconds));
        process_.signal(SIGCONT);
    }
    // Waits until it has been in view for the wait, as far as can be seen
    // from here: it marks each moment it is seen from; hidden and shown
    // again, it marks a fresh one. (An expose it has yet to handle may still
    // start its wait later.)
    bool inViewAMoment()
    {
        x_.watch(window_, X11Sight::markProperty);
        x_.hideAndShow(window_);
        const bool inView = eventually([&] {
            const quint32 now = x_.now();
            return x_.lastChange() && qint32(now - *x_.lastChange()) >= ConfirmDialog::settleMilliseconds;
        });
        // A window manager may have put it elsewhere as it showed again.
        geometry_ = x_.geometry(window_);
        return inView;
    }
    // Gives it the keyboard, once it can take it.
    void focus()
    {
        EXPECT_TRUE(eventually([&] { return x_.viewable(window_); }));
        EXPECT_EQ(xdotool({"windowfocus", "--sync", QString::number(window_)}).status, 0);
    }
    // Moved by another client by `by`: whether it comes to lie elsewhere (a
    // window manager puts it where it chooses).
    bool movedBy(QPoint by)
    {
        const QPoint from = geometry_.topLeft();
        x_.move(window_, from + by);
        return eventually([&] {
            geometry_ = x_.geometry(window_);
            return geometry_.topLeft() != from;
        });
    }
    // Cut short by another client by `by`: whether it comes to be so.
    bool shortenedBy(int by)
    {
        const int from = geometry_.height();
        x_.resize(window_, QSize(geometry_.width(), from - by));
        return eventually([&] {
            geometry_ = x_.geometry(window_);
            return geometry_.height() == from - by;
        });
    }
    // Presses `what` with the present's stamp until the prompt answers.
    bool allowedBy(const std::function<void(quint32 now)>& what)
    {
        return eventually([&] {
            what(x_.now());
            return !shown();
        });
    }
    // Its answer, once Escape has come after all that came before.
    int escaped()
    {
        if (shown()) keyClick(escape, x_.now());
        return process_.wait();
    }

    static constexpr quint32 tab = 0xff09, space = 0x20, escape = 0xff1b;

private:
    XServer& x_;
    quint32 askedAt_;
    Started process_;
    quint32 window_ = 0;
    QRect geometry_;
};

// One act on a fresh prompt each, and how it ended: 0 allowed; 1 waited for
// an answer, then cancelled.
struct PromptCase {
    const char* name;
    std::function<void(Prompt&)> act;
    int status;
};

void expectEach(XServer& x, const Environment& person, std::initializer_list<PromptCase> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompt prompt(x, person);
        c.act(prompt);
        EXPECT_EQ(prompt.escaped(), c.status);
    }
}

// Allow answers only a press made once the prompt has been in view a moment,
// judged by the time the server stamped on it as it was made: not a click or
// key made before the prompt was painted and handled late because the prompt
// stood still, nor a press let go only after the wait.
TEST_F(AskingOnDisplay, OnlyAPressMadeAfterTheWaitAllows)
{
    XServer x;
    const auto click = [](Prompt& p, quint32 time) { p.click(time); };
    const auto keys = [](Prompt& p, quint32 time) {
        p.toAllow(time);
        p.keyClick(Prompt::space, time + 2);
    };
    // Held from before the paint until the wait is long over.
    const auto held = [&](const std::function<void(bool)>& hold) {
        hold(true);
        EXPECT_TRUE(x.waitFor(x.now() + 2 * ConfirmDialog::settleMilliseconds));
        hold(false);
    };
    expectEach(x, person(), {
        {"a click before the paint, handled after a stall",
         [&](Prompt& p) { p.stalled([&] { click(p, p.askedAt() + 1); }); }, 1},
        {"keys before the paint, handled after a stall",
         [&](Prompt& p) { p.stalled([&] { keys(p, p.askedAt() + 1); }); }, 1},
        {"a press before the paint, let go after the wait",
         [&](Prompt& p) {
             held([&](bool down) { down ? p.press(p.askedAt() + 1) : p.release(x.now()); });
         },
         1},
        {"the key pressed before the paint, let go after the wait",
         [&](Prompt& p) {
             p.toAllow(p.askedAt() + 1);
             held([&](bool down) { p.key(Prompt::space, down, down ? p.askedAt() + 3 : x.now()); });
         },
         1},
        {"clicks after the wait", [&](Prompt& p) { EXPECT_TRUE(p.allowedBy([&](quint32 now) { click(p, now); })); }, 0},
        {"keys after the wait",
         [&](Prompt& p) {
             p.toAllow(x.now());
             EXPECT_TRUE(p.allowedBy([&](quint32 now) { p.keyClick(Prompt::space, now); }));
         },
         0},
    });
}

// A key held down from before the prompt came into view never allows,
// however long it is held: the server repeats it as a release and a press of
// one time, which the toolkit takes for a press anew whenever it has not yet
// read the press as it takes in the release. Neither a key pressed while the
// prompt stood still before it showed again, nor one pressed in another
// window before the prompt took the keyboard; pressed once the prompt has
// been in view a moment, it allows. Real keys, as the server makes them (its
// test extension, through xdotool), so that it repeats them.
TEST_F(AskingOnDisplay, AKeyHeldFromBeforeTheWaitNeverAllows)
{
    XServer x;
    const auto key = [](const char* how, const char* name) { EXPECT_EQ(xdotool({how, name}).status, 0); };
    // Whether the server has repeated the key pressed at `down` until well
    // past the wait from the latest moment the prompt came into view, one
    // after `down` when `seenAfter` (it repeats a held key from about 0.66 s
    // on, 25 times a second).
    const auto repeatedLongInView = [&](quint32 down, bool seenAfter) {
        const int long_ = 2 * ConfirmDialog::settleMilliseconds;
        return eventually([&] {
            const quint32 now = x.now();
            const std::optional<quint32> seen = x.lastChange();
            return seen && (!seenAfter || qint32(*seen - down) > 0) && qint32(now - *seen) >= long_ &&
                   qint32(now - down) >= long_;
        });
    };
    expectEach(x, person(), {
        {"space pressed while the prompt stood still before it showed again, held",
         [&](Prompt& p) {
             p.focus();
             key("key", "Tab");
             p.process().signal(SIGSTOP);
             x.watch(p.window(), X11Sight::markProperty);
             x.hideAndShow(p.window());
             p.focus();
             key("keydown", "space");
             const quint32 down = x.now();
             p.process().signal(SIGCONT);
             EXPECT_TRUE(repeatedLongInView(down, true));
             key("keyup", "space");
         },
         1},
        {"space pressed in another window, held as the prompt takes the keyboard",
         [&](Prompt& p) {
             ASSERT_TRUE(p.inViewAMoment());
             p.focus();
             key("key", "Tab");
             const quint32 elsewhere = x.popup(QRect(0, 0, 40, 40));
             EXPECT_EQ(xdotool({"windowfocus", "--sync", QString::number(elsewhere)}).status, 0);
             key("keydown", "space");
             const quint32 down = x.now();
             // Back soon enough, the prompt may not have noticed it went.
             p.focus();
             EXPECT_TRUE(repeatedLongInView(down, false));
             key("keyup", "space");
             x.remove(elsewhere);
         },
         1},
        {"space pressed once the prompt has been in view a moment",
         [&](Prompt& p) {
             ASSERT_TRUE(p.inViewAMoment());
             p.focus();
             key("key", "Tab");
             EXPECT_TRUE(p.allowedBy([&](quint32) { key("key", "space"); }));
         },
         0},
    });
}

// A window that covers the prompt without taking the focus (a notification)
// stops Allow counting, and makes the prompt wait again once it goes, however
// long it had been in view before: a click on the spot where it was, at
// once, does not allow; a moment later one does.
TEST_F(AskingOnDisplay, APromptShownAgainAfterAPopupWaitsAgain)
{
    XServer x;
    quint32 covering = 0;
    // When a popup over `area`, shown a moment, went.
    const auto popupGone = [&](const QRect& area) {
        x.remove(x.popup(area));
        return x.now();
    };
    const struct {
        const char* name;
        std::function<void(Prompt&)> act;
        int status;
    } cases[] = {
        {"a click as a popup over all of it goes", [&](Prompt& p) { p.click(popupGone(p.geometry())); }, 1},
        {"a click as a popup over Allow goes", [&](Prompt& p) { p.click(popupGone(p.allowOnScreen())); }, 1},
        {"the key as a popup over all of it goes",
         [&](Prompt& p) {
             const quint32 gone = popupGone(p.geometry());
             p.toAllow(gone);
             p.keyClick(Prompt::space, gone + 2);
         },
         1},
        // Answered while the popup still covers it.
        {"keys while a popup covers all of it",
         [&](Prompt& p) {
             covering = x.popup(p.geometry());
             EXPECT_TRUE(x.waitFor(x.now() + 2 * ConfirmDialog::settleMilliseconds));
             const quint32 now = x.now();
             p.toAllow(now);
             p.keyClick(Prompt::space, now + 2);
         },
         1},
        {"clicks a moment after a popup went",
         [&](Prompt& p) {
             popupGone(p.geometry());
             EXPECT_TRUE(p.allowedBy([&](quint32 now) { p.click(now); }));
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompt prompt(x, person());
        ASSERT_TRUE(prompt.inViewAMoment());
        c.act(prompt);
        EXPECT_EQ(prompt.escaped(), c.status);
        if (covering) x.remove(std::exchange(covering, 0));
    }
}

// Programs that make the display a desktop, for as long as it lives: a
// window manager (which puts each top-level window in a frame of its own)
// and a compositing manager (with which windows are told neither that they
// are covered nor that they are exposed again).
class Desktop {
public:
    Desktop(XServer& x, const QStringList& programs, const QString& home) : x_(x)
    {
        Environment environment = displayEnvironment();
        environment.insert("HOME", home);
        for (const QString& program : programs) {
            const QByteArray selection = program == "xcompmgr" ? "_NET_WM_CM_S0" : "WM_S0";
            const QStringList arguments = program == "openbox" ? QStringList {"--sm-disable"} : QStringList {};
            running_.push_back(std::make_unique<Started>("/usr/bin/" + program, arguments, environment));
            selections_.push_back(selection);
            if (!eventually([&] { return x_.selectionHeld(selection); }))
                throw std::runtime_error("no " + program.toStdString() + " on the display");
        }
    }
    ~Desktop()
    {
        running_.clear();
        for (const QByteArray& selection : selections_) eventually([&] { return !x_.selectionHeld(selection); });
    }

private:
    XServer& x_;
    std::vector<std::unique_ptr<Started>> running_;
    std::vector<QByteArray> selections_;
};

// The desktops the prompt is tried on, by the programs that make them:
// plain X, a compositing manager, a window manager that reparents, both.
class AskingOnEachDesktop : public AskingOnDisplay, public ::testing::WithParamInterface<QStringList> {};

QString desktopName(const QStringList& programs)
{
    return programs.isEmpty() ? QStringLiteral("plainX") : programs.join("And");
}

// Whatever the desktop, what another client does to a prompt that has been
// in view a moment stops Allow counting while any part of the prompt is out
// of sight: a window over part of it (over the reason alone, or over the
// buttons alone) on the root, in its frame or in its own window, one the
// prompt made and left unmapped included; a shape of it or of its frame that
// leaves part of it out; an opacity of it or of its frame below full, which a
// compositing manager draws it by; a size too small for all it shows; a
// window of the client's own that it is put in.
// Once that is undone (the window taken away, moved off, put below; the
// shape or the opacity taken off), and once the prompt is moved, it waits
// again from then:
// a click made as it is undone, or 120 ms after the move, does not allow;
// clicks once the wait is over do. What lies over it is read from the
// windows on the root, in its frame and in it, where a compositing manager
// hides nothing. Each act leaves a screenshot of what the other client did.
TEST_P(AskingOnEachDesktop, WhatHidesOrMovesThePromptMakesItWaitAgain)
{
    XServer x;
    const QString screenshots = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(screenshots);
    using Part = std::function<QRect(const Prompt&)>;
    // In the prompt (420 by 141): the lock and the title above, the reason's
    // line at 57 to 72, the buttons at the foot, right, from 97 to 125.
    const Part reason = [](const Prompt& p) { return QRect(60, 50, p.geometry().width() - 80, 26); };
    const Part buttons = [](const Prompt& p) {
        return QRect(p.geometry().width() / 2, p.geometry().height() - 48, p.geometry().width() / 2 - 8, 36);
    };
    // The windows an act made, taken away after it.
    std::vector<quint32> made;
    // A window of another client's over `part`: on the root, in the
    // prompt's frame (itself without a window manager), in the prompt.
    const auto onTheRoot = [&](const Part& part) {
        return [&, part](Prompt& p) { made.push_back(x.popup(part(p).translated(p.geometry().topLeft()))); };
    };
    const auto inItsFrame = [&](const Part& part) {
        return [&, part](Prompt& p) {
            const quint32 frame = x.frame(p.window());
            const QPoint at = p.geometry().topLeft() - x.geometry(frame).topLeft();
            made.push_back(x.popup(part(p).translated(at), frame));
        };
    };
    const auto inIt = [&](const Part& part) {
        return [&, part](Prompt& p) { made.push_back(x.popup(part(p), p.window())); };
    };
    // One of the prompt's own windows, which it keeps unmapped, shown over
    // `part` by another client; it goes with the prompt.
    const auto itsOwn = [&](const Part& part) {
        return [&, part](Prompt& p) { x.showTheirs(p.window(), part(p).translated(p.geometry().topLeft())); };
    };
    const auto away = [&](Prompt&) { x.move(made.back(), QPoint(1240, 0)); };
    const auto below = [&](Prompt&) { x.lower(made.back()); };
    const auto takenAway = [&](Prompt&) { x.remove(made.back()); };
    // A shape of the prompt, or of its frame, that leaves `part` out.
    const auto shapedWithout = [&](bool ofTheFrame, XServer::Shape kind, const Part& part) {
        return [&, ofTheFrame, kind, part](Prompt& p) {
            const quint32 shaped = ofTheFrame ? x.frame(p.window()) : p.window();
            const QRect whole = x.geometry(shaped);
            const QPoint at = p.geometry().topLeft() - whole.topLeft();
            x.shape(shaped, kind, QRegion(QRect(QPoint(), whole.size())).subtracted(part(p).translated(at)));
        };
    };
    const auto unshaped = [&](Prompt& p) { x.shape(p.window(), XServer::Shape::bounding, std::nullopt); };
    // An opacity of the prompt, or of its frame, of 0xffffffff.
    const auto clear = [&](bool ofTheFrame, quint32 opacity) {
        return [&, ofTheFrame, opacity](Prompt& p) {
            x.opacity(ofTheFrame ? x.frame(p.window()) : p.window(), opacity);
        };
    };
    const auto opaque = [&](Prompt& p) { x.opacity(p.window(), std::nullopt); };
    quint32 movedAt = 0;
    const auto moved = [&](Prompt& p) {
        movedAt = x.now();
        EXPECT_TRUE(p.movedBy(QPoint(-150, 150)));
    };
    // Too short for the reason; the buttons still show at its foot.
    const auto cutShort = [&](Prompt& p) { EXPECT_TRUE(p.shortenedBy(40)); };
    // Taken off the screen first, so that a window manager lets go of it
    // (puts it back on the root, its frame gone) and then leaves it be.
    const auto inAnother = [&](Prompt& p) {
        const quint32 frame = x.frame(p.window());
        x.hide(p.window());
        EXPECT_TRUE(eventually(
            [&] { return (frame == p.window() || !x.exists(frame)) && x.frame(p.window()) == p.window(); }));
        made.push_back(x.popup(p.geometry().adjusted(-12, -12, 12, 12)));
        x.reparent(p.window(), made.back(), QPoint(12, 12));
        x.show(p.window());
    };

    // Made as it is undone: stamped the moment before.
    quint32 undoneAt = 0;
    const auto click = [&](Prompt& p) { p.click(undoneAt); };
    const auto clickLongAfter = [&](Prompt& p) {
        EXPECT_TRUE(x.waitFor(x.now() + 2 * ConfirmDialog::settleMilliseconds));
        p.click(x.now());
    };
    const auto clicksUntilAllowed = [&](Prompt& p) { EXPECT_TRUE(p.allowedBy([&](quint32 now) { p.click(now); })); };
    const struct {
        const char* name;
        std::function<void(Prompt&)> does;
        std::function<void(Prompt&)> undoes;  // none: it stays
        std::function<void(Prompt&)> act;
        int status;
    } cases[] = {
        {"a click as a window over the reason is taken away", onTheRoot(reason), takenAway, click, 1},
        {"a click as a window over the buttons is taken away", onTheRoot(buttons), takenAway, click, 1},
        {"a click as a window over the reason moves off", onTheRoot(reason), away, click, 1},
        {"a click as a window over the buttons is put below", onTheRoot(buttons), below, click, 1},
        {"keys while a window covers the reason, the wait long over", onTheRoot(reason), {},
         [&](Prompt& p) {
             EXPECT_TRUE(x.waitFor(x.now() + 2 * ConfirmDialog::settleMilliseconds));
             const quint32 now = x.now();
             p.toAllow(now);
             p.keyClick(Prompt::space, now + 2);
         },
         1},
        {"clicks once the wait after a window over the buttons went is over", onTheRoot(buttons), takenAway,
         clicksUntilAllowed, 0},
        {"a click while a window in the prompt covers the reason, the wait long over", inIt(reason), {},
         clickLongAfter, 1},
        {"a click while a window in its frame covers the reason, the wait long over", inItsFrame(reason), {},
         clickLongAfter, 1},
        {"a click while a window of its own that another client showed covers the reason, the wait long over",
         itsOwn(reason), {}, clickLongAfter, 1},
        {"a click while its bounding shape leaves the reason out, the wait long over",
         shapedWithout(false, XServer::Shape::bounding, reason), {}, clickLongAfter, 1},
        {"a click while the clip shape of its frame leaves the buttons out, the wait long over",
         shapedWithout(true, XServer::Shape::clip, buttons), {}, clickLongAfter, 1},
        {"a click as a shape that left the reason out is taken off",
         shapedWithout(false, XServer::Shape::bounding, reason), unshaped, click, 1},
        {"clicks once the wait after a shape was taken off is over",
         shapedWithout(false, XServer::Shape::bounding, reason), unshaped, clicksUntilAllowed, 0},
        {"a click while its frame is the least bit clear, the wait long over", clear(true, 0xfffffffe), {},
         clickLongAfter, 1},
        {"a click as an opacity of none is taken off it", clear(false, 0), opaque, click, 1},
        {"clicks once the wait after its opacity was taken off is over", clear(false, 0), opaque, clicksUntilAllowed,
         0},
        {"a click 120 ms after another client moved it", moved, {},
         [&](Prompt& p) {
             EXPECT_TRUE(x.waitFor(movedAt + 120));
             p.click(movedAt + 120);
         },
         1},
        {"clicks once the wait after another client moved it is over", moved, {}, clicksUntilAllowed, 0},
        {"a click while it lies in another client's window, the wait long over", inAnother, {}, clickLongAfter, 1},
        {"a click while another client has cut it too short for its reason, the wait long over", cutShort, {},
         clickLongAfter, 1},
    };
    const QString desktop = desktopName(GetParam());
    const auto fileName = [](const char* words) {
        return QString::fromUtf8(words).replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
    };
    const Desktop on(x, GetParam(), dir.file("home"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompt prompt(x, person());
        ASSERT_TRUE(prompt.inViewAMoment());
        c.does(prompt);
        // What the other client did; where it stays, as the prompt is answered.
        const auto shoot = [&] {
            const QString name = QStringLiteral("confirm-%1-%2.png").arg(desktop, fileName(c.name));
            EXPECT_TRUE(x.screenshot(screenshots + u'/' + name));
        };
        const bool stays = !c.undoes && c.status != 0;
        if (!stays) shoot();
        if (c.undoes) {
            undoneAt = x.now();
            c.undoes(prompt);
        }
        c.act(prompt);
        if (stays) shoot();
        EXPECT_EQ(prompt.escaped(), c.status);
        // Harmless for those gone already.
        for (const quint32 window : std::exchange(made, {})) x.remove(window);
    }
}

INSTANTIATE_TEST_SUITE_P(OnAnyDesktop, AskingOnEachDesktop,
                         ::testing::Values(QStringList {}, QStringList {"xcompmgr"}, QStringList {"openbox"},
                                           QStringList {"openbox", "xcompmgr"}),
                         [](const auto& desktop) { return desktopName(desktop.param).toStdString(); });

TEST_F(AskingOnDisplay, AllowAnswersTheReadThatWaits)
{
    Started read(installed("vemra"), {"show", "web/login"}, person());
    const pid_t prompt = promptShownBelow(read.pid());
    ASSERT_GT(prompt, 0);
    // Cancel has the focus; Tab takes it to Allow, which counts once the
    // prompt has been in front a moment: pressed until it does.
    press(windowsOf(prompt).first(), {"Tab"});
    EXPECT_TRUE(eventually([&] {
        EXPECT_EQ(xdotool({"key", "--clearmodifiers", "space"}).status, 0);
        return windowsOf(prompt).isEmpty();
    }));
    EXPECT_EQ(read.wait(), 0);
    EXPECT_EQ(read.output(), "display secret");
}

// Counts the times a file is opened from now on.
class Opens {
public:
    explicit Opens(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~Opens() { ::close(fd_); }
    Opens(const Opens&) = delete;
    Opens& operator=(const Opens&) = delete;
    // Whether it is opened `times` more times within a minute.
    bool atLeast(int times)
    {
        return eventually([&] {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
                for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                    --times;
            return times <= 0;
        });
    }

private:
    int fd_;
};

// One prompt on screen at a time, whatever runtime folder the environment of
// each requester names: a later one waits, showing nothing, until the one in
// front is answered, and ends unseen when whoever asked leaves first.
TEST_F(AskingOnDisplay, ALaterPromptWaitsForTheOneOnScreen)
{
    const Subreaper subreaper;
    // The prompt's status is the shell's.
    const auto ask = [&](const QString& reason, const Environment& environment) {
        const QStringList script{"-c", "\"$0\" \"$1\" & wait $!", installed("vemra-confirm"), reason};
        return std::make_unique<Started>("/bin/sh", script, environment);
    };
    // The account's turn, in the /run/user this test run has to itself.
    const QString turn = QStringLiteral("/run/user/%1/vemra-confirm.lock").arg(::geteuid());
    Environment elsewhere = person();
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.file("elsewhere")).constData(), 0700), 0);
    elsewhere.insert("XDG_RUNTIME_DIR", dir.file("elsewhere"));
    Environment nowhere = person();
    nowhere.remove("XDG_RUNTIME_DIR");
    const struct {
        const char* name;
        Environment environment;
    } laterOnes[] = {{"the same runtime folder", person()}, {"another one", elsewhere}, {"none", nowhere}};

    for (const auto& laterOne : laterOnes) {
        SCOPED_TRACE(laterOne.name);
        const std::unique_ptr<Started> first = ask("unlock web/login for the terminal", person());
        const pid_t firstPrompt = promptShownBelow(first->pid());
        ASSERT_GT(firstPrompt, 0);
        for (const bool requesterLeaves : {true, false}) {
            SCOPED_TRACE(requesterLeaves ? "its requester leaves" : "the first is answered");
            Opens turns(turn);
            const std::unique_ptr<Started> later =
                ask("unlock web/login for agent builder: the terminal", laterOne.environment);
            const pid_t laterPrompt = descendantNamed(later->pid(), "vemra-confirm");
            ASSERT_GT(laterPrompt, 0);
            const Watched watched(laterPrompt);
            // It has asked for its turn, and asked again: it waits, and shows nothing.
            ASSERT_TRUE(turns.atLeast(2));
            EXPECT_TRUE(windowsOf(laterPrompt).isEmpty());
            EXPECT_FALSE(watched.endsWithin(std::chrono::milliseconds(0)));
            if (requesterLeaves) {
                later->signal(SIGKILL);
                EXPECT_TRUE(watched.endsWithin(std::chrono::minutes(1)));
                later->wait();
                EXPECT_TRUE(windowsOf(laterPrompt).isEmpty());
                ASSERT_TRUE(watched.status().has_value());
                EXPECT_FALSE(WIFEXITED(*watched.status()) && WEXITSTATUS(*watched.status()) == 0);
                continue;
            }
            press(windowsOf(firstPrompt).first(), {"Escape"});
            EXPECT_EQ(first->wait(), 1);
            EXPECT_TRUE(eventually([&] { return !windowsOf(laterPrompt).isEmpty(); }));
            press(windowsOf(laterPrompt).first(), {"Escape"});
            EXPECT_EQ(later->wait(), 1);
        }
    }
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

// Started where no session bus is named, as on a display without a desktop
// session, the prompt and the desktop program leave no bus running once they
// end: the toolkit would have one started for the display, to outlive them.
// Whatever they leave running becomes this process's own.
TEST_F(AskingOnDisplay, NoSessionBusOutlivesAProgram)
{
    const Subreaper subreaper;
    const struct {
        const char* program;
        QStringList arguments;
        std::function<void(Started&)> end;
    } cases[] = {
        {"vemra-confirm", {"unlock web/login for the terminal"},
         [](Started& prompt) { press(windowsOf(prompt.pid()).first(), {"Escape"}); }},
        {"vemra-app", {}, [](Started& app) { app.signal(SIGTERM); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Started started(installed(c.program), c.arguments, person());
        // Shown, it has set up what it talks to.
        ASSERT_TRUE(eventually([&] { return !windowsOf(started.pid()).isEmpty(); }));
        c.end(started);
        started.wait();
        for (pid_t left; (left = descendantNamed(::getpid(), "dbus-", std::chrono::milliseconds(0))) > 0;) {
            ADD_FAILURE() << commandOf(left).constData() << " still runs";
            Watched(left).kill();
        }
    }
}

}  // namespace
}  // namespace vemra::test
