#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {

TempDir::TempDir()
{
    QByteArray tmpl = (QDir::tempPath() + QStringLiteral("/vemra-test.XXXXXX")).toUtf8();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = QString::fromUtf8(tmpl);
}

TempDir::~TempDir() { QDir(path_).removeRecursively(); }

void writeFile(const QString& path, const QByteArray& contents, int mode)
{
    const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path.toStdString());
    qsizetype done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (n <= 0) break;
        done += n;
    }
    ::fchmod(fd, mode_t(mode));
    ::close(fd);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

LiveWriter::LiveWriter(const QString& path)
    : fd_(::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
{
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0 || ::write(fd_, "part", 4) != 4)
        throw std::runtime_error("cannot write " + path.toStdString());
}

LiveWriter::~LiveWriter() { ::close(fd_); }

}  // namespace vemra::test
