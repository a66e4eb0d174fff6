// The program archive beside the copy, so a computer without Vemra can restore.
#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"
#include "ProgramBundle.h"
#include "core/FileIO.h"
#include "core/VemraError.h"

#include <QHash>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;

namespace {

using Item = ProgramBundle::Item;

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

timespec newestOf(const std::vector<Item>& items)
{
    timespec newest{};
    for (const Item& item : items)
        if (later(item.modified, newest)) newest = item.modified;
    return newest;
}

// The files of the last archive made from each program folder, so a mirror
// run whose programs and libraries did not change costs a few stat calls,
// not a walk of every library through ldd.
struct Known {
    std::mutex mutex;
    QHash<QString, std::vector<Item>> items;
};
Known& known()
{
    static Known k;
    return k;
}

// Whether a file of `items` changed or vanished since the archive was written.
bool changedSince(const std::vector<Item>& items, const timespec& archive)
{
    for (const Item& item : items) {
        if (item.source.isEmpty()) continue;
        struct stat st {};
        if (::stat(item.source.toUtf8().constData(), &st) != 0 || later(st.st_mtim, archive)) return true;
    }
    return false;
}

// Writes the zip to `fd`; returns libarchive's message on failure, empty on success.
QString writeZip(int fd, const std::vector<Item>& items)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
    auto failure = [&] { return QString::fromUtf8(archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "unknown error"); };
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip.get(), "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_fd(zip.get(), fd) != ARCHIVE_OK)
        return failure();

    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    auto header = [&](const QString& name, mode_t type, mode_t mode, const timespec& modified, la_int64_t size,
                      const QString& link = {}) {
        archive_entry_clear(entry.get());
        if (!link.isEmpty()) archive_entry_set_symlink_utf8(entry.get(), link.toUtf8().constData());
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), mode & 07777);
        archive_entry_set_mtime(entry.get(), modified.tv_sec, modified.tv_nsec);
        archive_entry_set_size(entry.get(), size);
        return archive_write_header(zip.get(), entry.get()) == ARCHIVE_OK;
    };

    const timespec newest = newestOf(items);
    QStringList folders{QString()};
    for (const Item& item : items)
        for (QString folder = item.name.section(u'/', 0, -2); !folder.isEmpty(); folder = folder.section(u'/', 0, -2))
            if (!folders.contains(folder)) folders << folder;
    std::sort(folders.begin(), folders.end());
    for (const QString& folder : folders)
        if (!header(Mirror::archiveTopFolder + u'/' + folder + (folder.isEmpty() ? QString() : QStringLiteral("/")),
                    AE_IFDIR, 0755, newest, 0))
            return failure();

    for (const Item& item : items) {
        const QString name = Mirror::archiveTopFolder + u'/' + item.name;
        if (!item.link.isEmpty()) {
            if (!header(name, AE_IFLNK, 0777, item.modified, 0, item.link)) return failure();
            continue;
        }
        if (!item.source.isEmpty() && item.data.isEmpty()) {
            const int in = ::open(item.source.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (in < 0 || ::fstat(in, &st) != 0) {
                const QString text = item.source + QStringLiteral(": ") + QString::fromStdString(std::strerror(errno));
                if (in >= 0) ::close(in);
                return text;
            }
            if (!header(name, AE_IFREG, item.mode, item.modified, la_int64_t(st.st_size))) {
                ::close(in);
                return failure();
            }
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    const QString text = item.source + QStringLiteral(": ") + QString::fromStdString(std::strerror(errno));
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
            continue;
        }
        if (!header(name, AE_IFREG, item.mode, item.modified, la_int64_t(item.data.size())) ||
            archive_write_data(zip.get(), item.data.constData(), size_t(item.data.size())) < 0)
            return failure();
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK) return failure();
    return {};
}

}  // namespace

bool Mirror::copyApplication(const QString& programFolder, const QString& destination, const Environment& environment,
                             const std::function<void()>& writing)
{
    if (!ProgramBundle::programs(programFolder)) return false;
    const QString archivePath = destination + u'/' + archiveFile;
    struct stat existing {};
    const bool exists = ::stat(archivePath.toUtf8().constData(), &existing) == 0;
    {
        std::lock_guard lock(known().mutex);
        const auto found = known().items.constFind(programFolder);
        if (exists && found != known().items.cend() && !changedSince(*found, existing.st_mtim)) return false;
    }
    std::vector<Item> items = ProgramBundle::collect(programFolder, environment);
    const auto remember = [&] {
        std::vector<Item> files;
        for (const Item& item : items)
            files.push_back({item.name, item.source, {}, item.link, item.mode, item.modified});
        std::lock_guard lock(known().mutex);
        known().items.insert(programFolder, std::move(files));
    };
    if (exists && !later(newestOf(items), existing.st_mtim)) {
        remember();
        return false;
    }

    if (writing) writing();
    FileIO::makeFolders(destination);
    const QString temp = destination + QStringLiteral("/.") + archiveFile + u'.' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    const QByteArray tempPath = temp.toUtf8();
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp.toStdString());
    QString failure = writeZip(fd, items);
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
    remember();
    return true;
}

}  // namespace vemra
