#include "Audit.h"

#include "Text.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vemra {

namespace {

// A TAB or line feed in any field would forge or break a record.
QString cleaned(QString field)
{
    field.replace(u'\t', u' ');
    field.replace(u'\n', u' ');
    return field;
}

}  // namespace

Audit::Audit(const Paths& paths, Clock clock) : url_(paths.auditLog()), clock_(std::move(clock)) {}

void Audit::record(const Caller& caller, const QString& verb, const QString& entry, const QString& command,
                   const QString& result) const noexcept
{
    try {
        QDateTime now = clock_.now();
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        const QString line = QStringList{now.toString(Qt::ISODate), cleaned(caller.name()), cleaned(verb),
                                         cleaned(entry), cleaned(command), cleaned(result)}
                                 .join(u'\t') +
                             u'\n';
        const QByteArray bytes = line.toUtf8();
        const int fd = ::open(url_.toUtf8().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        qsizetype done = 0;
        // One write normally takes the whole line; a short one is finished so
        // the line is never left without its end.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    } catch (...) {
    }
}

std::vector<AuditRecord> Audit::records(qsizetype last) const
{
    std::vector<AuditRecord> result;
    if (last <= 0) return result;
    QFile file(url_);
    if (!file.open(QIODevice::ReadOnly)) return result;
    const QString text = text::decodeLossy(file.readAll());
    const QList<QStringView> lines = QStringView(text).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - last); i < lines.size(); ++i) {
        const QList<QStringView> f = lines[i].split(u'\t');
        if (f.size() != 6) continue;
        result.push_back({f[0].toString(), f[1].toString(), f[2].toString(), f[3].toString(), f[4].toString(),
                          f[5].toString()});
    }
    return result;
}

}  // namespace vemra
