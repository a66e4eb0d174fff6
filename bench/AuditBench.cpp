// The activity list's cost as the audit log grows: a model refresh with a
// 1 GB audit.log of real records against one of 1 KB (time ratio), the
// tail read records(1000) alone, the growth of the peak resident memory, and
// the longest stall of the GUI thread during the refresh (a 1 ms timer that
// notes how late it fires).
//
// The vault is small (50 entries, plain age keys) so the log dominates; the
// 1 GB log is cached in /tmp/vemra-bench-audit-v1 across runs.
#include "app/AppModel.h"
#include "core/Audit.h"
#include "core/FileIO.h"
#include "core/Store.h"
#include "core/Subprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace vemra;
using Steady = std::chrono::steady_clock;

namespace {

const QString cache = QStringLiteral("/tmp/vemra-bench-audit-v1");
const qint64 bigSize = qint64(1) << 30;
const Environment toolEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

void run(const QString& program, const QStringList& arguments)
{
    if (Subprocess::run(program, arguments, toolEnv).status != 0)
        throw std::runtime_error("failed: " + program.toStdString());
}

QString recipient(const QString& identity)
{
    return Subprocess::run("/usr/bin/age-keygen", {"-y", identity}, toolEnv).stdoutText().trimmed();
}

// A vault of 50 entries with plain age keys.
Paths makeVault(const QString& root)
{
    const Paths paths(root);
    QDir().mkpath(paths.store());
    run("/usr/bin/age-keygen", {"-o", paths.secretIdentity()});
    run("/usr/bin/age-keygen", {"-o", paths.metadataIdentity()});
    FileIO::replaceFile(paths.store() + "/.age-recipients", (recipient(paths.secretIdentity()) + "\n").toUtf8());
    FileIO::replaceFile(paths.store() + "/.age-recipients.meta", (recipient(paths.metadataIdentity()) + "\n").toUtf8());
    Store store(paths, Age(toolEnv));
    for (int i = 0; i < 50; ++i) {
        Metadata m;
        m.set(Metadata::host, QStringLiteral("host%1").arg(i));
        store.write(EntryName(QStringLiteral("hosts/host%1/sudo").arg(i)), Secret::fromString("pw"), m);
    }
    store.allMetadata();
    return paths;
}

// 1 GB of records as the tools write them: a block of real records, repeated.
QString bigLog()
{
    const QString file = cache + "/audit.log";
    if (QFileInfo(file).size() >= bigSize) return file;
    QDir().mkpath(cache);
    QTemporaryDir scratch;
    const Audit audit{Paths(scratch.path())};
    for (int i = 0; i < 4000; ++i) {
        const QString entry = QStringLiteral("hosts/host%1/sudo").arg(i % 50);
        if (i % 3 == 0)
            audit.record(Caller::agent("claude"), "run", entry, QStringLiteral("ssh -t host%1 sudo systemctl restart nginx").arg(i), "cli");
        else
            audit.record(i % 2 ? Caller::human() : Caller::pipe(), i % 2 ? "reveal" : "show", entry, {}, i % 2 ? "app" : "cli");
    }
    QFile block(audit.url());
    if (!block.open(QIODevice::ReadOnly)) throw std::runtime_error("no records");
    const QByteArray bytes = block.readAll();
    QFile out(file + ".part");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the cache");
    QByteArray chunk;
    while (chunk.size() < 16 * 1024 * 1024) chunk += bytes;
    for (qint64 written = 0; written < bigSize; written += chunk.size()) out.write(chunk);
    out.close();
    QFile::rename(file + ".part", file);
    return file;
}

long peakKilobytes()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

struct Refresh {
    double seconds;
    double longestStallMs;
};

// Mean of `rounds` refreshes, with the longest gap between two ticks of a
// 1 ms timer on the GUI thread meanwhile.
Refresh timeRefresh(AppModel& model, int rounds)
{
    double total = 0, stall = 0;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        Steady::time_point last = Steady::now();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Steady::now();
            stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        tick.start(1);
        const auto started = Steady::now();
        bool finished = false;
        model.refresh([&] {
            finished = true;
            loop.quit();
        });
        if (!finished) loop.exec();
        total += std::chrono::duration<double>(Steady::now() - started).count();
        tick.stop();
    }
    return {total / rounds, stall};
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QString big = bigLog();
    QTemporaryDir dir;
    const Paths paths = makeVault(dir.path() + "/vault");

    // A 1 KB log of the same records.
    QFile source(big);
    source.open(QIODevice::ReadOnly);
    QByteArray small = source.read(1024);
    small.truncate(small.lastIndexOf('\n') + 1);
    FileIO::replaceFile(paths.auditLog(), small);

    AppModel::Options options;
    options.environment = toolEnv;
    options.environment.insert("PASSAGE_DIR", paths.root());
    AppModel model(options);
    timeRefresh(model, 2);  // warm up
    const Refresh smallRefresh = timeRefresh(model, 10);
    const long peakBefore = peakKilobytes();

    QFile::remove(paths.auditLog());
    if (!QFile::link(big, paths.auditLog())) throw std::runtime_error("cannot link the big log");
    timeRefresh(model, 1);
    const Refresh bigRefresh = timeRefresh(model, 10);
    const long peakAfter = peakKilobytes();
    if (model.auditRecords().size() != 1000) throw std::runtime_error("the activity list is not full");

    const Audit audit(paths);
    double tail = 0;
    for (int i = 0; i < 20; ++i) {
        const auto started = Steady::now();
        const auto records = audit.records(1000);
        tail += std::chrono::duration<double>(Steady::now() - started).count();
        if (records.size() != 1000) throw std::runtime_error("records(1000) came short");
    }

    std::printf("refresh with a 1 KB audit.log %.1f ms, with 1 GB %.1f ms: ratio %.2f (aim <= 1.1)\n",
                smallRefresh.seconds * 1000, bigRefresh.seconds * 1000, bigRefresh.seconds / smallRefresh.seconds);
    std::printf("records(1000) on 1 GB: %.2f ms\n", tail / 20 * 1000);
    std::printf("peak RSS growth: %.1f MB (aim < 64 MB)\n", double(peakAfter - peakBefore) / 1024);
    std::printf("longest GUI-thread stall: %.1f ms with 1 KB, %.1f ms with 1 GB (aim < 50 ms)\n",
                smallRefresh.longestStallMs, bigRefresh.longestStallMs);
    return 0;
}
