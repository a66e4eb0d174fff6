#include "StepKills.h"

#include "TempDir.h"

#include <QRegularExpression>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace vemra::test {

QStringList Kill::arguments() const
{
    return {"-e", "trace=" + step, "-e", QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(step).arg(k)};
}

std::vector<Kill> everyKill(const QString& program, const QStringList& args, const Environment& environment,
                            const QByteArray& input)
{
    const TempDir dir;
    const QString log = dir.file("strace.log");
    const Bytes in = toBytes(QByteArrayView(input));
    const SubprocessResult r = Subprocess::run(
        "/usr/bin/strace", QStringList{"-qq", "-o", log, "-e", "trace=" + killSteps.join(','), program} + args,
        environment, &in);
    if (r.status != 0) throw std::runtime_error(args.join(' ').toStdString() + ": " + r.stderrText().toStdString());
    std::map<QString, int> counts;
    static const QRegularExpression call("\\b(" + killSteps.join('|') + ")\\(");
    for (const QString& line : QString::fromUtf8(readFile(log)).split('\n'))
        if (const auto m = call.match(line); m.hasMatch()) ++counts[m.captured(1)];
    std::vector<Kill> kills;
    for (const auto& [step, n] : counts)
        for (int k = 1; k <= n; ++k) kills.push_back({step, k});
    return kills;
}

SubprocessResult runKilled(const std::optional<Kill>& kill, const QString& program, const QStringList& args,
                           const Environment& environment, const QByteArray& input)
{
    const Bytes in = toBytes(QByteArrayView(input));
    if (!kill) return Subprocess::run(program, args, environment, &in);
    return Subprocess::run("/usr/bin/strace",
                           QStringList{"-qq", "-o", "/dev/null"} + kill->arguments() + QStringList{program} + args,
                           environment, &in);
}

Environment onVault(Environment environment, const QString& root)
{
    environment.insert("PASSAGE_DIR", root);
    return environment;
}

void parallel(size_t n, const std::function<void(size_t)>& task)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < n;) task(i);
        });
    for (std::thread& worker : workers) worker.join();
}

}  // namespace vemra::test
