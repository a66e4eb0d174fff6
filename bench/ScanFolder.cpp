// vemra-scan-folder: scans the folders on its command line as the application
// would and prints the scan result as JSON on stdout, and its throughput on
// stderr, so anyone can run the scanner over their own files. With --quiet
// only the counts and the time go to stderr: no second walk for the byte count
// then competes with the scan being timed. A folder or file that does not
// exist or cannot be read is named on stderr, and the exit status is 1.
//
//   vemra-scan-folder [--images] [--vault <root>] [--workers <n>] [--quiet] [--] <folder or file>...
#include "core/scan/Scanner.h"
#include "core/scan/read/FolderWalker.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <future>
#include <sys/stat.h>

using namespace vemra;

namespace {

// The bytes and files that the scan reads: the same walk and exclusions.
struct Totals {
    long long bytes = 0;
    long long files = 0;
};

Totals measure(const QStringList& roots)
{
    Totals t;
    for (const QString& root : roots) {
        struct stat st {};
        if (::stat(QFile::encodeName(root).constData(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            t.bytes += st.st_size;
            ++t.files;
            continue;
        }
        FolderWalker::walk(QFile::encodeName(root).toStdString(), [&](const FolderWalker::Item& item) {
            const QString name = QString::fromUtf8(item.name);
            if (S_ISDIR(item.status.st_mode))
                return !Scanner::excludedDirectoryNames().contains(name) &&
                       !Scanner::excludedBundleExtensions().contains(pathExtension(name).toLower());
            if (S_ISREG(item.status.st_mode) && !Scanner::isExcludedFile(name)) {
                t.bytes += item.status.st_size;
                ++t.files;
            }
            return false;
        });
    }
    return t;
}

constexpr const char* usage =
    "usage: vemra-scan-folder [--images] [--vault <root>] [--workers <n>] [--quiet] [--] <folder or file>...\n"
    "Scans the folders and files given as the application would and prints the result as JSON.\n"
    "  --images       read text in pictures and scanned PDFs too\n"
    "  --vault <root> the vault folder, which the scan leaves out\n"
    "  --workers <n>  scanning threads (0: one per core)\n"
    "  --quiet        print only the counts and the time, on stderr\n"
    "Exits with 1, printing no result, when a folder or file given does not exist or cannot be read.\n";

int usageError(const QString& message)
{
    std::fprintf(stderr, "vemra-scan-folder: %s\n%s", message.toLocal8Bit().constData(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // No application object: the scan needs none, and making one costs start-up time.
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QFile::decodeName(argv[i]));
    bool images = false, quiet = false, optionsDone = false;
    QString vault;
    int workers = 0;
    QStringList roots;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsDone || !a.startsWith(u'-') || a == "-") roots.append(a);
        else if (a == "--") optionsDone = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--images") images = true;
        else if (a == "--quiet") quiet = true;
        else if (a == "--vault" || a == "--workers") {
            if (i + 1 == args.size()) return usageError(a + " needs a value");
            const QString& value = args[++i];
            bool ok = true;
            if (a == "--vault") vault = value;
            else workers = value.toInt(&ok);
            if (!ok || workers < 0) return usageError("--workers takes a number");
        } else {
            return usageError("unknown option " + a);
        }
    }
    if (roots.isEmpty()) return usageError("no folder or file given");
    Scanner::Options options;
    options.vaultRoot = vault;
    options.workers = workers;
    Scanner scanner(roots, qEnvironmentVariable("HOME"), images, options);

    // The totals only feed the throughput line: counted beside the scan, not after it.
    std::future<Totals> totals;
    if (!quiet) totals = std::async(std::launch::async, [&roots] { return measure(roots); });
    const auto start = std::chrono::steady_clock::now();
    const ScanResult result = scanner.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What was asked was not scanned: no result could pass for a clean one.
    if (!scanner.unreadableRoots().isEmpty()) {
        for (const Scanner::UnreadableRoot& root : scanner.unreadableRoots())
            std::fprintf(stderr, "vemra-scan-folder: %s\n", root.message().toLocal8Bit().constData());
        return 1;
    }
    if (quiet) {
        std::fprintf(stderr, "scanned %d files (%d skipped) in %.3f s: %.0f files/s, %lld candidates\n", result.filesScanned,
                     result.filesSkipped, seconds, result.filesScanned / seconds, (long long)result.candidates.size());
        return 0;
    }
    const QByteArray json = result.toJsonBytes();
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    const double megabytes = double(totals.get().bytes) / 1e6;
    std::fprintf(stderr,
                 "scanned %d files (%d skipped), %.1f MB in %.3f s: %.1f MB/s, %.0f files/s, %lld candidates\n",
                 result.filesScanned, result.filesSkipped, megabytes, seconds, megabytes / seconds,
                 result.filesScanned / seconds, (long long)result.candidates.size());
    return 0;
}
