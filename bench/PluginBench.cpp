// Decrypting a small file with a stand-in plug-in key (access control "none")
// against a native X25519 identity, both through the real age. The ratio of
// the two is the cost of age starting our plug-in and the P-256 work.
#include "core/Age.h"
#include "core/Subprocess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace vemra;

namespace {

// Built once, on the first call to keys(). Its temporary folder holds both identities and both
// sealed files until the static is destroyed at exit.
struct Keys {
    QTemporaryDir dir;
    Environment env {{"PATH", QStringLiteral(VEMRA_PLUGIN_DIR ":/usr/bin:/bin")}, {"HOME", "/nonexistent"}};
    // Members are initialised in declaration order, so `dir` already exists when these paths are
    // taken from it.
    QString pluginId = dir.filePath("plugin.id"), nativeId = dir.filePath("native.id");
    QString pluginFile = dir.filePath("plugin.age"), nativeFile = dir.filePath("native.age");

    // Both key generators print the recipient on stderr after the "Public key: " prefix. A
    // non-zero status throws with that stderr text.
    static QString recipientFrom(const SubprocessResult& r)
    {
        if (r.status != 0) throw std::runtime_error(r.stderrText().toStdString());
        return r.stderrText().remove("Public key: ");
    }

    void seal(const QString& recipient, const QString& file)
    {
        const QString recipients = file + ".recipients";
        QFile f(recipients);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write recipients");
        f.write((recipient + "\n").toUtf8());
        f.close();
        // Encrypts a fixed short text to the single recipient in the file written above.
        const Bytes sealed = Age(env, Age::Terminal::detach, {}).encrypt(toBytes(QByteArrayView("a small secret\n")), recipients);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write file");
        out.write(view(sealed).toByteArray());
    }

    Keys()
    {
        // A plug-in key with access control "none" and a tag recipient, sealed into pluginFile.
        seal(recipientFrom(Subprocess::run(VEMRA_PLUGIN_DIR "/age-plugin-se",
                                           {"keygen", "--access-control", "none", "--recipient-type", "tag", "-o", pluginId}, env)),
             pluginFile);
        seal(recipientFrom(Subprocess::run("/usr/bin/age-keygen", {"-o", nativeId}, env)), nativeFile);
    }
};

Keys& keys()
{
    // The keys are built inside the benchmark function before its timed loop, so key generation
    // and sealing are not timed.
    static Keys k;
    return k;
}

void BM_DecryptNativeX25519(benchmark::State& state)
{
    const Age age(keys().env, Age::Terminal::detach, {});
    // Each iteration is a whole decryption, including starting age and, for the plug-in file, the
    // plug-in. DoNotOptimize keeps the result from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(age.decrypt(keys().nativeFile, keys().nativeId, std::nullopt));
}

void BM_DecryptStandInNoneKey(benchmark::State& state)
{
    const Age age(keys().env, Age::Terminal::detach, {});
    for (auto _ : state) benchmark::DoNotOptimize(age.decrypt(keys().pluginFile, keys().pluginId, std::nullopt));
}

}  // namespace

// Real time is used because the work happens in child processes, which this process's own
// processor time would miss. MinTime(2) runs each benchmark for at least two seconds.
BENCHMARK(BM_DecryptNativeX25519)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecryptStandInNoneKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
