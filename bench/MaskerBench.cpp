// Masker throughput with 100 secrets of 20-40 bytes, against a plain copy of
// the same chunks into a fresh output buffer (what feed() costs at least).
#include "core/Masker.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace vemra;

namespace {

constexpr std::size_t streamSize = 8u << 20;
constexpr std::size_t chunkSize = 65536;

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=_-.:  \n";

struct Data {
    std::vector<MaskSecret> secrets;
    QByteArray stream;

    Data()
    {
        std::mt19937 rng(42);
        auto text = [&](std::size_t n) {
            QByteArray s;
            for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
            return s;
        };
        for (int i = 0; i < 100; ++i) {
            secrets.push_back({QString::fromLatin1(text(20 + rng() % 21)), QStringLiteral("s%1").arg(i)});
        }
        // Log-like text with a secret about every 4 KiB.
        while (std::size_t(stream.size()) < streamSize) {
            stream += text(4096);
            stream += secrets[rng() % secrets.size()].value.toLatin1();
        }
        stream.truncate(qsizetype(streamSize));
    }
};

const Data& data()
{
    static const Data d;
    return d;
}

void BM_PlainCopy(benchmark::State& state)
{
    const QByteArray& s = data().stream;
    for (auto _ : state) {
        for (qsizetype at = 0; at < s.size(); at += chunkSize) {
            const QByteArrayView chunk = QByteArrayView(s).sliced(at, std::min<qsizetype>(chunkSize, s.size() - at));
            Bytes out(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                      reinterpret_cast<const std::uint8_t*>(chunk.data()) + chunk.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.size());
}

void BM_Masker(benchmark::State& state)
{
    const QByteArray& s = data().stream;
    Masker masker(data().secrets);
    std::size_t replaced = 0;
    for (auto _ : state) {
        for (qsizetype at = 0; at < s.size(); at += chunkSize) {
            const Bytes out = masker.feed(QByteArrayView(s).sliced(at, std::min<qsizetype>(chunkSize, s.size() - at)));
            benchmark::DoNotOptimize(out.data());
            replaced += out.size();
        }
        const Bytes rest = masker.flush();
        benchmark::DoNotOptimize(rest.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.size());
    benchmark::DoNotOptimize(replaced);
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Masker)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
