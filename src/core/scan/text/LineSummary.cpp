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

struct LabelWord {
    std::string_view text;
    unsigned rules;
};
constexpr LabelWord labelWords[] = {
    {"pass", mayStrong},   {"password", mayStrong}, {"passwd", mayStrong},    {"pwd", mayStrong},
    {"passphrase", mayStrong}, {"wachtwoord", mayStrong}, {"secret", mayStrong}, {"token", mayStrong},
    {"key", mayStrong | mayWeak}, {"credential", mayWeak}, {"credentials", mayWeak}, {"auth", mayWeak},
    {"root", mayWeak},     {"admin", mayWeak},      {"login", mayWeak},
};

// Each byte's letter, 1 to 26 in either case, or 0 for a byte that is none.
constexpr std::array<unsigned char, 256> letterCodes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = t[size_t(c - 32)] = (unsigned char)(c - 'a' + 1);
    return t;
}();

// For two letters, the label words that end in them: one bit for each. Few
// end alike, so a word is compared whole only where its last two letters
// stand.
constexpr std::array<uint16_t, 1024> labelWordsByEnding = [] {
    std::array<uint16_t, 1024> t{};
    for (size_t w = 0; w < std::size(labelWords); ++w) {
        const std::string_view s = labelWords[w].text;
        const unsigned first = letterCodes[static_cast<unsigned char>(s[s.size() - 2])];
        t[first << 5 | letterCodes[static_cast<unsigned char>(s[s.size() - 1])]] |= uint16_t(1u << w);
    }
    return t;
}();

// The label words that may end in the bytes `a` and `b`.
unsigned wordsEndingIn(char a, char b)
{
    return labelWordsByEnding[unsigned(letterCodes[static_cast<unsigned char>(a)]) << 5 | letterCodes[static_cast<unsigned char>(b)]];
}

// The rules, of `rules`, of `words` that end at `end` in any case; `start`
// is where the line begins.
[[gnu::noinline]] unsigned wholeLabelWords(const char* data, size_t start, size_t end, unsigned words, unsigned rules)
{
    unsigned found = 0;
    for (; words; words &= words - 1) {
        const LabelWord& w = labelWords[__builtin_ctz(words)];
        if (!(w.rules & rules) || end - start < w.text.size()) continue;
        bool same = true;
        for (size_t k = 0; k < w.text.size() && same; ++k) {
            char c = data[end - w.text.size() + k];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            same = c == w.text[k];
        }
        if (same) found |= w.rules & rules;
    }
    return found;
}

// The rules, of `rules`, of the label words that end at `end` in any case;
// `start` is where the line begins.
unsigned labelWordsEndingAt(const char* data, size_t start, size_t end, unsigned rules)
{
    if (end - start < 2) return 0;
    const unsigned words = wordsEndingIn(data[end - 2], data[end - 1]);
    return words ? wholeLabelWords(data, start, end, words, rules) : 0u;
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

// What an environment variable's name may end in.
bool endsName(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

std::atomic<bool> shortcutsEnabled{true};

// Every test passes: what the patterns see when the shortcuts are off.
LineInfo permissive()
{
    LineInfo info;
    info.ascii = false;
    info.colon = info.equals = info.endsWithColon = info.colonSlash = info.labelPair = info.envName = true;
    info.longestTokenRun = 255;
    return info;
}

// A line as the rules read it: without carriage returns at either end.
std::string_view withoutCarriageReturns(const char* begin, size_t size)
{
    if (size > 0 && (begin[0] == '\r' || begin[size - 1] == '\r')) {
        while (size > 0 && begin[0] == '\r') ++begin, --size;
        while (size > 0 && begin[size - 1] == '\r') --size;
    }
    return std::string_view(begin, size);
}

// What the pass over the text notes of a line.
enum : unsigned {
    noteHigh = 1,       // a byte of a non-ASCII character
    noteColon = 2,
    noteEquals = 4,
    noteUrl = 8,        // a ":" followed by "/", as in "://"
    noteLabel = 16,     // a label word before some ":" or "=" (white space between allowed), or a strong one before a part of a name
    noteEnv = 32,       // a capital, digit or "_" before some "=" (white space between allowed)
    noteLongToken = 64, // a run of twenty token bytes or more
    noteKinds = 128,
};

// A line's summary from its notes, but for what is looked up in the line
// itself: its words where it holds no sign, its end where it holds a ":".
constexpr std::array<LineInfo, noteKinds> summaries = [] {
    std::array<LineInfo, noteKinds> t{};
    for (unsigned notes = 0; notes < noteKinds; ++notes) {
        LineInfo& info = t[notes];
        info.ascii = !(notes & noteHigh);
        info.colon = notes & noteColon;
        info.equals = notes & noteEquals;
        info.colonSlash = notes & noteUrl;
        info.labelPair = notes & noteLabel;
        info.envName = notes & noteEnv;
        info.longestTokenRun = (notes & noteLongToken) ? 255 : 0;
        info.onlyLetterSpace = info.onlyCodeChars = info.blank = false;
        info.words = 5;
        info.endsWithColon = info.colon && !info.ascii;
    }
    return t;
}();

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

// Adds the summary of a line (carriage returns already removed from its
// ends) from what the pass over the text noted of it. (Made where it is
// kept: a copy of it would be taken apart and put together byte by byte.)
void addSummary(std::vector<LineInfo>& infos, std::string_view line, unsigned notes)
{
    LineInfo& info = infos.emplace_back(summaries[notes]);
    if (!(notes & (noteHigh | noteColon | noteEquals))) {
        // A bare label line has at most four words, a recovery code line
        // three and a blank line none: the words and character classes
        // matter only then, and counting stops at the fifth word. ":" and
        // "=" belong to none of the three classes.
        info.words = (unsigned char)wordsUpToFive(line);
        if (info.words <= 4) {
            unsigned all = letterSpace | codeChar | blankChar;
            for (unsigned char c : line) all &= byteClasses[c];
            info.onlyLetterSpace = all & letterSpace;
            info.onlyCodeChars = all & codeChar;
            info.blank = all & blankChar;
        }
    } else if ((notes & (noteHigh | noteColon)) == noteColon) {
        size_t end = line.size();
        while (end > 0 && isAsciiSpace(line[end - 1])) --end;
        info.endsWithColon = end > 0 && line[end - 1] == ':';
    }
}

// One pass over a whole text: splits it into lines as split does and
// summarises each line for the tests above. The rules ask only whether a line
// holds a run of twenty token bytes or more, so runs are not measured further.
constexpr unsigned longRun = 20;

#if defined(__SSE2__)
// One bit per byte of thirty-two: the classes the pass below asks about.
struct Masks {
    unsigned token, high, colons, equals, slashes, newlines, joins, capitals, smalls;
};

// As two halves of sixteen bytes: every x86-64 processor has SSE2.
struct Sse2Masks {
    Masks operator()(const unsigned char* p) const
    {
        const Masks lo = half(p), hi = half(p + 16);
        return Masks{lo.token | hi.token << 16,     lo.high | hi.high << 16,         lo.colons | hi.colons << 16,
                     lo.equals | hi.equals << 16,   lo.slashes | hi.slashes << 16,   lo.newlines | hi.newlines << 16,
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

// All thirty-two at once, where the processor has AVX2. The bytes it
// compares with are read from memory: built in registers, as a compiler
// would have it, each costs three instructions in every block.
struct alignas(32) Splat {
    unsigned char bytes[32];
};
constexpr Splat splat(char c)
{
    Splat s{};
    for (unsigned char& b : s.bytes) b = static_cast<unsigned char>(c);
    return s;
}
struct Splats {
    Splat slash = splat('/'), colon = splat(':'), at = splat('@'), bracket = splat('['), backtick = splat('`'), brace = splat('{'),
          comma = splat(','), underscore = splat('_'), dot = splat('.'), equals = splat('='), newline = splat('\n');
};
alignas(32) constexpr Splats splats;

struct Avx2Masks {
    const Splats* k;  // where the compiler does not see what they hold

    __attribute__((target("avx2"))) static __m256i get(const Splat& s) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.bytes)); }
    // Bytes strictly between `below` and `above`.
    __attribute__((target("avx2"))) static __m256i between(__m256i x, const Splat& below, const Splat& above)
    {
        return _mm256_and_si256(_mm256_cmpgt_epi8(x, get(below)), _mm256_cmpgt_epi8(get(above), x));
    }
    __attribute__((target("avx2"))) static unsigned bitsOf(__m256i x) { return unsigned(_mm256_movemask_epi8(x)); }

    __attribute__((target("avx2"))) Masks operator()(const unsigned char* p) const
    {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i digits = between(x, k->slash, k->colon), capitals = between(x, k->at, k->bracket),
                      smalls = between(x, k->backtick, k->brace);
        const __m256i underscores = _mm256_cmpeq_epi8(x, get(k->underscore));
        const __m256i smallsDigits = _mm256_or_si256(smalls, digits);
        const __m256i tokenBytes =
            _mm256_or_si256(_mm256_or_si256(smallsDigits, capitals), _mm256_or_si256(underscores, between(x, k->comma, k->slash)));
        return Masks{bitsOf(tokenBytes),
                     bitsOf(x),
                     bitsOf(_mm256_cmpeq_epi8(x, get(k->colon))),
                     bitsOf(_mm256_cmpeq_epi8(x, get(k->equals))),
                     bitsOf(_mm256_cmpeq_epi8(x, get(k->slash))),
                     bitsOf(_mm256_cmpeq_epi8(x, get(k->newline))),
                     bitsOf(_mm256_or_si256(underscores, _mm256_cmpeq_epi8(x, get(k->dot)))),
                     bitsOf(capitals),
                     bitsOf(smallsDigits)};
    }
};
#endif

template <class MasksOf>
inline void pass(std::string_view text, Lines& lines, std::vector<LineInfo>& infos, [[maybe_unused]] MasksOf masksOf)
{
    lines.clear();
    infos.clear();
    const bool shortcuts = shortcutsEnabled.load(std::memory_order_relaxed);
    const char* const data = text.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    unsigned notes = 0;  // of the line being read
    size_t lineStart = 0;
    auto endLine = [&](size_t end, unsigned lineNotes) {
        const std::string_view line = withoutCarriageReturns(data + lineStart, end - lineStart);
        lines.push_back(line);
        if (shortcuts) addSummary(infos, line, lineNotes);
        else infos.push_back(permissive());
        lineStart = end + 1;
    };
#if defined(__SSE2__)
    unsigned previousToken = 0, previousColonAtEnd = 0, previousSmallAtEnd = 0;
    // The lines that end in a block: where, and what each holds. They are
    // stored once the block is read, so that reading it calls nothing.
    struct Ending {
        unsigned at, notes;
    };
    Ending endings[32];
    // Thirty-two bytes at a time; `count` of them are the text's. Gives the
    // number of lines that end in them.
    auto block = [&](const unsigned char* p, size_t offset, unsigned count) {
        const unsigned valid = count == 32 ? ~0u : (1u << count) - 1;
        const Masks all = masksOf(p);
        const unsigned newlines = all.newlines & valid, token = all.token & valid, high = all.high & valid;
        const unsigned colons = all.colons & valid, equals = all.equals & valid, slashes = all.slashes & valid;
        // Where a part of a name begins after another: at a "_" or "." or a
        // hump's capital after a small letter or digit.
        const unsigned parts = (all.joins | (all.capitals & (all.smalls << 1 | previousSmallAtEnd))) & valid;
        previousSmallAtEnd = all.smalls >> 31;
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

        // Each line of the block is marked where it ends: at its newline, or
        // at bit 32 for the one that goes on past the block.
        const uint64_t lineEnds = uint64_t(newlines) | uint64_t(1) << 32;
        const auto lineEndAfter = [&](unsigned k) {
            const uint64_t later = lineEnds >> (k + 1) << (k + 1);
            return later & (~later + 1);
        };
        const auto lineStartBefore = [&](unsigned k) {
            const unsigned earlier = newlines & ((1u << k) - 1);
            return earlier ? offset + 32 - unsigned(__builtin_clz(earlier)) : lineStart;
        };
        // The word before each sign (white space between allowed): a label
        // word, or the end of an environment variable's name; and a strong
        // label word before a part of a name ("password_db", "secretKey").
        // A word is compared whole only where its last two letters stand.
        uint64_t labelLines = 0, envLines = 0;
        for (unsigned at = colons | equals; at; at &= at - 1) {
            const unsigned k = unsigned(__builtin_ctz(at));
            const size_t sign = offset + k;
            size_t end = sign;
            while (end > 0 && isAsciiSpace(data[end - 1])) --end;
            if (end == 0) continue;
            if (data[sign] == '=' && endsName(data[end - 1])) envLines |= lineEndAfter(k);
            if (end >= 2) {
                const unsigned words = wordsEndingIn(data[end - 2], data[end - 1]);
                if (words && wholeLabelWords(data, lineStartBefore(k), end, words, mayStrong | mayWeak)) labelLines |= lineEndAfter(k);
            }
        }
        for (unsigned at = parts; at; at &= at - 1) {
            const unsigned k = unsigned(__builtin_ctz(at));
            const size_t part = offset + k;
            if (part < 2) continue;
            const unsigned words = wordsEndingIn(data[part - 2], data[part - 1]);
            if (words && wholeLabelWords(data, lineStartBefore(k), part, words, mayStrong)) labelLines |= lineEndAfter(k);
        }
        const bool rare = (high | urls | runEnds) != 0 || (labelLines | envLines) != 0;
        if (!newlines) {
            notes |= unsigned(colons != 0) * noteColon | unsigned(equals != 0) * noteEquals;
            if (rare)
                notes |= unsigned(high != 0) * noteHigh | unsigned(urls != 0) * noteUrl | unsigned(labelLines != 0) * noteLabel |
                         unsigned(envLines != 0) * noteEnv | unsigned(runEnds != 0) * noteLongToken;
            return 0u;
        }
        // Which lines hold a byte of a kind: adding its mask to the bits
        // that are no newline carries each of its bytes up to the end of
        // its line, and no further. Signs are common; the rest is rare.
        const uint64_t notNewlines = ~newlines;
        const auto holding = [&](unsigned kind) { return (notNewlines + kind) & lineEnds; };
        const uint64_t withColon = holding(colons), withEquals = holding(equals);
        uint64_t withHigh = 0, withUrl = 0, withRun = 0;
        if (rare) withHigh = holding(high), withUrl = holding(urls), withRun = holding(runEnds);
        const auto notesAt = [&](unsigned end) {
            unsigned held = unsigned(withColon >> end & 1) * noteColon | unsigned(withEquals >> end & 1) * noteEquals;
            if (rare)
                held |= unsigned(withHigh >> end & 1) * noteHigh | unsigned(withUrl >> end & 1) * noteUrl |
                        unsigned(labelLines >> end & 1) * noteLabel | unsigned(envLines >> end & 1) * noteEnv |
                        unsigned(withRun >> end & 1) * noteLongToken;
            return held;
        };
        unsigned n = 0;
        for (unsigned at = newlines; at; at &= at - 1) {
            const unsigned end = unsigned(__builtin_ctz(at));
            endings[n++] = {end, notes | notesAt(end)};
            notes = 0;
        }
        notes |= notesAt(32);
        return n;
    };
    const auto ended = [&](size_t offset, unsigned n) {
        for (unsigned k = 0; k < n; ++k) endLine(offset + endings[k].at, endings[k].notes);
    };
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) ended(i, block(bytes + i, i, 32));
    if (i < text.size()) {
        unsigned char rest[32] = {};
        std::memcpy(rest, bytes + i, text.size() - i);
        ended(i, block(rest, i, unsigned(text.size() - i)));
    }
#else
    // Byte by byte only the classes are noted: every line may hold a label,
    // an address or a name.
    unsigned run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c == '\n') {
            endLine(i, notes);
            notes = run = 0;
            continue;
        }
        const unsigned v = byteClasses[c];
        notes |= noteUrl | noteLabel | noteEnv | ((v & highByte) ? noteHigh : 0u) | ((v & colonChar) ? noteColon : 0u) |
                 ((v & equalsChar) ? noteEquals : 0u);
        run = (v & tokenChar) ? run + 1 : 0;
        if (run >= longRun) notes |= noteLongToken;
    }
#endif
    endLine(text.size(), notes);
}

#if defined(__SSE2__)
// The whole pass is built a second time for AVX2, the mask function inlined.
__attribute__((target("avx2"), flatten)) void passWithAvx2(std::string_view text, Lines& lines, std::vector<LineInfo>& infos)
{
    const Splats* constants = &splats;
    asm("" : "+r"(constants));
    pass(text, lines, infos, Avx2Masks{constants});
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

namespace {

size_t lineFeedsIn(std::string_view text)
{
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
        count += bitCounts[feeds & 0xFF] + bitCounts[feeds >> 8];
    }
#endif
    for (; i < text.size(); ++i) count += text[i] == '\n';
    return count;
}

}  // namespace

void split(std::string_view text, Lines& lines)
{
    lines.clear();
    lines.reserve(lineFeedsIn(text) + 1);
    for (size_t start = 0;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(withoutCarriageReturns(text.data() + start, end - start));
        if (end == text.size()) return;
        start = end + 1;
    }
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
    unsigned found = 0;
    const char* data = line.data();
    auto atSign = [&](size_t p) {
        size_t end = p;
        while (end > 0 && isAsciiSpace(data[end - 1])) --end;
        found |= labelWordsEndingAt(data, 0, end, (mayStrong | mayWeak) & ~found);
        // A strong label word may be a part of a longer name.
        if (!(found & mayStrong))
            anyInnerPartEnd(data, 0, end, [&](size_t k) {
                found |= labelWordsEndingAt(data, 0, k, mayStrong);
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
    // Whether `word` stands in `name` at `k` (compared byte by byte: the
    // words are short, a call to compare them is not).
    const auto at = [](std::string_view name, size_t k, std::string_view word) {
        if (name.size() - k < word.size()) return false;
        for (size_t j = 0; j < word.size(); ++j)
            if (name[k + j] != word[j]) return false;
        return true;
    };
    for (size_t sign = line.find('='); sign != std::string_view::npos; sign = line.find('=', sign + 1)) {
        size_t end = sign;
        while (end > 0 && isAsciiSpace(line[end - 1])) --end;
        size_t begin = end;
        while (begin > 0 && endsName(line[begin - 1])) --begin;
        if (begin == end || line[begin] < 'A' || line[begin] > 'Z') continue;
        if (begin > 0) {
            const char before = line[begin - 1];
            const bool opens = isAsciiSpace(before) || before == ';' || before == '&' || before == '|' || before == '(' || before == '`';
            if (!opens && !(before == ':' && isPowerShellEnv(line.substr(0, begin)))) continue;
        }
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
