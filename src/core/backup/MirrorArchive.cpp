// The program archive beside the copy, so a computer without Vemra can restore.
#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"
#include "ProgramBundle.h"
#include "core/FileIO.h"
#include "core/VemraError.h"

#include <QFile>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;

namespace {

using Item = ProgramBundle::Item;

// Orders by seconds, then nanoseconds; equal times are not later, so the result is strict.
bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

// Starts at the epoch, so an empty list gives {0, 0}.
timespec newestOf(const std::vector<Item>& items)
{
    timespec newest{};
    for (const Item& item : items)
        if (later(item.modified, newest)) newest = item.modified;
    return newest;
}

// A file as stat sees it. A write or a replacement changes its inode or its
// change time whatever modification time it is given, so an equal state
// means the same content without reading it.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileState& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// Uses stat, not lstat, so a link is followed and the state is that of its target; none when stat
// fails.
std::optional<FileState> stateOf(const QString& path)
{
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0) return std::nullopt;
    return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The archive of a program folder as last written or found current, and the
// files it was made from, so a mirror run whose programs and libraries did not
// change costs a few stat calls, not a walk of every library through ldd.
struct Record {
    // The archive's state taken right after it was written or found to hold the items.
    std::optional<FileState> archive;
    // Each source path with its state when recorded; a state of none never compares equal in
    // unchanged().
    std::vector<std::pair<QString, std::optional<FileState>>> sources;
};
// Shared by every caller in the process and keyed by program folder; the mutex guards the hash
// because two threads may run copyApplication at once.
struct Known {
    std::mutex mutex;
    QHash<QString, Record> records;
};
Known& known()
{
    static Known k;
    return k;
}

// Only items that name a source file are recorded, since items built from data in memory have
// nothing on disk to stat.
Record recordOf(const std::vector<Item>& items)
{
    Record record;
    for (const Item& item : items)
        if (!item.source.isEmpty()) record.sources.emplace_back(item.source, stateOf(item.source));
    return record;
}

// False when the archive is gone or its state differs from the recorded one, or when any source
// could not be stated then or differs now.
bool unchanged(const Record& record, const std::optional<FileState>& archive)
{
    if (!archive || record.archive != archive) return false;
    return std::all_of(record.sources.cbegin(), record.sources.cend(),
                       [](const auto& source) { return source.second && stateOf(source.first) == source.second; });
}

// Zip fields are little-endian; the uchar casts keep a byte such as 0x80 from sign-extending into
// the high bits.
quint16 le16(const char* p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 le32(const char* p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }

// What the central directory of a zip says of each entry. None when it is
// not one as writeZip makes them (one part, sizes below 4 GiB, no Zip64).
struct Stored {
    quint32 crc = 0;
    quint32 size = 0;
    mode_t mode = 0;
};
// The end-of-central-directory record is 22 bytes plus a comment of up to 0xFFFF bytes, so at most
// the last 65557 bytes are searched, and the last signature found is taken.
std::optional<QHash<QString, Stored>> storedEntries(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    constexpr qint64 endSize = 22;
    const qint64 length = file.size();
    const qint64 tail = std::min<qint64>(length, endSize + 0xFFFF);
    if (tail < endSize || !file.seek(length - tail)) return std::nullopt;
    const QByteArray end = file.read(tail);
    const qsizetype at = end.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    // At least the 22 fixed bytes must follow the signature.
    if (at < 0 || end.size() - at < endSize) return std::nullopt;
    const char* e = end.constData() + at;
    const quint16 count = le16(e + 10);
    const quint32 size = le32(e + 12), offset = le32(e + 16);
    // The disk numbers at offsets 4 and 6 must be zero (a single part), all-ones counts or offsets
    // mark Zip64, and the directory must end within the file.
    if (le16(e + 4) != 0 || le16(e + 6) != 0 || count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF ||
        qint64(offset) + size > length || !file.seek(offset))
        return std::nullopt;
    const QByteArray directory = file.read(size);
    if (directory.size() != qsizetype(size)) return std::nullopt;
    QHash<QString, Stored> entries;
    constexpr qsizetype headerSize = 46;
    for (qsizetype i = 0, p = 0; i < count; ++i) {
        const char* h = directory.constData() + p;
        // Each central header has 46 fixed bytes and starts with signature 0x02014b50.
        if (directory.size() - p < headerSize || le32(h) != 0x02014b50) return std::nullopt;
        // Name length at 28, extra length at 30, comment length at 32; the name follows the fixed
        // part.
        const qsizetype name = le16(h + 28), rest = name + le16(h + 30) + le16(h + 32);
        // The compressed size (at 20) and the uncompressed size (at 24) must not be the Zip64
        // marker.
        if (directory.size() - p - headerSize < rest || le32(h + 20) == 0xFFFFFFFF || le32(h + 24) == 0xFFFFFFFF)
            return std::nullopt;
        // CRC-32 at 16, uncompressed size at 24, and the Unix mode in the high 16 bits of the
        // external attributes at 38. A repeated name replaces the earlier entry.
        entries.insert(QString::fromUtf8(h + headerSize, name), {le32(h + 16), le32(h + 24), mode_t(le32(h + 38) >> 16)});
        p += headerSize + rest;
    }
    return entries;
}

// Of what an entry below 4 GiB holds.
quint32 crcOf(QByteArrayView data)
{
    // zlib's crc32 takes a uInt length, hence the limit to entries below 4 GiB.
    return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Reads in 64 KiB chunks until read returns 0; none when the file cannot be opened or a read
// fails.
std::optional<quint32> crcOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    char buffer[65536];
    for (qint64 n; (n = file.read(buffer, sizeof buffer)) != 0;) {
        if (n < 0) return std::nullopt;
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(n));
    }
    return quint32(crc);
}

// Whether the archive at `path` holds `items` as writeZip would write them:
// the same files with the same modes and links, each of the same size and
// CRC-32. Names, modes and sizes come first, for every item; files are read
// only once all of them match.
bool holds(const QString& path, const std::vector<Item>& items)
{
    const std::optional<QHash<QString, Stored>> stored = storedEntries(path);
    if (!stored) return false;
    qsizetype files = 0;
    // Folder entries end in '/' and are not counted, so an archive with an extra or missing file
    // fails here.
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) files += it.key().endsWith(u'/') ? 0 : 1;
    if (files != qsizetype(items.size())) return false;
    std::vector<std::pair<const QString*, quint32>> toRead;  // each file and the CRC-32 stored for it
    for (const Item& item : items) {
        const auto found = stored->constFind(Mirror::archiveTopFolder + u'/' + item.name);
        if (found == stored->cend()) return false;
        const Stored& entry = *found;
        if (!item.link.isEmpty()) {
            const QByteArray target = item.link.toUtf8();
            // A link is stored with type and mode S_IFLNK|0777 and its target text as data, so
            // size and CRC are those of the target string.
            if (entry.mode != (S_IFLNK | 0777) || entry.size != quint32(target.size()) || entry.crc != crcOf(target))
                return false;
            continue;
        }
        // Only the type and the permission bits are compared, as writeZip masks the mode with
        // 07777.
        if (entry.mode != (S_IFREG | (item.mode & 07777))) return false;
        // Items whose content is in memory are checked against that data.
        if (item.source.isEmpty() || !item.data.isEmpty()) {
            if (entry.size != quint32(item.data.size()) || entry.crc != crcOf(item.data)) return false;
            continue;
        }
        const std::optional<FileState> state = stateOf(item.source);
        // A size mismatch fails at once; for example a 1000-byte source against a stored 900 fails
        // without reading the file.
        if (!state || quint64(state->size) != entry.size) return false;
        toRead.emplace_back(&item.source, entry.crc);
    }
    // The costly reads come last, and only when every name, mode and size matched.
    return std::all_of(toRead.begin(), toRead.end(), [](const auto& file) { return crcOfFile(*file.first) == file.second; });
}

// Writes the zip to `fd`; returns libarchive's message on failure, empty on success.
QString writeZip(int fd, const std::vector<Item>& items)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
    // libarchive may have no message set; a fixed text stands in so failure never yields an empty
    // string, which would mean success.
    auto failure = [&] { return QString::fromUtf8(archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "unknown error"); };
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip.get(), "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_fd(zip.get(), fd) != ARCHIVE_OK)
        return failure();

    // One entry object serves every header and is cleared before each.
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

    // Folder entries take the newest item time, so they do not change unless an item does.
    const timespec newest = newestOf(items);
    // The empty name is the top folder itself, written as "Vemra/".
    QStringList folders{QString()};
    for (const Item& item : items)
        for (QString folder = item.name.section(u'/', 0, -2); !folder.isEmpty(); folder = folder.section(u'/', 0, -2))
            if (!folders.contains(folder)) folders << folder;
    // Sorting puts each parent before its children ("lib" before "lib/x") and makes the order
    // repeatable.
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
        // The header size comes from fstat on the same descriptor that is then read.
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
                // A read interrupted by a signal is retried rather than treated as an error.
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
    // Closing writes the central directory; a failure here still leaves the archive invalid.
    if (archive_write_close(zip.get()) != ARCHIVE_OK) return failure();
    return {};
}

}  // namespace

bool Mirror::copyApplication(const QString& programFolder, const QString& destination, const Environment& environment,
                             const std::function<void()>& writing)
{
    // Not an installed program folder: nothing is done.
    if (!ProgramBundle::programs(programFolder)) return false;
    const QString archivePath = destination + u'/' + archiveFile;
    {
        std::lock_guard lock(known().mutex);
        const auto found = known().records.constFind(programFolder);
        // A cache hit returns before ProgramBundle::collect, which would walk every library; the
        // lock is held only for the lookup.
        if (found != known().records.cend() && unchanged(*found, stateOf(archivePath))) return false;
    }
    // Collected outside the lock, as it may be slow.
    std::vector<Item> items = ProgramBundle::collect(programFolder, environment);
    // Taken before the files are read again: a change after it is seen next time.
    Record record = recordOf(items);
    // Takes the archive's state after the check or the write and replaces any earlier record for
    // this folder.
    const auto remember = [&] {
        record.archive = stateOf(archivePath);
        std::lock_guard lock(known().mutex);
        known().records.insert(programFolder, std::move(record));
    };
    // By content, not by time: an upgrade may leave a file older than the archive.
    if (holds(archivePath, items)) {
        remember();
        return false;
    }

    // Called before any folder or file is made, so the caller learns of the write in advance.
    if (writing) writing();
    FileIO::makeFolders(destination);
    // Written to a temporary file beside the archive and renamed over it, so the archive name
    // never points at a partial zip.
    FileIO::TempFile temp(archivePath, 0644);
    const QString failure = writeZip(temp.fd(), items);
    if (!failure.isEmpty()) throw VemraError::io(S::cannotCopyApp + failure);
    try {
        temp.rename(archivePath, true);
    } catch (const std::system_error& error) {
        // A rename failure becomes an io error naming the archive path and the system's message.
        throw VemraError::io(S::cannotWrite.arg(archivePath, QString::fromStdString(error.code().message())));
    }
    // Recorded after the rename, so the next call compares against the state of the new archive.
    remember();
    return true;
}

}  // namespace vemra
