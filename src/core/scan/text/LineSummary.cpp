#include "LineSummary.h"

#include "Avx2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vemra::lineSummary {

namespace {

enum ByteClass : unsigned char {
    tokenChar = 1,    // [A-Za-z0-9_.-]: every known token is a run of these
    letterSpace = 2,  // [A-Za-z \t\v\f\r]: all a bare label line may hold (ASCII)
    codeChar = 4,     // [A-Za-z0-9 .)\t\v\f\r-]: all a recovery-code line may hold (ASCII)
    spaceChar = 8,    // ASCII white space within a line
    colonChar = 16,
    equalsChar = 32,
    highByte = 64,    // part of a non-ASCII character
    blankChar = 128,  // space or tab: what trimming removes from an ASCII line
};

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        const bool space = c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
        unsigned char v = 0;
        if (alpha || digit || c == '_' || c == '.' || c == '-') v |= tokenChar;
        if (alpha || space) v |= letterSpace;
        if (alpha || digit || space || c == '.' || c == ')' || c == '-') v |= codeChar;
        if (space) v |= spaceChar;
        if (c == ':') v |= colonChar;
        if (c == '=') v |= equalsChar;
        if (c >= 0x80) v |= highByte;
        if (c == ' ' || c == '\t') v |= blankChar;
        t[size_t(c)] = v;
    }
    return t;
}();

}  // namespace

namespace {

constexpr std::array<unsigned char, 256> bitCounts = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = (unsigned char)((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) +
                                                                  ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
    return t;
}();

// What the pass over the text notes beside the byte classes.
enum : unsigned {
    colonSlash = 256,  // a ":" followed by "/", as in "://"
    labelPair = 512,   // some ":" or "=" has, before it, the last two letters of a label word, or some part of a name does
};

// The last two letters that the label words of the label rules end in,
// lowercased: one table look-up per sign.
constexpr std::array<uint64_t, 1024> labelWordEndings = [] {
    std::array<uint64_t, 1024> t{};
    for (const char* p : {"ss", "rd", "wd", "se", "et", "en", "ey", "al", "ls", "th", "ot", "in"}) {
        const unsigned key = (unsigned(static_cast<unsigned char>(p[0])) << 8) | static_cast<unsigned char>(p[1]);
        t[key >> 6] |= uint64_t(1) << (key & 63);
    }
    return t;
}();

// Whether bytes before `end` may end a label word; `start` is where the line begins.
bool endsLikeLabelWord(const char* data, size_t start, size_t end)
{
    if (end - start < 2) return false;
    const unsigned key = (unsigned(static_cast<unsigned char>(data[end - 2] | 0x20)) << 8) |
                         static_cast<unsigned char>(data[end - 1] | 0x20);
    return labelWordEndings[key >> 6] >> (key & 63) & 1;
}

// Whether the word before the sign at `sign` (white space between allowed)
// may be a label word; `start` is where the line begins.
bool labelEndingBefore(const char* data, size_t start, size_t sign)
{
    size_t end = sign;
    while (end > start && isAsciiSpace(data[end - 1])) --end;
    return endsLikeLabelWord(data, start, end);
}

// How far before the end of a setting's name a strong label word may end
// in it: the parts after it ("password_db"), up to three of twenty
// characters each with what joins them, as strongLabel takes them.
constexpr size_t namePartsReach = 3 * 21;

// Whether `f` holds for one of the places inside the name that ends at
// `end` where a part of it may end: before a "_" or "." or a hump's capital.
template <class F>
bool anyInnerPartEnd(const char* data, size_t start, size_t end, F f)
{
    const auto small = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    const size_t from = end - std::min(end - start, namePartsReach);
    for (size_t k = end; k-- > from;) {
        const char c = data[k];
        const bool capital = c >= 'A' && c <= 'Z';
        if (!(small(c) || capital || c == '_' || c == '.')) return false;
        if ((c == '_' || c == '.' || (capital && k > start && small(data[k - 1]))) && f(k)) return true;
    }
    return false;
}


std::atomic<bool> shortcutsEnabled{true};

// Every test passes: what the patterns see when the shortcuts are off.
LineInfo permissive()
{
    LineInfo info;
    info.ascii = false;
    info.colon = info.equals = info.endsWithColon = info.colonSlash = info.labelPair = true;
    info.longestTokenRun = 65535;
    return info;
}

// One pass over a whole text: splits it into lines as splitLines does and
// summarises each line for the tests above. The rules ask only whether a line
// holds a run of twenty token bytes or more, so runs are not measured further.
// Words are counted afterwards, on the few lines where they matter.
constexpr unsigned longRun = 20;

struct LineState {
    unsigned run = 0, seen = 0;
    bool longToken = false;

    // `runEnds` (bytes where a run of `longRun` token bytes is complete) and
    // `flags` hold one bit per byte for `width` bytes (at most 32).
    void add(unsigned runEnds, unsigned flags, unsigned width)
    {
        if (width == 0) return;
        const unsigned full = width == 32 ? ~0u : (1u << width) - 1;
        seen |= flags;
        longToken |= (runEnds & full) != 0;
    }
    // Byte by byte the two notes are not made: every line may hold either.
    void addByte(unsigned char c)
    {
        const unsigned v = byteClasses[c];
        seen |= v | colonSlash | labelPair;
        run = (v & tokenChar) ? run + 1 : 0;
        longToken |= run >= longRun;
    }
};

// Runs of non-space bytes in an ASCII line, counted up to five.
unsigned wordsUpToFive(std::string_view line)
{
    unsigned count = 0;
#if defined(__SSE2__)
    unsigned previousSpace = 1;
    for (size_t i = 0; i < line.size() && count <= 4; i += 16) {
        unsigned char chunk[16];
        const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data()) + i;
        if (line.size() - i < 16) {
            // The line's end, padded with spaces: no byte past it is read.
            std::memset(chunk, ' ', sizeof chunk);
            std::memcpy(chunk, p, line.size() - i);
            p = chunk;
        }
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                           _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('\t' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('\r' + 1))));
        const unsigned nonSpace = ~unsigned(_mm_movemask_epi8(space)) & 0xFFFF;
        const unsigned starts = nonSpace & ~((nonSpace << 1) | (previousSpace ? 0u : 1u));
        count += bitCounts[starts & 0xFF] + bitCounts[starts >> 8];
        previousSpace = !(nonSpace >> 15);
    }
#else
    bool inWord = false;
    for (unsigned char c : line) {
        const bool space = byteClasses[c] & spaceChar;
        if (!space && !inWord && ++count > 4) break;
        inWord = !space;
    }
#endif
    return std::min(count, 5u);
}

}  // namespace

LineInfo::LineInfo(std::string_view line, unsigned seen, unsigned longest)
{
    ascii = !(seen & highByte);
    colon = seen & colonChar;
    equals = seen & equalsChar;
    colonSlash = seen & lineSummary::colonSlash;
    labelPair = seen & lineSummary::labelPair;
    longestTokenRun = (unsigned short)std::min(longest, 65535u);
    // A bare label line has at most four words, a recovery code line three
    // and a blank line none: the words and character classes matter only
    // then, and counting stops at the fifth word. ":" and "=" belong to none
    // of the three classes.
    onlyLetterSpace = onlyCodeChars = blank = false;
    words = ascii && !colon && !equals ? (unsigned char)wordsUpToFive(line) : 5;
    if (words <= 4) {
        unsigned all = letterSpace | codeChar | blankChar;
        for (unsigned char c : line) all &= byteClasses[c];
        onlyLetterSpace = all & letterSpace;
        onlyCodeChars = all & codeChar;
        blank = all & blankChar;
    }
    if (colon) {
        size_t end = line.size();
        while (end > 0 && isAsciiSpace(line[end - 1])) --end;
        endsWithColon = !ascii || (end > 0 && line[end - 1] == ':');
    }
}

namespace {

#if defined(__SSE2__)
// The flags of a stretch of a line from which of its masks (in the order
// high, colons, signs, urls: bits 0 to 3) have a bit in it.
constexpr std::array<unsigned, 16> flagsOfKinds = [] {
    std::array<unsigned, 16> t{};
    for (unsigned k = 0; k < 16; ++k)
        t[k] = ((k & 1) ? unsigned(highByte) : 0u) | ((k & 2) ? unsigned(colonChar) : 0u) | ((k & 4) ? unsigned(equalsChar) : 0u) |
               ((k & 8) ? unsigned(colonSlash) : 0u);
    return t;
}();

// One bit per byte of thirty-two: the classes the pass below asks about.
struct Masks {
    unsigned token, high, colons, signs, slashes, newlines, joins, capitals, smalls;
};

// As two halves of sixteen bytes: every x86-64 processor has SSE2.
struct Sse2Masks {
    Masks operator()(const unsigned char* p) const
    {
        const Masks lo = half(p), hi = half(p + 16);
        return Masks{lo.token | hi.token << 16,     lo.high | hi.high << 16,         lo.colons | hi.colons << 16,
                     lo.signs | hi.signs << 16,     lo.slashes | hi.slashes << 16, lo.newlines | hi.newlines << 16,
                     lo.joins | hi.joins << 16,     lo.capitals | hi.capitals << 16, lo.smalls | hi.smalls << 16};
    }
    static Masks half(const unsigned char* p)
    {
        const auto range = [](__m128i x, char lo, char hi) {
            return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(x, _mm_set1_epi8(char(hi + 1))));
        };
        const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i digits = range(x, '0', '9'), capitals = range(x, 'A', 'Z'), smalls = range(x, 'a', 'z');
        const __m128i alnum = _mm_or_si128(_mm_or_si128(smalls, capitals), digits);
        const __m128i underscores = is(x, '_');
        const __m128i tokenBytes = _mm_or_si128(_mm_or_si128(alnum, underscores), range(x, '-', '.'));
        return Masks{unsigned(_mm_movemask_epi8(tokenBytes)), unsigned(_mm_movemask_epi8(x)),
                     unsigned(_mm_movemask_epi8(is(x, ':'))), unsigned(_mm_movemask_epi8(is(x, '='))),
                     unsigned(_mm_movemask_epi8(is(x, '/'))), unsigned(_mm_movemask_epi8(is(x, '\n'))),
                     unsigned(_mm_movemask_epi8(_mm_or_si128(underscores, is(x, '.')))), unsigned(_mm_movemask_epi8(capitals)),
                     unsigned(_mm_movemask_epi8(_mm_or_si128(smalls, digits)))};
    }
};

// All thirty-two at once, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i inRange(__m256i x, char lo, char hi)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(char(lo - 1))), _mm256_cmpgt_epi8(_mm256_set1_epi8(char(hi + 1)), x));
}
__attribute__((target("avx2"))) inline unsigned bitsOf(__m256i x, char c)
{
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(c))));
}

struct Avx2Masks {
    __attribute__((target("avx2"))) Masks operator()(const unsigned char* p) const
    {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i digits = inRange(x, '0', '9'), capitals = inRange(x, 'A', 'Z'), smalls = inRange(x, 'a', 'z');
        const __m256i underscores = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('_'));
        const __m256i tokenBytes = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(smalls, capitals), _mm256_or_si256(digits, underscores)),
                                                   inRange(x, '-', '.'));
        return Masks{unsigned(_mm256_movemask_epi8(tokenBytes)), unsigned(_mm256_movemask_epi8(x)), bitsOf(x, ':'),
                     bitsOf(x, '='), bitsOf(x, '/'), bitsOf(x, '\n'), unsigned(_mm256_movemask_epi8(underscores)) | bitsOf(x, '.'),
                     unsigned(_mm256_movemask_epi8(capitals)), unsigned(_mm256_movemask_epi8(_mm256_or_si256(smalls, digits)))};
    }
};
#endif

template <class MasksOf>
inline void pass(std::string_view text, Lines& lines, std::vector<LineInfo>& infos, [[maybe_unused]] MasksOf masksOf)
{
    lines.clear();
    infos.clear();
    const bool shortcuts = shortcutsEnabled.load(std::memory_order_relaxed);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    LineState state;
    size_t lineStart = 0;
    auto endLine = [&](size_t end) {
        std::string_view line = text.substr(lineStart, end - lineStart);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        infos.push_back(shortcuts ? LineInfo(line, state.seen, state.longToken ? 65535u : 0u) : permissive());
        state = LineState{};
        lineStart = end + 1;
    };
#if defined(__SSE2__)
    unsigned previousToken = 0, previousColonAtEnd = 0, previousSmallAtEnd = 0;
    // Thirty-two bytes at a time; `count` of them are the text's.
    auto block = [&](const unsigned char* p, size_t offset, unsigned count) {
        const unsigned valid = count == 32 ? ~0u : (1u << count) - 1;
        const Masks all = masksOf(p);
        const unsigned token = all.token & valid;
        const unsigned high = all.high & valid, colons = all.colons & valid;
        const unsigned signs = all.signs & valid, slashes = all.slashes & valid;
        // Where a part of a name begins after another: at a "_" or "." or a
        // hump's capital after a small letter or digit.
        const unsigned parts = (all.joins | (all.capitals & (all.smalls << 1 | previousSmallAtEnd))) & valid;
        previousSmallAtEnd = all.smalls >> 31;
        unsigned newlines = all.newlines & valid;
        // A ":" with "/" after it, marked where the pair begins in this block.
        const unsigned urls = (colons & slashes >> 1) | (previousColonAtEnd & slashes & 1u);
        previousColonAtEnd = colons >> 31;
        // Runs of token bytes over this block and the one before (a newline
        // is no token byte, so no run crosses a line end): bit i of `r` is
        // set when bytes i .. i + 19 all are token bytes; the run is complete
        // at i + 19, which for every run first falls in some block's half.
        const uint64_t both = uint64_t(previousToken) | uint64_t(token) << 32;
        uint64_t r = both & both >> 1;
        r &= r >> 2;
        r &= r >> 4;
        r &= r >> 8;
        r &= r >> (longRun - 16);
        const unsigned runEnds = unsigned((r << (longRun - 1)) >> 32);
        previousToken = token;
        // The four masks side by side: which of them have a bit in a stretch
        // is one test for all.
        const __m128i kinds = _mm_setr_epi32(int(high), int(colons), int(signs), int(urls));
        auto flagsIn = [&](unsigned shift, unsigned width) {
            const unsigned m = width == 32 ? ~0u : ((1u << width) - 1) << shift;
            const __m128i none = _mm_cmpeq_epi32(_mm_and_si128(kinds, _mm_set1_epi32(int(m))), _mm_setzero_si128());
            unsigned flags = flagsOfKinds[~unsigned(_mm_movemask_ps(_mm_castsi128_ps(none))) & 15];
            if (!(state.seen & labelPair)) {
                for (unsigned at = (colons | signs) & m; at; at &= at - 1)
                    if (labelEndingBefore(text.data(), lineStart, offset + unsigned(__builtin_ctz(at)))) {
                        flags |= labelPair;
                        break;
                    }
                // A strong label word followed by another part of a name
                // ("password_db", "password.db", "passwordDb").
                for (unsigned at = parts & m; at && !(flags & labelPair); at &= at - 1)
                    if (endsLikeLabelWord(text.data(), lineStart, offset + unsigned(__builtin_ctz(at)))) flags |= labelPair;
            }
            return flags;
        };
        unsigned from = 0;
        while (newlines) {
            const unsigned at = unsigned(__builtin_ctz(newlines));
            newlines &= newlines - 1;
            if (at > from) state.add(runEnds >> from, flagsIn(from, at - from), at - from);
            endLine(offset + at);
            from = at + 1;
        }
        if (from < count)
            state.add(from ? runEnds >> from : runEnds, flagsIn(from, count - from), count - from);
    };
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) block(bytes + i, i, 32);
    if (i < text.size()) {
        unsigned char rest[32] = {};
        std::memcpy(rest, bytes + i, text.size() - i);
        block(rest, i, unsigned(text.size() - i));
    }
#else
    for (size_t i = 0; i < text.size(); ++i) {
        if (bytes[i] == '\n') endLine(i);
        else state.addByte(bytes[i]);
    }
#endif
    endLine(text.size());
}

#if defined(__SSE2__)
// The whole pass is built a second time for AVX2, the mask function inlined.
__attribute__((target("avx2"), flatten)) void passWithAvx2(std::string_view text, Lines& lines, std::vector<LineInfo>& infos)
{
    pass(text, lines, infos, Avx2Masks{});
}
#endif

}  // namespace

void summarise(std::string_view text, Lines& lines, std::vector<LineInfo>& infos)
{
#if defined(__SSE2__)
    if (avx2::inUse()) passWithAvx2(text, lines, infos);
    else pass(text, lines, infos, Sse2Masks{});
#else
    pass(text, lines, infos, 0);
#endif
}

std::vector<LineInfo> lineInfos(const Lines& lines)
{
    std::vector<LineInfo> infos;
    infos.reserve(lines.size());
    Lines one;
    std::vector<LineInfo> summary;
    for (std::string_view line : lines) {
        summarise(line, one, summary);
        infos.push_back(summary.front());
    }
    return infos;
}

unsigned labelWordsBeforeSigns(std::string_view line)
{
    struct Word {
        std::string_view text;
        unsigned rules;
    };
    static constexpr Word words[] = {
        {"pass", mayStrong},   {"password", mayStrong}, {"passwd", mayStrong},    {"pwd", mayStrong},
        {"passphrase", mayStrong}, {"wachtwoord", mayStrong}, {"secret", mayStrong}, {"token", mayStrong},
        {"key", mayStrong | mayWeak}, {"credential", mayWeak}, {"credentials", mayWeak}, {"auth", mayWeak},
        {"root", mayWeak},     {"admin", mayWeak},      {"login", mayWeak},
    };
    unsigned found = 0;
    const char* data = line.data();
    // The rules of the label words that end at `end`, of `rules` only.
    const auto endingAt = [&](size_t end, unsigned rules) {
        if (!endsLikeLabelWord(data, 0, end)) return;
        for (const Word& w : words) {
            if (end < w.text.size() || (found & w.rules & rules) == (w.rules & rules)) continue;
            bool same = true;
            for (size_t k = 0; k < w.text.size() && same; ++k) {
                char c = data[end - w.text.size() + k];
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
                same = c == w.text[k];
            }
            if (same) found |= w.rules & rules;
        }
    };
    auto atSign = [&](size_t p) {
        size_t end = p;
        while (end > 0 && isAsciiSpace(data[end - 1])) --end;
        endingAt(end, mayStrong | mayWeak);
        // A strong label word may be a part of a longer name.
        if (!(found & mayStrong))
            anyInnerPartEnd(data, 0, end, [&](size_t k) {
                endingAt(k, mayStrong);
                return (found & mayStrong) != 0;
            });
    };
    size_t p = 0;
#if defined(__SSE2__)
    for (; p + 16 <= line.size() && found != (mayStrong | mayWeak); p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        unsigned signs = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')), _mm_cmpeq_epi8(x, _mm_set1_epi8('=')))));
        while (signs) {
            atSign(p + size_t(__builtin_ctz(signs)));
            signs &= signs - 1;
        }
    }
#endif
    for (; p < line.size() && found != (mayStrong | mayWeak); ++p)
        if (data[p] == ':' || data[p] == '=') atSign(p);
    return found;
}

bool isPowerShellEnv(std::string_view before)
{
    if (before.size() < 5) return false;
    const std::string_view drive = before.substr(before.size() - 5);
    return drive[0] == '$' && (drive[1] | 0x20) == 'e' && (drive[2] | 0x20) == 'n' && (drive[3] | 0x20) == 'v' && drive[4] == ':';
}

bool mayHoldEnvAssignment(std::string_view line)
{
    const auto at = [&](std::string_view name, size_t k, auto& word) {
        constexpr size_t n = sizeof word - 1;
        return name.size() - k >= n && std::memcmp(name.data() + k, word, n) == 0;
    };
    for (size_t sign = line.find('='); sign != std::string_view::npos; sign = line.find('=', sign + 1)) {
        size_t end = sign;
        while (end > 0 && isAsciiSpace(line[end - 1])) --end;
        size_t begin = end;
        while (begin > 0 && ((line[begin - 1] >= 'A' && line[begin - 1] <= 'Z') || (line[begin - 1] >= '0' && line[begin - 1] <= '9') ||
                             line[begin - 1] == '_'))
            --begin;
        if (begin == end || line[begin] < 'A' || line[begin] > 'Z') continue;
        if (begin > 0 && !isAsciiSpace(line[begin - 1]) && std::string_view(";&|(`").find(line[begin - 1]) == std::string_view::npos &&
            !(line[begin - 1] == ':' && isPowerShellEnv(line.substr(0, begin))))
            continue;
        const std::string_view name = line.substr(begin, end - begin);
        for (size_t k = 0; k + 3 <= name.size(); ++k) {
            switch (name[k]) {
            case 'K': if (at(name, k, "KEY")) return true; break;
            case 'S': if (at(name, k, "SECRET")) return true; break;
            case 'T': if (at(name, k, "TOKEN")) return true; break;
            case 'P': if (at(name, k, "PASS") || at(name, k, "PWD")) return true; break;
            case 'D': if (at(name, k, "DSN")) return true; break;
            case 'C': if (at(name, k, "CREDENTIALS")) return true; break;
            default: break;
            }
        }
    }
    return false;
}

bool mayBeColonLabel(std::string_view line, const LineInfo& info)
{
    if (!info.endsWithColon) return false;
    if (!info.ascii) return true;
    if (info.equals) return false;
    size_t end = line.size();
    while (end > 0 && isAsciiSpace(line[end - 1])) --end;
    return line.find(':') == end - 1;
}

void setShortcuts(bool enabled) { shortcutsEnabled.store(enabled); }

}  // namespace vemra::lineSummary
