#include "PrivateFolder.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "core/VemraError.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

QString base(const Environment& environment)
{
    const auto tmp = environment.find(QStringLiteral("TMPDIR"));
    if (tmp != environment.end() && !tmp->isEmpty()) return *tmp;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && FileTree::isFolder(runtime)) return runtime;
    return QStringLiteral("/tmp");
}

}  // namespace

PrivateFolder::PrivateFolder(const Environment& environment, const QString& prefix)
{
    QString folder = base(environment);
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    QByteArray pattern = (folder + u'/' + prefix + QStringLiteral(".XXXXXX")).toUtf8();
    if (!::mkdtemp(pattern.data())) throw VemraError::io(BackupStrings::noTemporaryDirectory);
    path_ = QString::fromUtf8(pattern);
}

PrivateFolder::~PrivateFolder() { FileTree::removeAllQuietly(path_); }

QString PrivateFolder::write(const QString& name, const Bytes& data) const
{
    const QString target = file(name);
    const int fd = ::open(target.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + target.toStdString());
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot write " + target.toStdString());
        }
        done += size_t(n);
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return target;
}

}  // namespace vemra
