// The program archive beside the copy, so a computer without Vemra can restore.
#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"
#include "core/FileIO.h"
#include "core/VemraError.h"

#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;

namespace {

struct Program {
    QString name;
    QString path;
    struct stat st;
};

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

// Writes the zip to `fd`; returns libarchive's message on failure, empty on success.
QString writeZip(int fd, const std::vector<Program>& programs)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
    auto failure = [&] { return QString::fromUtf8(archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "unknown error"); };
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK || archive_write_open_fd(zip.get(), fd) != ARCHIVE_OK)
        return failure();

    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    auto header = [&](const QString& name, mode_t type, mode_t mode, const timespec& modified, la_int64_t size) {
        archive_entry_clear(entry.get());
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), mode & 07777);
        archive_entry_set_mtime(entry.get(), modified.tv_sec, modified.tv_nsec);
        archive_entry_set_size(entry.get(), size);
    };

    timespec newest{};
    for (const Program& p : programs)
        if (later(p.st.st_mtim, newest)) newest = p.st.st_mtim;
    header(Mirror::archiveTopFolder + u'/', AE_IFDIR, 0755, newest, 0);
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) return failure();

    for (const Program& p : programs) {
        const QString name = Mirror::archiveTopFolder + u'/' + p.name;
        if (S_ISLNK(p.st.st_mode)) {
            char link[4096];
            const ssize_t n = ::readlink(p.path.toUtf8().constData(), link, sizeof link - 1);
            if (n < 0) return QString::fromStdString(std::strerror(errno));
            link[n] = 0;
            header(name, AE_IFLNK, p.st.st_mode, p.st.st_mtim, 0);
            archive_entry_set_symlink_utf8(entry.get(), link);
            if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) return failure();
            continue;
        }
        header(name, AE_IFREG, p.st.st_mode, p.st.st_mtim, la_int64_t(p.st.st_size));
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) return failure();
        const int in = ::open(p.path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return p.path + QStringLiteral(": ") + QString::fromStdString(std::strerror(errno));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const QString text = p.path + QStringLiteral(": ") + QString::fromStdString(std::strerror(errno));
                ::close(in);
                return text;
            }
            if (n == 0) break;
            if (archive_write_data(zip.get(), buffer, size_t(n)) < 0) {
                ::close(in);
                return failure();
            }
        }
        ::close(in);
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK) return failure();
    return {};
}

}  // namespace

const QStringList& Mirror::applicationFiles()
{
    static const QStringList names{QStringLiteral("vemra-app"),     QStringLiteral("vemra"),
                                   QStringLiteral("vemra-askpass"), QStringLiteral("vemra-confirm"),
                                   QStringLiteral("age-plugin-se"), QStringLiteral("age-plugin-tag")};
    return names;
}

bool Mirror::copyApplication(const QString& programFolder, const QString& destination, const Environment&)
{
    std::vector<Program> programs;
    for (const QString& name : applicationFiles()) {
        Program p{name, programFolder + u'/' + name, {}};
        if (::lstat(p.path.toUtf8().constData(), &p.st) != 0) continue;
        if (!S_ISREG(p.st.st_mode) && !S_ISLNK(p.st.st_mode)) continue;
        programs.push_back(std::move(p));
    }
    // A build tree keeps the programs in separate folders; an installation puts
    // them side by side.
    auto has = [&](const char* name) {
        for (const Program& p : programs)
            if (p.name == QLatin1String(name) && S_ISREG(p.st.st_mode)) return true;
        return false;
    };
    if (!has("vemra-app") || !has("vemra")) return false;

    const QString archivePath = destination + u'/' + archiveFile;
    timespec newest{};
    for (const Program& p : programs)
        if (later(p.st.st_mtim, newest)) newest = p.st.st_mtim;
    struct stat existing {};
    if (::stat(archivePath.toUtf8().constData(), &existing) == 0 && !later(newest, existing.st_mtim)) return false;

    FileIO::makeFolders(destination);
    const QString temp = destination + QStringLiteral("/.") + archiveFile + u'.' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    const QByteArray tempPath = temp.toUtf8();
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp.toStdString());
    QString failure = writeZip(fd, programs);
    if (failure.isEmpty() && ::fsync(fd) != 0) failure = QString::fromStdString(std::strerror(errno));
    ::close(fd);
    if (!failure.isEmpty()) {
        ::unlink(tempPath.constData());
        throw VemraError::io(S::cannotCopyApp + failure);
    }
    if (::rename(tempPath.constData(), archivePath.toUtf8().constData()) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        throw VemraError::io(S::cannotWrite.arg(archivePath, QString::fromStdString(std::strerror(error))));
    }
    FileIO::syncFolder(destination);
    return true;
}

}  // namespace vemra
