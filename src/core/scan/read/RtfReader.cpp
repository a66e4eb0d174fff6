#include "RtfReader.h"

#include <array>
#include <cstring>
#include <vector>

namespace vemra::RtfReader {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80 to 0x9F are looked up in the table, at index b - 0x80; every other byte keeps its
// value as the code point, as Latin-1 does.
char16_t fromCp1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b); }

// A linear scan of a fixed list; plainText asks it only for the first control word of a group, so
// "{\fonttbl ...}" is skipped while "\info" in the middle of a group is not.
bool isDestination(std::string_view word)
{
    static constexpr std::string_view words[] = {
        "fonttbl",   "colortbl",   "stylesheet", "info",      "pict",          "object",     "header",    "headerl",
        "headerr",   "headerf",    "footer",     "footerl",   "footerr",       "footerf",    "fldinst",   "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl",
        "generator", "filetbl",    "revtbl",     "pgdsctbl",  "bkmkstart",     "bkmkend",    "xe",        "tc",
        "private",   "listtext",   "pntext",     "pntxta",    "pntxtb",        "expandedcolortbl", "mmathPr", "operator",
        "author",    "company",    "title",      "subject",   "keywords",      "comment",    "doccomm",   "nonshppict",
        "shppict",   "blipuid",    "template",   "userprops", "atnid",         "atnauthor",  "annotation", "falt",
    };
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

// Copied onto the stack at each '{', so a change made inside a group is undone at its '}'.
struct State {
    bool skip = false;  // inside a destination whose text is not content
    int uc = 1;         // characters to skip after \uN
};

}  // namespace

std::optional<QString> plainText(std::string_view rtf)
{
    // Only whitespace may come before the "{\rtf" signature; anything else, or input too short to
    // hold it, yields nothing.
    size_t start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n')) ++start;
    if (rtf.substr(start, 5) != "{\\rtf") return std::nullopt;

    // Groups deeper than this share the state of the deepest one kept; the
    // counter still balances the braces.
    constexpr size_t maximumDepth = 512;
    // The outer state is never popped, so stray closing braces leave one state in place.
    std::vector<State> stack{State{}};
    size_t extraDepth = 0;
    QString out;
    out.reserve(qsizetype(rtf.size() / 2));
    int pendingSkip = 0;  // fallback characters still to drop after \uN
    // True only between a '{' and the next character; any other character, a line break included,
    // clears it.
    bool groupStart = false;

    // A pending fallback character is consumed even inside a skipped group, so the count stays
    // right across skipped text.
    auto emit = [&](char16_t c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!stack.back().skip) out.append(QChar(c));
    };

    size_t i = start;
    const size_t n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            // Past 512 open groups no state is pushed; extraDepth counts those groups, and their
            // closing braces decrement it before any pop.
            if (stack.size() < maximumDepth) stack.push_back(stack.back());
            else ++extraDepth;
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (extraDepth > 0) --extraDepth;
            else if (stack.size() > 1) stack.pop_back();
            groupStart = false;
            pendingSkip = 0;
            ++i;
            continue;
        }
        const bool atGroupStart = groupStart;
        groupStart = false;
        // Raw line breaks in RTF are layout only; paragraphs come from \par.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            emit(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : fromCp1252(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        // A control symbol or a control word.
        if (i + 1 >= n) break;
        const char s = rtf[i + 1];
        // A control symbol: a backslash and one non-letter, consumed together.
        if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
            i += 2;
            switch (s) {
            case '\\': case '{': case '}': emit(char16_t(s)); break;
            case '~': emit(0x00A0); break;
            case '_': emit(0x2011); break;
            case '\r': case '\n': emit(u'\n'); break;
            // \* marks an ignorable destination, so the rest of the current group is dropped.
            case '*': stack.back().skip = true; break;
            case '\'': {
                auto hex = [](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                // Needs two hex digits: \'e9 emits 0xE9 ('é'). Otherwise the "\'" is dropped and
                // whatever follows is read as text.
                if (i + 1 < n && hex(rtf[i]) >= 0 && hex(rtf[i + 1]) >= 0) {
                    emit(fromCp1252(static_cast<unsigned char>(hex(rtf[i]) * 16 + hex(rtf[i + 1]))));
                    i += 2;
                }
                break;
            }
            default: break;  // \- optional hyphen, \| and others carry no text
            }
            continue;
        }
        size_t j = i + 1;
        while (j < n && j - i <= 32 && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z'))) ++j;
        const std::string_view word = rtf.substr(i + 1, j - i - 1);
        bool hasParam = false, negative = false;
        long long param = 0;
        if (j < n && rtf[j] == '-') {
            negative = true;
            ++j;
        }
        size_t digits = 0;
        while (j < n && rtf[j] >= '0' && rtf[j] <= '9') {
            // Only the first ten digits count, which keeps param far inside long long; further
            // digits are consumed and ignored.
            if (digits++ < 10) param = param * 10 + (rtf[j] - '0');
            hasParam = true;
            ++j;
        }
        if (negative) param = -param;
        // One space after a control word is its delimiter and belongs to it.
        if (j < n && rtf[j] == ' ') ++j;
        i = j;

        if (word == "bin" && hasParam) {
            // \binN skips N raw bytes, braces included, clamped to what remains; a negative N
            // skips nothing.
            i += size_t(std::max<long long>(0, std::min<long long>(param, (long long)(n - i))));
            continue;
        }
        if (word == "u" && hasParam) {
            const int unit = int(param < 0 ? param + 65536 : param) & 0xFFFF;
            emit(char16_t(unit));
            // The next uc characters are the fallback for readers without Unicode and are dropped
            // by emit.
            pendingSkip = stack.back().uc;
            continue;
        }
        if (word == "uc" && hasParam) {
            // Clamped to 0 to 16; the value lasts until this group closes.
            stack.back().uc = int(std::max<long long>(0, std::min<long long>(param, 16)));
            continue;
        }
        // Only the first word of a group marks a destination.
        if (atGroupStart && isDestination(word)) {
            stack.back().skip = true;
            continue;
        }
        // Content-bearing words; a skipped fallback counts a word as one character.
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") emit(u'\n');
        else if (word == "tab" || word == "cell") emit(u'\t');
        else if (word == "emdash") emit(0x2014);
        else if (word == "endash") emit(0x2013);
        else if (word == "bullet") emit(0x2022);
        else if (word == "lquote") emit(0x2018);
        else if (word == "rquote") emit(0x2019);
        else if (word == "ldblquote") emit(0x201C);
        else if (word == "rdblquote") emit(0x201D);
        else if (word == "emspace" || word == "enspace" || word == "qmspace") emit(u' ');
        else if (pendingSkip > 0) --pendingSkip;
    }
    // Unbalanced braces or input that ends inside a control word still return the text gathered so
    // far.
    return out;
}

}  // namespace vemra::RtfReader
