// Share generation and combination of a 32-byte key against the PBKDF2 work
// they cannot avoid: one Feistel encryption is four PBKDF2-HMAC-SHA256 runs of
// 2500 iterations each, so the difference is the cost of our own code.
#include "core/trusted/SLIP39.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

using namespace vemra;

namespace {

void bareFeistelPbkdf2(benchmark::State& state)
{
    unsigned char out[16];
    const unsigned char salt[8 + 16] = {};
    const char password[1] = {0};
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round) {
            PKCS5_PBKDF2_HMAC(password, 1, salt, sizeof salt, 2500, EVP_sha256(), sizeof out, out);
        }
        benchmark::DoNotOptimize(out);
    }
}

void generate(benchmark::State& state)
{
    const Bytes secret = SLIP39::randomBytes(32);
    const int threshold = int(state.range(0)), count = int(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(SLIP39::generate(secret, threshold, count, ""));
}

void combine(benchmark::State& state)
{
    const Bytes secret = SLIP39::randomBytes(32);
    const int threshold = int(state.range(0)), count = int(state.range(1));
    const QStringList shares = SLIP39::generate(secret, threshold, count, "").mid(0, threshold);
    for (auto _ : state) benchmark::DoNotOptimize(SLIP39::combine(shares, ""));
}

}  // namespace

BENCHMARK(bareFeistelPbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(generate)->Args({1, 1})->Args({3, 5})->Args({16, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(combine)->Args({1, 1})->Args({3, 5})->Args({16, 16})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
