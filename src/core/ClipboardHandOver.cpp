/*
 * Hands a copy to a detached clipboard helper: the text goes down one pipe, and the helper's
 * answer comes back up another. The shared change count is raised before the helper starts, so
 * that the helper is told its number. The call returns only after the helper has answered or
 * ended.
 */
#include "Clipboard.h"

#include "ClipboardPipe.h"
#include "Subprocess.h"
#include "VemraError.h"
#include "platform/Bundle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::Clipboard {

int scheduleClear(const QString& text, int seconds, const Environment& environment, const QString& executable)
{
    // Either variable is enough here; the helper picks its road from the environment it is given.
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() && environment.value(QStringLiteral("DISPLAY")).isEmpty())
        throw VemraError::io(QStringLiteral("no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)"));
    int textPipe[2], statusPipe[2];
    if (::pipe2(textPipe, O_CLOEXEC) != 0) throw VemraError::io(QStringLiteral("cannot create a pipe"));
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        ::close(textPipe[0]);
        ::close(textPipe[1]);
        throw VemraError::io(QStringLiteral("cannot create a pipe"));
    }
    // Raised before the start, so it stays raised even when the helper then fails.
    const int count = ++detail::copies;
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
    pipe::writeAll(textPipe[1], view(bytes));
    ::close(textPipe[1]);
    // Reads until every write end is closed. Ours was closed above, so the end comes when the
    // helper closes its copy after answering, or when it exits.
    const Bytes status = pipe::readAll(statusPipe[0]);
    ::close(statusPipe[0]);
    if (toByteArray(status) == "ok") return count;
    // The helper failed: collect it so no zombie stays behind.
    ::waitpid(pid, nullptr, 0);
    // An empty answer means the helper ended before it could say why.
    const QString reason = status.empty() ? QStringLiteral("the clipboard helper stopped") : QString::fromUtf8(view(status));
    throw VemraError::io(QStringLiteral("cannot copy to the clipboard: ") + reason);
}

QString helperProgram() { return Bundle::executableFolder() + QStringLiteral("/vemra-clipboard"); }

}  // namespace vemra::Clipboard
