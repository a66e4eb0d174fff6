// The application on a real X server with a system tray, as a desktop gives
// it: the test owns the tray selection and docks the app's icon, closes
// windows as a window manager would, and clicks the icon's menu. Run under
// tests/support/with-xvfb.
#include "support/Eventually.h"
#include "support/QtPrint.h"

#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>

namespace vemra::test {
namespace {

class X {
public:
    X() : display_(XOpenDisplay(nullptr))
    {
        // Windows of other processes come and go while they are looked at.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~X()
    {
        if (display_) XCloseDisplay(display_);
    }
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    ::Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    std::optional<unsigned long> cardinal(Window w, const char* property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display_, w, atom(property), 0, 1, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }

    QString name(Window w) const
    {
        char* text = nullptr;
        QString result;
        if (XFetchName(display_, w, &text) && text) result = QString::fromLocal8Bit(text);
        if (text) XFree(text);
        return result;
    }

    bool viewable(Window w) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
    }

    // Top-level windows of `pid` that pass `wanted`.
    std::vector<Window> windowsOf(qint64 pid, const std::function<bool(Window, const XWindowAttributes&)>& wanted) const
    {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        XSync(display_, False);
        if (!XQueryTree(display_, root(), &rootReturn, &parent, &children, &count)) return found;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
            if (cardinal(children[i], "_NET_WM_PID") != static_cast<unsigned long>(pid)) continue;
            if (wanted(children[i], attributes)) found.push_back(children[i]);
        }
        if (children) XFree(children);
        return found;
    }

    // What a window manager sends when the user closes a window.
    void close(Window w) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

    // A press and release of `button` at (x, y) inside `w`.
    void click(Window w, int x, int y, unsigned int button) const
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, w, root(), x, y, &rootX, &rootY, &child);
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.window = w;
            event.xbutton.root = root();
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.x_root = rootX;
            event.xbutton.y_root = rootY;
            event.xbutton.button = button;
            event.xbutton.same_screen = True;
            event.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
            XSendEvent(display_, w, False, NoEventMask, &event);
            XFlush(display_);
            QThread::msleep(50);
        }
    }

private:
    ::Display* display_;
};

// The system tray of a desktop: owns the tray selection and takes the icons
// that ask to dock into a window of its own.
class Tray {
public:
    explicit Tray(const X& x) : x_(x)
    {
        window_ = XCreateSimpleWindow(x.display(), x.root(), 1200, 0, 64, 24, 0, 0, 0);
        XMapWindow(x.display(), window_);
        const Atom selection = x.atom("_NET_SYSTEM_TRAY_S0");
        XSetSelectionOwner(x.display(), selection, window_, CurrentTime);
        XEvent manager {};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = x.root();
        manager.xclient.message_type = x.atom("MANAGER");
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = long(selection);
        manager.xclient.data.l[2] = long(window_);
        XSendEvent(x.display(), x.root(), False, StructureNotifyMask, &manager);
        XSync(x.display(), False);
    }
    bool owned() const { return XGetSelectionOwner(x_.display(), x_.atom("_NET_SYSTEM_TRAY_S0")) == window_; }

    // The next icon that asks to dock, placed into the tray and shown.
    std::optional<Window> dockedIcon()
    {
        const Atom opcode = x_.atom("_NET_SYSTEM_TRAY_OPCODE");
        std::optional<Window> icon;
        eventually([&] {
            while (XPending(x_.display())) {
                XEvent event;
                XNextEvent(x_.display(), &event);
                if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0)
                    icon = Window(event.xclient.data.l[2]);
            }
            return icon.has_value();
        });
        if (icon) {
            XReparentWindow(x_.display(), *icon, window_, 0, 0);
            XMapWindow(x_.display(), *icon);
            XSync(x_.display(), False);
        }
        return icon;
    }

private:
    const X& x_;
    Window window_ = 0;
};

QProcessEnvironment session(const TempDir& home)
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home.path());
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("TMPDIR", home.path());
    environment.insert("XDG_CONFIG_HOME", home.file("config"));
    environment.insert("XDG_RUNTIME_DIR", home.file("runtime"));
    environment.insert("PASSAGE_DIR", home.file("vault"));
    environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    if (qEnvironmentVariableIsSet("XAUTHORITY")) environment.insert("XAUTHORITY", qEnvironmentVariable("XAUTHORITY"));
    // No session bus: the icon docks into the X tray rather than going over D-Bus.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QDir().mkpath(home.file("runtime"));
    QFile::setPermissions(home.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return environment;
}

void start(QProcess& process, const QProcessEnvironment& environment, const QStringList& arguments = {})
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VEMRA_APP), arguments);
    ASSERT_TRUE(process.waitForStarted());
}

// The main window of `pid`, once it is on screen.
std::optional<Window> shownMainWindow(const X& x, qint64 pid, const QString& title = QStringLiteral("Vemra"))
{
    std::vector<Window> found;
    eventually([&] {
        found = x.windowsOf(pid, [&](Window w, const XWindowAttributes& a) {
            return !a.override_redirect && a.map_state == IsViewable && x.name(w) == title;
        });
        return !found.empty();
    });
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

// The processes of this program started with `home` as their home.
int running(const QString& home)
{
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (!pid.toInt()) continue;
        QFile exe("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (!exe.open(QIODevice::ReadOnly) || exe.readAll().trimmed() != "vemra-app") continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("HOME=" + home.toUtf8())) ++count;
    }
    return count;
}

void finish(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished();
}

TEST(TrayInstance, SecondStartShowsTheClosedWindowAndQuitEnds)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under tests/support/with-xvfb";
    X x;
    ASSERT_TRUE(x.display());
    Tray tray(x);
    ASSERT_TRUE(tray.owned());
    TempDir home;
    const QProcessEnvironment environment = session(home);

    QProcess first;
    start(first, environment);
    const std::optional<Window> icon = tray.dockedIcon();
    ASSERT_TRUE(icon) << first.readAllStandardError().toStdString();
    const std::optional<Window> window = shownMainWindow(x, first.processId());
    ASSERT_TRUE(window) << first.readAllStandardError().toStdString();

    // Closed, the window goes; the tray keeps the app.
    x.close(*window);
    EXPECT_TRUE(eventually([&] { return !x.viewable(*window); }));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A second start hands over: the first shows its window again.
    QProcess second;
    start(second, environment, {"--ignored-argument"});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), "");
    // (Qt may give the window a new X window when it shows it again.)
    EXPECT_TRUE(shownMainWindow(x, first.processId()));
    EXPECT_EQ(running(home.path()), 1);

    // A dry run stands beside it and ends with its window.
    QProcess dryRun;
    start(dryRun, environment, {"--dry-run"});
    const std::optional<Window> rehearsal = shownMainWindow(x, dryRun.processId(), "Vemra (Dry Run)");
    ASSERT_TRUE(rehearsal) << dryRun.readAllStandardError().toStdString();
    EXPECT_EQ(running(home.path()), 2);
    x.close(*rehearsal);
    EXPECT_TRUE(dryRun.waitForFinished(60000));
    EXPECT_EQ(dryRun.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dryRun.exitCode(), 0);
    finish(dryRun);

    // The icon's menu: "Quit Vemra", its second item, ends the app.
    x.click(*icon, 5, 5, Button3);
    std::vector<Window> menus;
    ASSERT_TRUE(eventually([&] {
        menus = x.windowsOf(first.processId(),
                            [](Window, const XWindowAttributes& a) { return a.override_redirect && a.map_state == IsViewable; });
        return !menus.empty();
    }));
    XWindowAttributes menu {};
    XGetWindowAttributes(x.display(), menus.front(), &menu);
    x.click(menus.front(), menu.width / 2, menu.height * 3 / 4, Button1);
    EXPECT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    finish(first);
    EXPECT_EQ(running(home.path()), 0);
}

}  // namespace
}  // namespace vemra::test
