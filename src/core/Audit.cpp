#include "Audit.h"

#include "Text.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Whether the last byte of a non-empty file is something other than a line feed.
bool endsUnfinished(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// Full lines of `text` that hold something, in order.
QList<QByteArrayView> nonEmptyLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        if (end > start) lines << text.sliced(start, end - start);
        start = end + 1;
    }
    return lines;
}

// ISO 8601 in UTC to the second, "2024-05-01T09:30:00Z". Formatted by hand:
// Qt's date formatting sets up its calendars first, a cost every command
// that reads a secret would pay.
QString stamp(const QDateTime& moment)
{
    const time_t seconds = time_t(moment.toSecsSinceEpoch());
    struct tm utc {};
    char text[32] = {};
    if (!::gmtime_r(&seconds, &utc) || ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return moment.toUTC().toString(Qt::ISODate);
    return QString::fromLatin1(text);
}

}  // namespace

Audit::Audit(const Paths& paths, Clock clock) : url_(paths.auditLog()), clock_(std::move(clock)) {}

QString Audit::cleaned(const QString& field)
{
    QString text = text::withoutControls(field);
    // Count characters, not UTF-16 units, and never split a surrogate pair.
    qsizetype characters = 0, cut = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++characters;
        if (characters == fieldLimit - 1) cut = i + 1;
        if (characters > fieldLimit) return text.left(cut) + QChar(0x2026);
    }
    return text;
}

std::optional<QString> Audit::record(const Caller& caller, const QString& verb, const QString& entry,
                                     const QString& command, const QString& result) const noexcept
{
    try {
        const QByteArray line = (QStringList{stamp(clock_.now()), cleaned(caller.name()), cleaned(verb),
                                             cleaned(entry), cleaned(command), cleaned(result)}
                                     .join(u'\t') +
                                 u'\n')
                                    .toUtf8();
        const QByteArray path = url_.toUtf8();
        // Read access only to look at the last byte; a log one may append to
        // but not read is still written.
        int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return errorText(errno);
        // The app and the command-line tool append to one file: the lock keeps
        // the check of the last byte and the line together.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A line left without its end by a crash or a hand edit must not
        // swallow this record's first field.
        const bool written = writeAll(fd, endsUnfinished(fd) ? '\n' + line : line);
        const int error = errno;
        if (::close(fd) != 0 && written) return errorText(errno);
        if (!written) return errorText(error);
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::vector<AuditRecord> Audit::records(qsizetype last) const
{
    std::vector<AuditRecord> result;
    if (last <= 0) return result;
    const int fd = ::open(url_.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return result;
    }
    const qint64 size = st.st_size;
    // Read a growing window off the end until it holds `last` whole lines,
    // reaches the start of the file or the limit.
    QByteArray window;
    QList<QByteArrayView> lines;
    for (qint64 want = 64 * 1024;; want *= 4) {
        const qint64 take = std::min({want, size, readLimit});
        window.resize(take);
        qint64 got = 0;
        while (got < take) {
            const ssize_t n = ::pread(fd, window.data() + got, size_t(take - got), size - take + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        window.truncate(got);
        const bool whole = got == size;
        QByteArrayView text(window);
        // The first line of a window that starts inside the file may be cut.
        if (!whole) {
            const qsizetype firstEnd = text.indexOf('\n');
            text = firstEnd < 0 ? QByteArrayView() : text.sliced(firstEnd + 1);
        }
        lines = nonEmptyLines(text);
        if (whole || got < take || lines.size() >= last || take >= readLimit) break;
    }
    ::close(fd);

    for (qsizetype i = std::max<qsizetype>(0, lines.size() - last); i < lines.size(); ++i) {
        const QString line = text::decodeLossy(lines[i]);
        const QList<QStringView> f = QStringView(line).split(u'\t');
        if (f.size() != 6) continue;
        result.push_back({f[0].toString(), f[1].toString(), f[2].toString(), f[3].toString(), f[4].toString(),
                          f[5].toString()});
    }
    return result;
}

}  // namespace vemra
