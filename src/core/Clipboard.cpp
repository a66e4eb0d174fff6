#include "Clipboard.h"

#include "Bytes.h"
#include "Subprocess.h"
#include "Tool.h"
#include "VemraError.h"
#include "platform/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::Clipboard {

namespace {

std::atomic<int> copies {0};

const QString noDisplay = QStringLiteral("no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)");

bool isWayland(const Environment& environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

QMimeData* concealed(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(concealedType, QByteArrayLiteral("secret"));
    return data;
}

Bytes readAll(int fd)
{
    Bytes out;
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return out;
}

void writeAll(int fd, QByteArrayView data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

// wl-copy serves the selection from a background process of its own; its
// output goes to the null device so our pipes close when it detaches.
bool waylandCopy(const Bytes& text, const Environment& env)
{
    const Environment augmented = Tool::augmentedEnvironment(env);
    if (!Tool::find(QStringLiteral("wl-copy"), augmented)) return false;
    return Subprocess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec wl-copy >/dev/null 2>&1")},
                           augmented, &text)
               .status == 0;
}

// Clears only while the selection still holds `text`.
void waylandClearIfUnchanged(const Bytes& text, const Environment& env)
{
    const Environment augmented = Tool::augmentedEnvironment(env);
    const auto paste = Tool::find(QStringLiteral("wl-paste"), augmented);
    const auto copy = Tool::find(QStringLiteral("wl-copy"), augmented);
    if (!paste || !copy) return;
    const SubprocessResult now = Subprocess::run(*paste, {QStringLiteral("--no-newline")}, augmented);
    if (now.status == 0 && now.stdout == text) Subprocess::run(*copy, {QStringLiteral("--clear")}, augmented);
}

int serveWayland(const Bytes& text, int seconds, int statusFd)
{
    const Environment env = processEnvironment();
    if (!waylandCopy(text, env)) {
        writeAll(statusFd, "wl-copy could not take the clipboard");
        return 1;
    }
    writeAll(statusFd, "ok");
    ::close(statusFd);
    ::sleep(unsigned(std::max(seconds, 0)));
    waylandClearIfUnchanged(text, env);
    return 0;
}

int serveX11(const Bytes& text, int seconds, int statusFd)
{
    return X11Selection::serve(text, seconds, [&](const QString& failure) {
        writeAll(statusFd, failure.isEmpty() ? QByteArray("ok") : failure.toUtf8());
        ::close(statusFd);
    });
}

}  // namespace

int copy(const QString& text)
{
    QGuiApplication::clipboard()->setMimeData(concealed(text));
    return ++copies;
}

bool clear(int changeCount)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (changeCount != copies.load() || !clipboard->ownsClipboard()) return false;
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        // An unfocused Wayland client's own clear is dropped by the compositor.
        const Environment env = processEnvironment();
        const auto wlCopy = Tool::find(QStringLiteral("wl-copy"), Tool::augmentedEnvironment(env));
        return wlCopy && Subprocess::run(*wlCopy, {QStringLiteral("--clear")}, Tool::augmentedEnvironment(env)).status == 0;
    }
    clipboard->clear();
    return true;
}

int scheduleClear(const QString& text, int seconds, const Environment& environment, const QString& executable)
{
    if (!isWayland(environment) && environment.value(QStringLiteral("DISPLAY")).isEmpty()) throw VemraError::io(noDisplay);
    int textPipe[2], statusPipe[2];
    if (::pipe2(textPipe, O_CLOEXEC) != 0) throw VemraError::io(QStringLiteral("cannot create a pipe"));
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        ::close(textPipe[0]);
        ::close(textPipe[1]);
        throw VemraError::io(QStringLiteral("cannot create a pipe"));
    }
    const int count = ++copies;
    pid_t pid = -1;
    try {
        pid = Subprocess::startDetached(executable,
                                        {QStringLiteral("_clear-clipboard"), QString::number(count), QString::number(seconds)},
                                        environment, {textPipe[0], statusPipe[1]});
    } catch (...) {
        for (int fd : {textPipe[0], textPipe[1], statusPipe[0], statusPipe[1]}) ::close(fd);
        throw;
    }
    ::close(textPipe[0]);
    ::close(statusPipe[1]);
    const Bytes bytes = toBytes(text);
    writeAll(textPipe[1], view(bytes));
    ::close(textPipe[1]);
    const Bytes status = readAll(statusPipe[0]);
    ::close(statusPipe[0]);
    if (toByteArray(status) == "ok") return count;
    // The helper failed: collect it so no zombie stays behind.
    ::waitpid(pid, nullptr, 0);
    const QString reason = status.empty() ? QStringLiteral("the clipboard helper stopped") : QString::fromUtf8(view(status));
    throw VemraError::io(QStringLiteral("cannot copy to the clipboard: ") + reason);
}

int runClearHelper(const QStringList& arguments)
{
    bool countOk = false, secondsOk = false;
    if (arguments.size() != 2) return 2;
    arguments[0].toInt(&countOk);
    const int seconds = arguments[1].toInt(&secondsOk);
    if (!countOk || !secondsOk) return 2;
    const int textFd = 3, statusFd = 4;
    if (::fcntl(textFd, F_GETFD) < 0 || ::fcntl(statusFd, F_GETFD) < 0) return 2;
    ::fcntl(statusFd, F_SETFD, FD_CLOEXEC);
    const Bytes text = readAll(textFd);
    ::close(textFd);
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return serveWayland(text, seconds, statusFd);
    return serveX11(text, seconds, statusFd);
}

}  // namespace vemra::Clipboard
