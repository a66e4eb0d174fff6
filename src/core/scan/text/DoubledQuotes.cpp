#include "DoubledQuotes.h"

#include "Avx2.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vemra::escapes {

#if defined(__SSE2__)
namespace {

// holdsDoubled's loop thirty-two bytes at a time; what is left, from `i` on, is its own.
__attribute__((target("avx2"))) bool holdsDoubledWithAvx2(const char* p, size_t size, char a, char b, size_t& i)
{
    const __m256i first = _mm256_set1_epi8(a), second = _mm256_set1_epi8(b);
    for (; i + 33 <= size; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const __m256i quote = _mm256_or_si256(_mm256_cmpeq_epi8(x, first), _mm256_cmpeq_epi8(x, second));
        if (_mm256_movemask_epi8(_mm256_and_si256(quote, _mm256_cmpeq_epi8(x, next)))) return true;
    }
    return false;
}

}  // namespace
#endif

// Sixteen bytes at a time (thirty-two with AVX2), each against the byte after
// it: a search for the pair would stop at every single quote of a file of code.
bool holdsDoubled(std::string_view text, char a, char b)
{
    const char* p = text.data();
    size_t i = 0;
#if defined(__SSE2__)
    if (avx2::inUse() && holdsDoubledWithAvx2(p, text.size(), a, b, i)) return true;
    const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
    for (; i + 17 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, second));
        if (_mm_movemask_epi8(_mm_and_si128(quote, _mm_cmpeq_epi8(x, next)))) return true;
    }
#endif
    for (; i + 1 < text.size(); ++i)
        if ((p[i] == a || p[i] == b) && p[i + 1] == p[i]) return true;
    return false;
}

}  // namespace vemra::escapes
