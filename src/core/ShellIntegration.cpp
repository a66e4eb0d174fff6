/*
 * Installs, detects and removes a marked block in a shell start-up file, leaving other text in
 * place apart from known legacy lines. Reads go through readUtf8, which tells a missing file from
 * an unreadable or non-UTF-8 one. install and remove strip the old block with withoutBlock, tidy
 * line breaks at the ends and pass the new text to write, which replaces the file, or the file a
 * symbolic link names, keeping its permissions.
 */
#include "ShellIntegration.h"

#include "Environment.h"
#include "FileIO.h"
#include "VemraError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

const QString& ShellIntegration::begin()
{
    static const QString text = QStringLiteral("# >>> vemra >>>");
    return text;
}

const QString& ShellIntegration::end()
{
    static const QString text = QStringLiteral("# <<< vemra <<<");
    return text;
}

const QString& ShellIntegration::block()
{
    // Built once from begin and end, so the block starts and ends with exactly the markers
    // withoutBlock searches for. The wrapper hands "ssh <alias>" to vemra only with a single
    // non-option argument, a terminal on stdin and stdout and vemra on PATH; anything else goes to
    // the real ssh through command.
    static const QString text = begin() + QStringLiteral(
    "\n"
    "# Managed by Vemra: Settings, General, Terminal. Edits inside this block are overwritten.\n"
    "export SSH_ASKPASS=vemra-askpass\n"
    "export SSH_ASKPASS_REQUIRE=force\n"
    "ssh() {\n"
    "  if [ $# -eq 1 ] && [ -t 0 ] && [ -t 1 ] && command -v vemra >/dev/null 2>&1; then\n"
    "    case \"$1\" in\n"
    "      -*) command ssh \"$@\" ;;\n"
    "      *) vemra ssh \"$1\" ;;\n"
    "    esac\n"
    "  else\n"
    "    command ssh \"$@\"\n"
    "  fi\n"
    "}\n") + end();
    return text;
}

const QStringList& ShellIntegration::legacyLines()
{
    static const QStringList lines {
        QStringLiteral("# vemra: ssh, ssh-add and git ask the vault for passphrases and passwords"),
        QStringLiteral("export SSH_ASKPASS=vemra-askpass"),
        QStringLiteral("export SSH_ASKPASS_REQUIRE=force"),
    };
    return lines;
}

namespace {

QString defaultFile(const QString& loginShell)
{
    // Shells read their start-up file from $HOME.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = userHomeFolder();
    // startupFile begins with "~", which mid(1) drops: with HOME "/home/u" and login shell zsh
    // this gives "/home/u/.zshrc".
    return home + ShellIntegration::startupFile(loginShell).mid(1);
}

enum class ReadFailure { missing, unreadable, notUtf8 };

struct ReadResult {
    std::optional<QString> text;
    // Meaningful only when text is absent; a successful read leaves it at missing.
    ReadFailure failure = ReadFailure::missing;
    QString reason;
};

ReadResult readUtf8(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {std::nullopt, error == ENOENT ? ReadFailure::missing : ReadFailure::unreadable,
                QString::fromUtf8(std::strerror(error))};
    }
    QByteArray bytes;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {std::nullopt, ReadFailure::unreadable, QString::fromUtf8(std::strerror(error))};
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    // ConvertInitialBom keeps a leading byte-order mark in the text instead of dropping it, so a
    // rewrite writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {std::nullopt, ReadFailure::notUtf8, QStringLiteral("not valid UTF-8")};
    return {text, ReadFailure::missing, {}};
}

QString withoutBlock(const QString& text)
{
    const qsizetype b = text.indexOf(ShellIntegration::begin());
    if (b < 0) return text;
    // Without an end marker after the first begin the text is returned unchanged, so a half block
    // is not cut.
    const qsizetype e = text.indexOf(ShellIntegration::end(), b + ShellIntegration::begin().size());
    if (e < 0) return text;
    // A stray begin line of the user's above the block is text, not the
    // block's start: the block starts at the begin nearest its end.
    const qsizetype start = text.lastIndexOf(ShellIntegration::begin(), e - ShellIntegration::begin().size());
    // Everything from that begin through the end marker goes: "A\n<begin>\nX\n<end>\nB" becomes
    // "A\n\nB".
    return text.left(start) + text.mid(e + ShellIntegration::end().size());
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedLineBreaks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isLineBreak(s[b])) ++b;
    while (e > b && isLineBreak(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

// The permissions a new file gets from this process: 0666 less the umask,
// read without changing it.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // "Umask:\t0022" parses as octal 022, giving 0644; without the file or the line
                // the result is 0644 too.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(0666 & ~mask);
            }
        }
    }
    return 0644;
}

}  // namespace

QString ShellIntegration::startupFile(const QString& loginShell)
{
    // Only the last path component counts: "/usr/bin/bash" gives ~/.bashrc, while "/bin/zsh",
    // "/usr/bin/fish" or an empty shell give ~/.zshrc.
    return loginShell.section(u'/', -1) == QStringLiteral("bash") ? QStringLiteral("~/.bashrc")
                                                                   : QStringLiteral("~/.zshrc");
}

ShellIntegration::ShellIntegration(const std::optional<QString>& file, const QString& loginShell)
    : file_(file ? *file : defaultFile(loginShell))
{
}

bool ShellIntegration::isInstalled() const
{
    const ReadResult r = readUtf8(file_);
    // The markers need not be in order or form one block, and a file that cannot be read counts as
    // not installed.
    return r.text && r.text->contains(begin()) && r.text->contains(end());
}

void ShellIntegration::install() const
{
    ReadResult r = readUtf8(file_);
    if (!r.text) {
        // Treating an unreadable file as empty would throw the user's text away.
        if (r.failure != ReadFailure::missing) {
            throw VemraError::io(QStringLiteral("cannot read ") + file_ + QStringLiteral(": ") + r.reason);
        }
        r.text = QString();
    }
    QStringList kept;
    for (const QString& line : withoutBlock(*r.text).split(u'\n')) {
        // Lines are compared after trimming spaces and tabs, so an indented legacy export is
        // dropped too.
        if (!legacyLines().contains(trimmedSpacesAndTabs(line))) kept << line;
    }
    QString text = trimmedLineBreaks(kept.join(u'\n'));
    // A blank line separates the user's text from the block: "export A=1\n\n\n" becomes "export
    // A=1\n\n<block>\n".
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += block() + u'\n';
    write(text);
}

void ShellIntegration::remove() const
{
    const ReadResult r = readUtf8(file_);
    if (!r.text) return;
    QString text = trimmedLineBreaks(withoutBlock(*r.text));
    // A file left with nothing is written empty, not deleted.
    if (!text.isEmpty()) text += u'\n';
    write(text);
}

void ShellIntegration::write(const QString& text) const
{
    // Through a symbolic link to the file it names, so a managed dotfile stays
    // a link; and with the file's own permissions, since rc files may hold
    // tokens the user keeps private.
    QString target = file_;
    const QFileInfo info(file_);
    // canonicalFilePath is empty for a link whose target does not exist, so the link's own target
    // text is used and the file is created there.
    if (info.isSymLink()) target = info.canonicalFilePath().isEmpty() ? info.symLinkTarget() : info.canonicalFilePath();
    struct stat st {};
    // Masking with 07777 keeps the permission and special bits; a file not there yet gets
    // newFileMode.
    const mode_t mode = ::stat(target.toUtf8().constData(), &st) == 0 ? mode_t(st.st_mode & 07777) : newFileMode();
    // For target "/home/u/.zshrc" this is ".zshrc.vemra.tmp", in the same folder.
    const QString tempName = u'.' + target.section(u'/', -1) + QStringLiteral(".vemra.tmp");
    // A temporary file left by an interrupted run would block every later one.
    ::unlink((FileIO::parentFolder(target) + u'/' + tempName).toUtf8().constData());
    try {
        FileIO::replaceFile(target, text.toUtf8(), mode, tempName);
    } catch (const std::system_error& error) {
        throw VemraError::io(QStringLiteral("cannot write ") + file_ + QStringLiteral(": ") +
                             QString::fromStdString(error.code().message()));
    }
}

}  // namespace vemra
