/*
 * Puts links named after names() to the bundled tool into a folder, reports what that folder
 * holds, and takes the links away again. Where the folder is not writable, the same work goes
 * through pkexec, running fixed shell scripts. The lookup on the login shell's PATH is separate:
 * it reports which vemra a terminal would run.
 */
#include "CommandLineTool.h"

#include "Subprocess.h"
#include "Text.h"
#include "Tool.h"
#include "VemraError.h"
#include "platform/Bundle.h"

#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::CommandLineTool {

namespace {

// The administrator side runs these fixed scripts with the paths as
// arguments, so no path is ever read as shell text.
const char* const linkScript =
    "dir=$1; tool=$2; shift 2; mkdir -p -- \"$dir\" || exit 1; "
    "for name; do "
    "if [ -d \"$dir/$name\" ] && [ ! -L \"$dir/$name\" ]; then echo \"$dir/$name is a folder\" >&2; exit 1; fi; "
    "ln -sfn -- \"$tool\" \"$dir/$name\" || exit 1; "
    "done";
// A for loop with no list walks the positional arguments, so each argument is one link to remove.
const char* const unlinkScript = "for link; do rm -f -- \"$link\" || exit 1; done";

// The message reads as the operation followed by the path, for example "cannot remove
// /usr/local/bin/vemra".
[[noreturn]] void fail(int error, const char* operation, const QString& path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + ' ' + path.toStdString());
}

// Returns a target only for a symbolic link. The buffer has one byte more than lstat's size, or
// 4097 when the size reads 0: a link to "/opt/v" gives size 6, a buffer of 7 and a read of 6. A
// read that fills the buffer means the target may be cut short, so it gives none.
std::optional<QString> linkTarget(const QString& path)
{
    const QByteArray native = path.toUtf8();
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) return std::nullopt;
    target.truncate(n);
    return QString::fromUtf8(target);
}

// lstat, so a dangling link still counts as present.
bool existsNoFollow(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

// stat follows a link to a folder, and access checks the real user's write permission.
bool isWritableFolder(const QString& directory)
{
    struct stat st {};
    const QByteArray native = directory.toUtf8();
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), W_OK) == 0;
}

void asAdministrator(const char* script, const QStringList& arguments, const Environment& environment)
{
    const std::optional<QString> pkexec = Tool::find(QStringLiteral("pkexec"), environment);
    if (!pkexec) throw VemraError::missingTool(QStringLiteral("pkexec"));
    // "sh" becomes $0, so the paths arrive as $1 onward and are never parsed as shell text.
    QStringList args {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(script), QStringLiteral("sh")};
    args << arguments;
    const SubprocessResult r = Subprocess::run(*pkexec, args, environment);
    if (r.status == 0) return;
    // pkexec: 126 = the dialog was dismissed, 127 = not authorised.
    if (r.status == 126) throw VemraError::refused(QStringLiteral("cancelled"));
    // Every other failure, 127 included, reports pkexec's error output.
    throw VemraError::refused(QStringLiteral("the system refused: ") + r.stderrText());
}

}  // namespace

QString defaultDirectory() { return QStringLiteral("/usr/local/bin"); }

const QStringList& names()
{
    // The first name is the one status() checks.
    static const QStringList list {QStringLiteral("vemra"), QStringLiteral("vemra-askpass")};
    return list;
}

std::optional<QString> bundledTool()
{
    const QString folder = Bundle::executableFolder();
    if (folder.isEmpty()) return std::nullopt;
    const QString tool = folder + QStringLiteral("/vemra");
    const QFileInfo info(tool);
    if (!info.isFile() || !info.isExecutable()) return std::nullopt;
    return tool;
}

// Only the first name decides. A link to `tool` means installed, a link elsewhere gives other with
// its target, a file or folder there gives other with the path, and nothing there means not
// installed.
Status status(const QString& directory, const std::optional<QString>& tool)
{
    const QString path = directory + u'/' + names().first();
    if (const std::optional<QString> target = linkTarget(path)) {
        if (tool && *target == *tool) return Status::installed();
        return Status::other(*target);
    }
    if (existsNoFollow(path)) return Status::other(path);
    return Status::notInstalled();
}

std::optional<QString> firstOnPath(const Environment& environment, const QString& loginShell)
{
    try {
        // -l makes the shell read the login profile, so its PATH is the one a new terminal sees.
        const SubprocessResult r =
            Subprocess::run(loginShell, {QStringLiteral("-lc"), QStringLiteral("command -v vemra")}, environment);
        if (r.status != 0) return std::nullopt;
        const QString path = text::trimmedWhitespaceAndNewlines(r.stdoutText());
        if (path.isEmpty()) return std::nullopt;
        return path;
    } catch (const VemraError&) {
        // A shell that cannot be run counts as no answer.
        return std::nullopt;
    }
}

void install(const Environment& environment, const QString& directory, const std::optional<QString>& tool)
{
    if (!tool) throw VemraError::io(QStringLiteral("this build carries no command line tool"));
    if (!isWritableFolder(directory)) {
        // The script makes the folder if needed and does its own check for folders.
        asAdministrator(linkScript, QStringList {directory, *tool} + names(), environment);
        return;
    }
    // A folder where a link goes is the user's, not ours to delete.
    for (const QString& name : names()) {
        // Every name is checked before any link is made, so a folder under the second name stops
        // the install before the first link is touched.
        const QString path = directory + u'/' + name;
        struct stat st {};
        if (::lstat(path.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            throw VemraError::io(QStringLiteral("cannot replace ") + path + QStringLiteral(": it is a folder"));
        }
    }
    const QByteArray target = tool->toUtf8();
    for (const QString& name : names()) {
        const QString path = directory + u'/' + name;
        const QByteArray native = path.toUtf8();
        ::unlink(native.constData());
        // The unlink result is not checked; anything it left in place makes symlink fail with
        // EEXIST.
        if (::symlink(target.constData(), native.constData()) != 0) fail(errno, "cannot create link", path);
    }
}

void remove(const Environment& environment, const QString& directory)
{
    QStringList links;
    for (const QString& name : names()) {
        const QString path = directory + u'/' + name;
        // Only symbolic links are taken, whatever they point to; files and folders of the same
        // name stay.
        if (linkTarget(path)) links << path;
    }
    // Nothing to remove means no administrator prompt.
    if (links.isEmpty()) return;
    if (::access(directory.toUtf8().constData(), W_OK) == 0) {
        for (const QString& path : links) {
            if (::unlink(path.toUtf8().constData()) != 0) fail(errno, "cannot remove", path);
        }
        return;
    }
    // pkexec receives just the links found, as full paths.
    asAdministrator(unlinkScript, links, environment);
}

}  // namespace vemra::CommandLineTool
