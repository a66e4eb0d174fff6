#include "Scanner.h"

#include "ScannerParts.h"
#include "core/scan/read/FileRead.h"
#include "core/scan/read/FolderWalker.h"
#include "core/scan/read/ScreenshotFolders.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

// A run over folders: the walk, what it leaves out, and the workers that
// scan the files it meets.
namespace vemra {

using scannerParts::keepShapes;

namespace {

bool isValidUtf8Name(const char* name)
{
    const QByteArray bytes(name);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

QString realPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) return {};
    return QFile::decodeName(resolved);
}

}  // namespace

Scanner::Scanner(QStringList roots, QString home, bool readImages) : Scanner(std::move(roots), std::move(home), readImages, Options{}) {}

Scanner::Scanner(QStringList roots, QString home, bool readImages, Options options)
    : roots_(std::move(roots))
    , home_(std::move(home))
    , readImages_(readImages)
    , options_(std::move(options))
    , extractor_(options_.extraction)
{
    QStringList folders = options_.excludedFolders;
    if (!options_.vaultRoot.isEmpty()) folders.prepend(options_.vaultRoot);
    for (const QString& folder : folders) {
        struct stat st {};
        if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0) continue;
        excluded_.push_back(Excluded{st.st_dev, st.st_ino, realPath(folder)});
    }
}

Scanner::~Scanner() = default;

QString Scanner::UnreadableRoot::message() const
{
    if (error == ENOENT || error == ENOTDIR) return path + QStringLiteral(" does not exist");
    return QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QStringList Scanner::defaultRoots(const QString& home) { return {home}; }

const QSet<QString>& Scanner::excludedDirectoryNames()
{
    static const QSet<QString> names{".git",     ".svn",     ".hg",       "node_modules", "vendor",     ".build",  "build",
                                     "dist",     "DerivedData", "Library", ".Trash",      ".cache",     "Caches",  ".npm",
                                     ".cargo",   ".rustup",  ".pyenv",    ".nvm",         ".composer",  ".docker", ".vscode",
                                     ".cursor",  ".local",   ".passage",  "Applications", "Pictures",   "Music",   "Movies",
                                     ".orbstack", ".ollama", "go",        ".gradle",      ".m2"};
    return names;
}

const QSet<QString>& Scanner::excludedBundleExtensions()
{
    static const QSet<QString> extensions{"app", "framework", "photoslibrary", "xcodeproj", "xcworkspace", "bundle", "appex", "playground"};
    return extensions;
}

const QSet<QString>& Scanner::excludedExtensions()
{
    static const QSet<QString> extensions{"svg", "ico",    "icns", "mp4", "mov",   "mp3",  "wav",  "m4a", "zip", "gz",   "tar",
                                          "xz",  "bz2",    "7z",   "dmg", "pkg",   "iso",  "sqlite", "db", "o",  "a",    "dylib",
                                          "so",  "class",  "pyc",  "woff", "woff2", "ttf", "otf",  "age", "lock", "map", "min.js"};
    return extensions;
}

bool Scanner::isExcludedFile(const QString& fileName)
{
    if (fileName == QLatin1String(".DS_Store")) return true;
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".min.js"))) return true;
    const QString ext = pathExtension(lower);
    return !ext.isEmpty() && ext != QLatin1String("min.js") && excludedExtensions().contains(ext);
}

bool Scanner::isInsideVault(const QString& path) const
{
    if (excluded_.empty()) return false;
    const QString real = realPath(path);
    if (real.isEmpty()) return false;
    return std::any_of(excluded_.begin(), excluded_.end(), [&](const Excluded& e) {
        return !e.realPath.isEmpty() && (real == e.realPath || real.startsWith(e.realPath == u'/' ? e.realPath : e.realPath + u'/'));
    });
}

bool Scanner::isExcludedFolder(const struct ::stat& status) const
{
    return std::any_of(excluded_.begin(), excluded_.end(),
                       [&](const Excluded& e) { return e.dev == status.st_dev && e.ino == status.st_ino; });
}

namespace {

// What /proc/self/mountinfo says of the mount a device belongs to: its
// mount point and file-system type.
struct MountInfo {
    QString point, type;
};

std::optional<MountInfo> mountOf(dev_t device)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    std::optional<MountInfo> found;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // id parent major:minor root point options [optional...] - type source options
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 10 || fields[2] != wanted) continue;
        const qsizetype dash = fields.indexOf("-", 6);
        if (dash < 0 || dash + 1 >= fields.size()) continue;
        // The last mount of the device is the one on top.
        found = MountInfo{QString::fromUtf8(fields[4]), QString::fromUtf8(fields[dash + 1])};
    }
    return found;
}

}  // namespace

bool Scanner::isPseudoFileSystem(const QString& folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC: case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC: case PSTOREFS_MAGIC: case BPF_FS_MAGIC:
    case 0x62656570 /* configfs */: case 0x19800202 /* mqueue */: case HUGETLBFS_MAGIC: case BINFMTFS_MAGIC: case EFIVARFS_MAGIC:
    case SELINUX_MAGIC: case NSFS_MAGIC: case 0x65735543 /* fusectl */: case AUTOFS_SUPER_MAGIC:
        return true;
    case TMPFS_MAGIC: {
        // devtmpfs and the runtime folder say tmpfs too; the mount table tells them apart.
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
        const std::optional<MountInfo> mount = mountOf(st.st_dev);
        return mount && (mount->type == QLatin1String("devtmpfs") || mount->point == QLatin1String("/run"));
    }
    default:
        return false;
    }
}

namespace {

// A folder the walk has left behind while files in it still wait for a worker.
struct OpenFolder {
    int fd;
    explicit OpenFolder(int folder) : fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0)) {}
    ~OpenFolder()
    {
        if (fd >= 0) ::close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// One file to scan, in walk order.
struct Job {
    enum class State { waiting, reading, done, dropped };

    int folder = AT_FDCWD;                     // `name` is relative to it
    std::shared_ptr<const OpenFolder> open;    // keeps `folder` open for a worker
    std::string name;
    QString path;
    qint64 size = 0;
    std::optional<struct ::stat> status;
    bool reports = false;                      // met by the walk (a root file makes no report)
    int skippedBefore = 0;                     // files refused by the walk before this one
    State state = State::waiting;
    QList<ScanCandidate> candidates;
    std::vector<Detection> found;
    std::exception_ptr error;
};

// The threads that scan files outlive a run. A thread that ends gives its
// memory back page by page, and the threads of a run, ending together, queue
// up for it: at the end of a large scan that cost as much as its last files.
// An idle thread ends after a minute, or with the process.
class ScanThreads {
public:
    static ScanThreads& shared()
    {
        // Never destroyed: idle threads may still wait on it while the process exits.
        static ScanThreads* const threads = new ScanThreads;
        return *threads;
    }

    void start(std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        if (idle_ <= tasks_.size()) {
            // Started before the task is queued: a thread that cannot be
            // started leaves no task behind for a later one to run.
            lock.unlock();
            std::thread([this] { serve(); }).detach();
            lock.lock();
        }
        tasks_.push_back(std::move(task));
        taskAdded_.notify_one();
    }

private:
    static constexpr std::chrono::seconds idleTime{60};

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool given = taskAdded_.wait_for(lock, idleTime, [&] { return !tasks_.empty(); });
            --idle_;
            if (!given) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable taskAdded_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;
};

}  // namespace

// Workers take files in walk order from a bounded window; the calling thread
// takes the results back in the same order, so counts, candidates and progress
// come out exactly as one thread would give them.
class Scanner::Pipeline {
public:
    Pipeline(Scanner& scanner, int workers, ScanResult& result, const Progress& progress)
        : scanner_(scanner)
        , result_(result)
        , progress_(progress)
        , workers_(workers > 1 ? size_t(workers) : 0)
        , capacity_(size_t(workers) * readAheadPerWorker)
    {
    }

    ~Pipeline()
    {
        std::unique_lock lock(mutex_);
        quit_ = true;
        queue_.clear();
        workAvailable_.notify_all();
        workerEnded_.wait(lock, [&] { return working_ == 0; });
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool threaded() const { return workers_ > 0; }
    // What the files taken back so far held, and how many held something.
    std::vector<Detection>& found() { return found_; }
    int filesWithFindings() const { return filesWithFindings_; }

    // Blocks while the window is full; results that are ready are taken back meanwhile.
    void add(std::unique_ptr<Job> job)
    {
        if (!threaded()) {
            read(*job, scanner_.buffer_);
            take(*job);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            window_.push_back(std::move(job));
            queue_.push_back(window_.back().get());
        }
        // Workers start as files come, so the walk is not held up by starting them all.
        if (started_ < workers_) {
            ScanThreads::shared().start([this] { work(); });
            ++started_;
            const std::lock_guard lock(mutex_);
            ++working_;
        }
        workAvailable_.notify_one();
        drain(capacity_ - 1);
    }

    void finish() { drain(0); }

    // After a stop: files no worker has begun are dropped, the ones being read
    // are waited for, and the result keeps what the walk met before the first
    // file that was not read, as a one-thread run stopped there would.
    void cut()
    {
        if (!threaded()) return;
        std::vector<std::unique_ptr<Job>> ready;
        {
            std::unique_lock lock(mutex_);
            scanner_.stopping_ = true;
            for (Job* job : queue_) job->state = Job::State::dropped;
            queue_.clear();
            jobDone_.wait(lock, [&] { return reading_ == 0; });
            scanner_.stopping_ = false;
            while (!window_.empty() && window_.front()->state == Job::State::done) {
                ready.push_back(std::move(window_.front()));
                window_.pop_front();
            }
            if (!window_.empty()) result_.filesSkipped = window_.front()->skippedBefore;
            window_.clear();
        }
        // Files kept after the stop count, but make no report of their own.
        for (const auto& job : ready) take(*job, false);
    }

private:
    // Takes finished results back in order until at most `keep` files are out.
    // While the walk goes on (`keep` > 0) it returns after a progress report,
    // so the stop test is asked before anything further is reported.
    void drain(size_t keep)
    {
        for (;;) {
            std::vector<std::unique_ptr<Job>> ready;
            bool reportDue = false;
            {
                std::unique_lock lock(mutex_);
                jobDone_.wait(lock, [&] { return window_.size() <= keep || window_.front()->state == Job::State::done; });
                int scanned = result_.filesScanned;
                while (!reportDue && !window_.empty() && window_.front()->state == Job::State::done) {
                    ready.push_back(std::move(window_.front()));
                    window_.pop_front();
                    ++scanned;
                    reportDue = ready.back()->reports && progress_ && scanned % 200 == 0;
                }
            }
            if (ready.empty()) return;
            for (const auto& job : ready) take(*job);
            if (reportDue && keep > 0 && window_.size() <= keep) return;
        }
    }

    void work()
    {
        // Kept by the thread for its next run. Most text files fit: growing it
        // file by file would copy and fault in pages again and again.
        thread_local fileRead::Buffer buffer = [] {
            fileRead::Buffer b;
            b.reserve(1 << 20);
            return b;
        }();
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [&] { return quit_ || !queue_.empty(); });
            if (quit_) {
                // The last word on this pipeline: it may be gone once the lock is let go.
                --working_;
                workerEnded_.notify_all();
                return;
            }
            Job* job = queue_.front();
            queue_.pop_front();
            job->state = Job::State::reading;
            ++reading_;
            lock.unlock();
            const bool read = this->read(*job, buffer);
            lock.lock();
            job->state = read ? Job::State::done : Job::State::dropped;
            --reading_;
            // The taker waits only for the oldest file (or, after a stop, for
            // the last reader): waking it for any other costs a futile round trip.
            if (reading_ == 0 || window_.front().get() == job) jobDone_.notify_one();
        }
    }

    // False when a stopping run gave the file up.
    bool read(Job& job, fileRead::Buffer& buffer)
    {
        try {
            auto scanned = scanner_.scanAt(buffer, job.folder, job.name.c_str(), job.path, job.size, job.status ? &*job.status : nullptr);
            if (!scanned) return false;
            job.candidates = std::move(scanned->candidates);
            job.found = std::move(scanned->found);
        } catch (...) {
            job.error = std::current_exception();
        }
        return true;
    }

    void take(Job& job, bool reports = true)
    {
        if (job.error) std::rethrow_exception(job.error);
        ++result_.filesScanned;
        result_.candidates.append(std::move(job.candidates));
        if (!job.found.empty()) {
            ++filesWithFindings_;
            std::move(job.found.begin(), job.found.end(), std::back_inserter(found_));
            job.found.clear();
        }
        if (reports && job.reports && progress_ && result_.filesScanned % 200 == 0)
            progress_(ScanProgress{result_.filesScanned, int(result_.candidates.size()), job.path});
    }

    Scanner& scanner_;
    ScanResult& result_;
    const Progress& progress_;
    const size_t workers_;  // 0: the calling thread reads each file itself
    const size_t capacity_;

    std::mutex mutex_;
    std::condition_variable workAvailable_, jobDone_, workerEnded_;
    std::deque<std::unique_ptr<Job>> window_;  // handed out and not yet taken back, in walk order
    std::deque<Job*> queue_;                   // not yet begun
    int reading_ = 0;
    bool quit_ = false;
    size_t started_ = 0;  // workers asked for (only the walk's thread counts them)
    std::vector<Detection> found_;  // only the walk's thread touches these two
    int filesWithFindings_ = 0;
    size_t working_ = 0;  // of those, the ones not yet ended
};

int Scanner::defaultWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

ScanResult Scanner::run(const Progress& progress, const ShouldStop& shouldStop)
{
    ScanResult result;
    result.startedAt = QDateTime::currentDateTimeUtc();
    unreadable_.clear();
    Pipeline pipeline(*this, options_.workers > 0 ? options_.workers : defaultWorkers(), result, progress);
    ScreenshotFolders screenshots = readImages_ ? ScreenshotFolders(home_, options_.configFolder) : ScreenshotFolders();
    for (const QString& root : roots_) {
        result.roots.append(root);
        const QByteArray native = QFile::encodeName(root);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0) {
            unreadable_.append(UnreadableRoot{root, errno});
            continue;
        }
        if (isInsideVault(root)) continue;
        if (S_ISDIR(st.st_mode) && isPseudoFileSystem(root)) continue;
        // A folder that cannot be listed or entered, or a file that cannot be
        // read, would give nothing without a word, like an empty one.
        const int access = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
        if ((S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && ::faccessat(AT_FDCWD, native.constData(), access, AT_EACCESS) != 0) {
            unreadable_.append(UnreadableRoot{root, errno});
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Only a regular file is read: a FIFO, device or socket given as a root is left alone.
            if (S_ISREG(st.st_mode)) {
                auto job = std::make_unique<Job>();
                job->name = native.toStdString();
                job->path = root;
                job->size = fileRead::regularFileSize(root).value_or(0);
                job->skippedBefore = result.filesSkipped;
                pipeline.add(std::move(job));
            }
            continue;
        }
        // Files of one folder share one descriptor of it while they wait.
        std::shared_ptr<const OpenFolder> open;
        std::string openPath;
        bool stopped = false;
        const int error = FolderWalker::walk(
            native.toStdString(),
            [&](const FolderWalker::Item& item) -> bool {
                const mode_t mode = item.status.st_mode;
                if (S_ISLNK(mode)) return false;
                if (!S_ISDIR(mode) && screenshots.fencedOff(item)) return false;
                // Paths that are not UTF-8 cannot be stored or shown faithfully.
                if (!isValidUtf8Name(item.name)) {
                    if (S_ISREG(mode)) ++result.filesSkipped;
                    return false;
                }
                const QString name = QString::fromUtf8(item.name);
                if (S_ISDIR(mode)) {
                    const bool excluded =
                        excludedDirectoryNames().contains(name) || excludedBundleExtensions().contains(pathExtension(name).toLower());
                    if (!screenshots.enters(item, excluded)) return false;
                    if (isExcludedFolder(item.status)) return false;
                    // Crossing into another file system: kernel ones hold nothing to find.
                    if (item.folderDevice != item.status.st_dev &&
                        isPseudoFileSystem(QString::fromUtf8(item.path.data(), qsizetype(item.path.size()))))
                        return false;
                    return true;
                }
                if (!S_ISREG(mode)) return false;
                if (isExcludedFile(name)) {
                    ++result.filesSkipped;
                    return false;
                }
                auto job = std::make_unique<Job>();
                job->folder = item.folder;
                if (pipeline.threaded()) {
                    const std::string_view folderPath(item.path.data(), item.path.size() - std::strlen(item.name) - 1);
                    if (!open || openPath != folderPath) {
                        open = std::make_shared<const OpenFolder>(item.folder);
                        openPath = folderPath;
                    }
                    job->folder = open->fd;
                    job->open = open;
                }
                job->name = item.name;
                job->path = QString::fromUtf8(item.path.data(), qsizetype(item.path.size()));
                job->size = item.status.st_size;
                job->status = item.status;
                job->reports = true;
                job->skippedBefore = result.filesSkipped;
                pipeline.add(std::move(job));
                return false;
            },
            [&] { return stopped = shouldStop && shouldStop(); });
        if (error) unreadable_.append(UnreadableRoot{root, error});
        if (stopped) pipeline.cut();
    }
    pipeline.finish();
    hideFoundElsewhere(result.candidates, pipeline.found(), pipeline.filesWithFindings());
    keepShapes(result.candidates, home_);
    offerDistinctNames(result.candidates);
    if (progress) progress(ScanProgress{result.filesScanned, int(result.candidates.size()), QString()});
    result.finishedAt = QDateTime::currentDateTimeUtc();
    return result;
}


}  // namespace vemra
