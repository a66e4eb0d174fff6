// The scanner against ripgrep over the same tree, paired: vemra-scan-folder (A)
// and `rg` with a comparable pattern set (B) alternate, both on their default
// threads with a warm page cache. Prints the ratio per pair as median
// [min-max], the median times and the scanner's peak resident set.
// With --one-line, times the scanner alone on lines of growing numbers of
// records (a JSON export, one whose values are used again and again, a list
// of settings joined by ";", a shell's assignments): its time per record and
// the size of its result must stay flat, as a long line costs each finding
// on it a part of the line, not all of it.
//
//   vemra-bench-scan <tree> <pattern> [pairs]      (bench/scan-bench.sh makes the tree)
//   vemra-bench-scan --one-line [repeats]
#include "Paired.h"

#include <QString>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Usage {
    long peakKB = 0;     // peak resident set
    double cpu = 0;      // seconds of processor time, user and system
};

// Runs a program with its output in `output` (thrown away by default); what it used.
Usage run(std::vector<std::string> args, const std::string& output = "/dev/null")
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error(args[0] + " failed");
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return Usage{usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Its peak resident set in kB.
long runQuietly(std::vector<std::string> args) { return run(std::move(args)).peakKB; }

QByteArray randomRun(std::mt19937& r, int n)
{
    const std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out;
    for (int k = 0; k < n; ++k) out += alphabet[r() % alphabet.size()];
    return out;
}

// A JSON export on one line, as a password manager or an API writes one:
// `records` records, each with a token that a rule finds and a password
// under a key that none reads.
QByteArray oneLineExport(int records)
{
    std::mt19937 r(7);
    QByteArray out = "{\"items\": [";
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 0) out += ", ";
        out += "{\"title\": \"Site " + n + "\", \"username\": \"ops" + n + "@example.com\", \"password\": \"" + randomRun(r, 16) +
               "\", \"token\": \"ghp_" + randomRun(r, 36) + "\", \"url\": \"https://site" + n + ".example.com/login\", \"notes\": \"rotated in May\"}";
    }
    return out + "]}\n";
}

// The same export as people's are: each password and token used again in
// eight records on average, in found places (a token, a note's "password:")
// and beside them, so that each value found stands all over the line.
QByteArray oneLineRepeatedExport(int records)
{
    std::mt19937 r(17);
    std::vector<QByteArray> passwords, tokens;
    for (int k = 0; k < std::max(1, records / 8); ++k) passwords.push_back(randomRun(r, 16)), tokens.push_back("ghp_" + randomRun(r, 36));
    QByteArray out = "{\"items\": [";
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i), password = passwords[r() % passwords.size()];
        if (i > 0) out += ", ";
        out += "{\"title\": \"Site " + n + "\", \"username\": \"ops" + n + "@example.com\", \"password\": \"" + password +
               "\", \"token\": \"" + tokens[r() % tokens.size()] + "\", \"url\": \"https://site" + n +
               ".example.com/login\", \"notes\": \"db password: " + password + "\"}";
    }
    return out + "]}\n";
}

// Settings joined by ";" on one line, with no blank in it, as a connection
// string is written: every value runs on to the line's end unless cut.
QByteArray oneLineSettings(int records)
{
    std::mt19937 r(11);
    QByteArray out;
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "Server=db" + n + ".example.com;User=ops" + n + ";Password=" + randomRun(r, 16) + ";";
    }
    return out + "\n";
}

// A shell's line of assignments, as a generated environment file writes one.
QByteArray oneLineAssignments(int records)
{
    std::mt19937 r(13);
    QByteArray out = "export";
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += " HOST_" + n + "=db" + n + ".example.com DB_PASSWORD_" + n + "=" + randomRun(r, 16);
    }
    return out + "\n";
}

// Processor time rather than the clock's: the machine's other load lengthens
// the one, not the other, and growth is what is measured.
int oneLine(int repeats)
{
    struct Kind {
        const char* name;
        const char* file;
        QByteArray (*text)(int);
    };
    const Kind kinds[] = {{"JSON export", "export.json", oneLineExport},
                          {"JSON export, values repeated", "export.json", oneLineRepeatedExport},
                          {"settings list", "settings.conf", oneLineSettings},
                          {"shell assignments", "environment.sh", oneLineAssignments}};
    QTemporaryDir work;
    const std::vector<int> sizes{450, 900, 1800, 3600};
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        for (int records : sizes) {
            const QString folder = work.filePath(QString::fromLatin1(kind.file) + QString::number(records));
            QDir().mkpath(folder);
            QFile file(folder + "/" + QString::fromLatin1(kind.file));
            const QByteArray text = kind.text(records);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) throw std::runtime_error("cannot write the line");
            file.close();
            std::vector<double> seconds;
            long peak = 0;
            for (int k = 0; k < repeats; ++k) {
                const Usage used = run({VEMRA_SCAN_FOLDER, "--quiet", folder.toStdString()});
                peak = std::max(peak, used.peakKB);
                seconds.push_back(used.cpu);
            }
            times.push_back(vemra::bench::PairedResult::median(seconds));
            // What a scan keeps of it: the result as printed, contexts and all.
            const QString result = folder + ".result.json";
            run({VEMRA_SCAN_FOLDER, folder.toStdString()}, result.toStdString());
            std::printf("one-line %s, %4d records, %4.0f KB: %7.3f s processor time, %.3f ms per record, peak RSS %.1f MB, result %.0f KB\n",
                        kind.name, records, double(text.size()) / 1000, times.back(), 1000 * times.back() / records, double(peak) / 1024,
                        double(QFile(result).size()) / 1000);
        }
        std::printf("one-line %s: %dx the records, %.1fx the time (linear: %dx)\n", kind.name, sizes.back() / sizes.front(),
                    times.back() / times.front(), sizes.back() / sizes.front());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--one-line") return oneLine(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vemra-bench-scan <tree> <pattern> [pairs]\n       vemra-bench-scan --one-line [repeats]\n");
        return 64;
    }
    const std::string tree = argv[1], pattern = argv[2];
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 15;
    long peak = 0;
    const auto scan = [&] { peak = std::max(peak, runQuietly({VEMRA_SCAN_FOLDER, "--quiet", tree})); };
    // rg exits 1 when nothing matches; either is a finished search.
    const auto rg = [&] { runQuietly({"rg", "-c", "-e", pattern, tree}); };
    scan();
    rg();  // both warm
    vemra::bench::paired(pairs, {}, scan, rg).print("vemra-scan-folder vs rg");
    std::printf("vemra-scan-folder peak RSS %.1f MB\n", double(peak) / 1024);
    return 0;
}
