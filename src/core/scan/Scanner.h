#pragma once

#include "core/scan/read/FileRead.h"
#include "core/scan/read/TextExtractor.h"
#include "core/scan/results/ScanCandidate.h"
#include "core/scan/rules/Detection.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace vemra {

// Walks the chosen folders (or single files) and returns every credential that
// lies there in plain text as a masked candidate, whose lines and labels hold
// no word shaped like a secret (secretShapes). Serves one run. The walk,
// the progress and the stop test stay on the calling thread; a pool of workers
// reads and classifies the files, and the result is the same as one thread's.
class Scanner {
public:
    struct Options {
        // The vault's root: never walked into or reported, wherever it lies.
        QString vaultRoot;
        // More folders treated the same way, such as the vault's mirror.
        QStringList excludedFolders;
        // Where the document helper is and how long one document may take.
        TextExtractor::Options extraction;
        // Where the desktop's user-dirs.dirs lies, which names the pictures
        // folder; empty: <home>/.config.
        QString configFolder;
        // Threads that read and classify files; 0: one per processor core.
        // One reads each file on the calling thread as the walk meets it.
        int workers = 0;
    };

    // A root that could not be walked or read at all: nothing of it is in the
    // result, so a run that has one is no clean scan of what was asked.
    struct UnreadableRoot {
        QString path;
        int error = 0;  // errno
        // "<path> does not exist" or "<path> cannot be read: <reason>".
        QString message() const;
        bool operator==(const UnreadableRoot&) const = default;
    };

    Scanner(QStringList roots, QString home, bool readImages);
    Scanner(QStringList roots, QString home, bool readImages, Options options);
    ~Scanner();

    static QStringList defaultRoots(const QString& home);

    using Progress = std::function<void(const ScanProgress&)>;
    using ShouldStop = std::function<bool()>;
    // Progress after every 200 scanned files and once at the end (path "");
    // the stop test is asked before every item and ends the current root.
    // At most `readAheadPerWorker` files per worker are handed out ahead of
    // the results taken back; after a stop, files no worker has begun are
    // never read, and the result is what the walk met before the first of them.
    ScanResult run(const Progress& progress = {}, const ShouldStop& shouldStop = {});
    // The roots of the last run that did not exist or could not be read, in order.
    const QList<UnreadableRoot>& unreadableRoots() const { return unreadable_; }

    // The candidates of one file; `size` in bytes when the caller knows it.
    QList<ScanCandidate> scan(const QString& file, std::optional<qint64> size);

    static QString slug(const QString& text);
    static QString suggestName(CandidateKind kind, const Labels& labels, const QString& filePath, const QString& home);
    // `names` with each one after the first that has it made the name with
    // "-2", "-3" ... that no other and none of `held` is: two candidates of
    // one scan are never offered one name. Empty names stay as they are.
    static QStringList distinctNames(QStringList names, QSet<QString> held = {});
    static QString redactedContext(const QStringList& lines, const Detection& detection, const std::vector<Detection>& allDetections);

    static const QSet<QString>& excludedDirectoryNames();
    static const QSet<QString>& excludedBundleExtensions();
    static const QSet<QString>& excludedExtensions();
    // By the exclusion tables: a name ending in ".min.js", an excluded extension, ".DS_Store".
    static bool isExcludedFile(const QString& fileName);
    // A kernel file system that holds no files of anyone's (proc, sysfs,
    // devtmpfs and their kin) or the runtime folder "/run": never walked.
    static bool isPseudoFileSystem(const QString& folder);

    static constexpr int readAheadPerWorker = 64;
    static int defaultWorkers();

    const QStringList& roots() const { return roots_; }
    const QString& home() const { return home_; }
    bool readImages() const { return readImages_; }

private:
    class Pipeline;
    // The candidates of one file and what was found in it, kept until the
    // run ends to hide it wherever else it stands.
    struct FileScan {
        QList<ScanCandidate> candidates;
        std::vector<Detection> found;
    };
    // `status` is what the walk saw of the entry, when it did; `buffer` is the
    // calling thread's own. Nothing when a stopping run gave the file up.
    std::optional<FileScan> scanAt(fileRead::Buffer& buffer, int folder, const char* name, const QString& path, qint64 size,
                                   const struct ::stat* status);
    std::optional<FileScan> scanRead(fileRead::Buffer& buffer, int folder, const char* name, const QString& path, qint64 size,
                                     const struct ::stat* status);
    // Every value found in the run hidden in every candidate's context and
    // labels, not only in its own file's.
    void hideFoundElsewhere(QList<ScanCandidate>& candidates, std::vector<Detection>& found, int filesWithFindings) const;
    static void offerDistinctNames(QList<ScanCandidate>& candidates);
    bool isInsideVault(const QString& path) const;
    bool isExcludedFolder(const struct ::stat& status) const;

    QStringList roots_;
    QString home_;
    bool readImages_;
    Options options_;
    TextExtractor extractor_;
    // The document helper serves one file at a time, whichever worker asks.
    std::mutex documents_;
    // Set while a stopped run drops the files no worker has finished.
    std::atomic<bool> stopping_{false};
    fileRead::Buffer buffer_;
    // The vault and the other excluded folders, by identity and real path.
    struct Excluded {
        dev_t dev;
        ino_t ino;
        QString realPath;
    };
    std::vector<Excluded> excluded_;
    QList<UnreadableRoot> unreadable_;
};

}  // namespace vemra
