#include "Escapes.h"

#include "DoubledQuotes.h"
#include "EscapeParts.h"
#include "core/Text.h"

#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vemra::escapes {

namespace parts {

bool decodable(char32_t c)
{
    // Tab is the only control character let through; an escape for any refused value is left as
    // written by its caller.
    if (c == U'\t') return true;
    // C0 controls, DEL, C1 controls and the Unicode line and paragraph separators would split or
    // corrupt a line, so escapes for them are kept.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF && c != doubleStandIn && c != singleStandIn && c != dollarStandIn && c != lessThanStandIn;
}

std::optional<char32_t> hexAt(std::string_view line, size_t at, size_t digits)
{
    // Exactly `digits` digits are read, most significant first; for example "00e9" gives 0xE9, and
    // a line that ends early gives nothing.
    if (at + digits > line.size()) return std::nullopt;
    char32_t c = 0;
    for (size_t k = 0; k < digits; ++k) {
        const char h = line[at + k];
        if (!isHexDigit(h)) return std::nullopt;
        // `h | 0x20` lowercases a letter, so 'A' and 'a' both give 10.
        c = c * 16 + char32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return c;
}

std::optional<char32_t> unicodeEscape(std::string_view line, size_t at, size_t& length)
{
    // `at` is the backslash, so the four digits start two bytes on; the caller has already seen
    // the 'u'.
    const auto high = hexAt(line, at + 2, 4);
    if (!high) return std::nullopt;
    length = 6;
    if (*high >= 0xD800 && *high <= 0xDBFF && line.substr(at + 6, 2) == "\\u") {
        const auto low = hexAt(line, at + 8, 4);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            length = 12;
            return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
        }
    }
    return *high;
}

size_t octalEscape(std::string_view line, size_t at, Octal octal, unsigned& value)
{
    // A first digit is required, so any non-zero result is at least 2, the backslash and one
    // digit.
    if (octal == Octal::none || at + 1 >= line.size() || line[at] != '\\' || line[at + 1] < '0' || line[at + 1] > '7') return 0;
    // A first digit of 4 to 7 takes at most two digits, which keeps the value at most 0377;
    // Octal::unicode always allows three, so "\\777" gives 511.
    const size_t digits = octal == Octal::unicode || line[at + 1] <= '3' ? 3 : 2;
    size_t n = 0;
    value = 0;
    // Reading stops at the first non-octal byte: "\\48" gives 4 with a length of 2, and "\\101"
    // gives 65 with a length of 4.
    while (n < digits && at + 1 + n < line.size() && line[at + 1 + n] >= '0' && line[at + 1 + n] <= '7')
        value = value * 8 + unsigned(line[at + 1 + n++] - '0');
    return 1 + n;
}

size_t octalEscapes(std::string_view line, size_t at, Octal octal, Builder& out, bool literal)
{
    unsigned value = 0;
    const size_t first = octalEscape(line, at, octal, value);
    if (!first) return 0;
    // Outside byte-oriented languages one escape is one code point, and a refused one makes the
    // whole call return 0.
    if (octal != Octal::bytes) {
        if (!decodable(value)) return 0;
        literal ? out.literal(value, at) : out.scalar(value, at);
        return first;
    }
    // The run's bytes, and where the escape of each starts.
    QByteArray bytes;
    std::vector<size_t> starts;
    size_t end = at;
    // Consecutive escapes are gathered into one byte run so that a multibyte UTF-8 character
    // spread over several escapes decodes as one letter.
    for (size_t n; (n = octalEscape(line, end, octal, value)); end += n) {
        starts.push_back(end);
        bytes.push_back(char(value));
    }
    // A closing entry at the run's end lets the last character find where its escapes stop.
    starts.push_back(end);
    QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 does not survive the conversion there and back, so a failed round trip means
    // the bytes are read as Latin-1, one letter per byte.
    const bool utf8 = text.toUtf8() == bytes;
    if (!utf8) text = QString::fromLatin1(bytes);
    size_t byte = 0;
    for (char32_t u : text.toUcs4()) {
        // A character's UTF-8 length tells how many escaped bytes it used; for example
        // "\\303\\251" gives bytes C3 A9, which is one letter of 2 bytes mapped to the first
        // escape.
        const size_t n = utf8 ? size_t(QString::fromUcs4(&u, 1).toUtf8().size()) : 1;
        // A refused character keeps its raw escapes, from its first byte's escape up to the next
        // character's, as written.
        if (!decodable(u)) out.copy(starts[byte], starts[byte + n] - starts[byte]);
        else if (literal) out.literal(u, starts[byte]);
        else out.scalar(u, starts[byte]);
        byte += n;
    }
    return end - at;
}

}  // namespace parts

using namespace parts;

namespace {

// A backslash escape inside double quotes at `at` (line[at] == '\\'); returns
// the raw length consumed.
size_t backslash(std::string_view line, size_t at, Notation notation, Octal octal, Builder& out)
{
    // A backslash that ends the line escapes nothing and is kept.
    if (at + 1 >= line.size()) {
        out.copy(at);
        return 1;
    }
    const char c = line[at + 1];
    switch (c) {
    case '"':
    case '\\':
        out.scalar(char32_t(c), at);
        return 2;
    default:
        break;
    }
    // Octal is tried first: it returns 0 when the language reads no octal or the byte after the
    // backslash is not an octal digit.
    if (const size_t length = octalEscapes(line, at, octal, out)) return length;
    const bool code = notation == Notation::code || notation == Notation::codeRawSingle;
    if (notation == Notation::plain || code) {
        // The shell's: only these lose their backslash; in code a quote of
        // the other kind does too, and so do the escapes below.
        if (c == '$' || c == '`' || (code && c == '\'')) {
            out.scalar(char32_t(c), at);
            return 2;
        }
        if (notation == Notation::plain) {
            // In plain text any other escape stays as its two raw bytes.
            out.copy(at, 2);
            return 2;
        }
    }
    // Stays empty for letters that no case below handles, such as 'n' and 'r', so those escapes
    // are copied as written.
    std::optional<char32_t> scalar;
    size_t length = 2;
    switch (c) {
    case '/': scalar = U'/'; break;
    case 't': scalar = U'\t'; break;
    case 'u':
        if (notation == Notation::code && line.substr(at + 2, 1) == "{") {
            // JavaScript's "\u{1F600}".
            const size_t close = line.find('}', at + 3);
            if (close != std::string_view::npos && close - at - 3 >= 1 && close - at - 3 <= 6) {
                scalar = hexAt(line, at + 3, close - at - 3);
                length = close + 1 - at;
            }
        } else {
            scalar = unicodeEscape(line, at, length);
        }
        break;
    default: break;
    }
    if (notation == Notation::code) {
        // Python's and JavaScript's "\xHH" is the character U+00HH; Python's
        // "\UXXXXXXXX" any other.
        if (c == 'x') {
            // For example "\x41" gives 'A' with a length of 4; missing digits leave `scalar` empty
            // and the escape is copied.
            scalar = hexAt(line, at + 2, 2);
            length = 4;
        } else if (c == 'U') {
            scalar = hexAt(line, at + 2, 8);
            length = 10;
        }
    }
    if (notation == Notation::hcl && c == 'U') {
        scalar = hexAt(line, at + 2, 8);
        length = 10;
    }
    if (notation == Notation::yaml) {
        switch (c) {
        case '\t': scalar = U'\t'; break;
        case ' ': scalar = U' '; break;
        // YAML's "\_" is a no-break space.
        case '_': scalar = 0xA0; break;
        case 'x': scalar = hexAt(line, at + 2, 2); length = 4; break;
        case 'U': scalar = hexAt(line, at + 2, 8); length = 10; break;
        default: break;
        }
    }
    // Every decoded value passes decodable, so an escape for a control character is kept as its
    // two raw bytes.
    if (scalar && decodable(*scalar)) {
        out.scalar(*scalar, at);
        return length;
    }
    out.copy(at, 2);
    return 2;
}

// Where a YAML quoted scalar may start: at the line's start or after white
// space or a flow indicator; a quote inside a plain scalar ("it's") is text.
bool opensYamlScalar(std::string_view line, size_t at)
{
    if (at == 0) return true;
    const char before = line[at - 1];
    // A quote after any other character is taken as part of a plain scalar, for example an
    // apostrophe in a word.
    return before == ' ' || before == '\t' || before == '[' || before == '{' || before == ',';
}

// Where a shell-style single-quoted string may start: at the line's start,
// after white space, "=" or ":", or where a shell's word goes on after an
// escaped quote or a double-quoted part ("'a'\\''b'", "'a'\"'\"'b'"), and
// closed later on the line; an apostrophe in prose is text.
bool opensSingleQuoted(std::string_view line, size_t at)
{
    // With no later quote there is no string to open.
    if (line.find('\'', at + 1) == std::string_view::npos) return false;
    if (at == 0) return true;
    const char before = line[at - 1];
    return before == ' ' || before == '\t' || before == '=' || before == ':' || before == '"' ||
           (before == '\'' && at >= 2 && line[at - 2] == '\\');
}

// Whether in the single-quoted string opening at `open`, in text of no
// known language, a backslash escapes a quote or a backslash, as in most
// languages but never in the shell: when the line's quotes balance only that
// way ('it\'s' in code, 'C:\' in a shell line).
bool escapesInSingleQuotes(std::string_view line, size_t open)
{
    // Read the shell's way, the first later quote closes the string; the question is asked only
    // when a backslash stands right before that quote.
    const size_t shellClose = line.find('\'', open + 1);
    if (shellClose == std::string_view::npos || line[shellClose - 1] != '\\') return false;
    size_t close = open + 1;
    for (; close < line.size() && line[close] != '\''; ++close)
        if (line[close] == '\\' && close + 1 < line.size() && (line[close + 1] == '\'' || line[close + 1] == '\\')) ++close;
    if (close >= line.size()) return false;
    const auto quotesAfter = [&](size_t at) { return std::count(line.begin() + qsizetype(at) + 1, line.end(), '\''); };
    // For "'it\'s' x": the shell reading closes at 4 and leaves one quote after it, which is odd;
    // the escape reading closes at 6 and leaves none, which is even, so the answer is yes.
    return quotesAfter(shellClose) % 2 == 1 && quotesAfter(close) % 2 == 0;
}

// A PowerShell escape inside double quotes at `at`: a backtick and the
// character it stands for, or a doubled quote; returns the raw length consumed.
size_t powerShellEscape(std::string_view line, size_t at, Builder& out)
{
    // The caller sends a double quote here only when it is doubled, and the pair stands for one
    // quote.
    if (line[at] == '"') {
        out.scalar(U'"', at);
        return 2;
    }
    // The caller has checked that a byte follows the backtick.
    const char c = line[at + 1];
    switch (c) {
    case '"': case '\'': case '$': case '`': out.scalar(char32_t(c), at); return 2;
    case 't': out.scalar(U'\t', at); return 2;
    // Control characters: kept as written.
    case '0': case 'a': case 'b': case 'e': case 'f': case 'n': case 'r': case 'v': out.copy(at, 2); return 2;
    case 'u': {
        const size_t close = line.find('}', at + 3);
        // "`u{...}" takes one to six hex digits, as JavaScript's form does; any other shape is
        // copied as written.
        if (line.substr(at + 2, 1) == "{" && close != std::string_view::npos && close - at - 3 >= 1 && close - at - 3 <= 6) {
            const auto c32 = hexAt(line, at + 3, close - at - 3);
            if (c32 && decodable(*c32)) {
                out.scalar(*c32, at);
                return close + 1 - at;
            }
        }
        break;
    }
    default: {
        // Any other character, one outside ASCII too, stands for itself.
        char32_t scalar;
        // The character after the backtick is read as a whole UTF-8 sequence, so a multibyte
        // letter is used up in one step.
        const int length = text::utf8ScalarAt(line, at + 1, scalar);
        out.literal(scalar, at);
        return 1 + size_t(length);
    }
    }
    out.copy(at, 2);
    return 2;
}

}  // namespace

size_t codeSpanClose(std::string_view line, size_t at)
{
    // `ticks` is the length of the opening run of backticks; std::min keeps it within the line
    // when the run reaches the end.
    const size_t ticks = std::min(line.find_first_not_of('`', at), line.size()) - at;
    const std::string_view run = line.substr(at, ticks);
    // A closing run must be exactly as long as the opening one: a match that is followed by
    // another backtick is part of a longer run and is skipped.
    size_t close = line.find(run, at + ticks);
    while (close != std::string_view::npos && close + ticks < line.size() && line[close + ticks] == '`')
        close = line.find(run, line.find_first_not_of('`', close));
    // For "`` a`b ``" the run is 2 long and the match is at 7; npos means the span never closes.
    return close;
}

namespace {

// Scans once with three states: outside quotes, in double quotes and in single quotes. Outside
// quotes it only looks for openings, escaped quotes, code spans and comments; escapes are undone
// only inside quotes, in the ways each notation allows.
std::optional<DecodedLine> decodeQuoted(std::string_view line, Notation notation, Octal octal)
{
    Builder out(line);
    const bool powershell = notation == Notation::powershell;
    // The shell, code and raw-single code notations use backslash escapes; PowerShell uses
    // backticks instead.
    const bool backslashes = notation == Notation::plain || notation == Notation::code || notation == Notation::codeRawSingle;
    enum class In { text, doubleQuoted, singleQuoted } in = In::text;
    bool singleEscapes = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        switch (in) {
        case In::text:
            if (c == '"' && (notation != Notation::yaml || opensYamlScalar(line, i))) {
                in = In::doubleQuoted;
            } else if (c == '\'' && ((notation == Notation::yaml && opensYamlScalar(line, i)) ||
                                     ((backslashes || powershell) && opensSingleQuoted(line, i)))) {
                in = In::singleQuoted;
                singleEscapes = notation == Notation::codeRawSingle || (notation == Notation::plain && escapesInSingleQuotes(line, i));
            } else if (c == (powershell ? '`' : '\\') && (backslashes || powershell) && i + 1 < line.size()) {
                // An escaped quote outside quotes opens nothing.
                out.copy(i, 2);
                i += 2;
                continue;
            } else if (c == '`' && notation == Notation::plain) {
                // A code span in notes ("`a\"b`", "`` a`b ``") holds its text
                // as written, to the next run of as many backticks; in the
                // shell what backticks hold is a command's, no value.
                const size_t ticks = std::min(line.find_first_not_of('`', i), line.size()) - i;
                const size_t close = codeSpanClose(line, i);
                const size_t end = close == std::string_view::npos ? i + ticks : close + ticks;
                out.copy(i, end - i);
                i = end;
                continue;
            } else if (c == '#' && notation == Notation::yaml && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                // A comment: the rest is text as written.
                out.copy(i, line.size() - i);
                return std::move(out).finish();
            }
            // Copying does not mark the line changed, so a line whose quotes hold no escape yields
            // nothing.
            out.copy(i++);
            break;
        case In::doubleQuoted:
            if (powershell && i + 1 < line.size() && (c == '`' || (c == '"' && line[i + 1] == '"'))) {
                i += powerShellEscape(line, i, out);
                continue;
            }
            if (c == '\\' && !powershell) {
                // Unlike the text state, the backslash here is read as an escape, and backslash()
                // tells how many raw bytes it used.
                i += backslash(line, i, notation, octal, out);
                continue;
            }
            // Terraform's "$${" and "%%{" are a literal "${" and "%{".
            if (notation == Notation::hcl && (c == '$' || c == '%') && line.substr(i + 1, 2) == std::string_view(c == '$' ? "${" : "%{")) {
                out.scalar(char32_t(c), i);
                i += 2;
                continue;
            }
            // The closing quote is copied as it is, so rules still see the string's bounds.
            if (c == '"') in = In::text;
            out.copy(i++);
            break;
        case In::singleQuoted:
            // In Python, JavaScript and the like, single-quoted strings take the same escapes as
            // double-quoted ones.
            if (c == '\\' && notation == Notation::code) {
                i += backslash(line, i, notation, octal, out);
                continue;
            }
            if (singleEscapes && c == '\\' && i + 1 < line.size() && (line[i + 1] == '\'' || line[i + 1] == '\\')) {
                out.scalar(char32_t(line[i + 1]), i);
                i += 2;
                continue;
            }
            if (c == '\'') {
                // YAML and PowerShell write a single quote inside single quotes as two quotes.
                if ((notation == Notation::yaml || powershell) && i + 1 < line.size() && line[i + 1] == '\'') {
                    out.scalar(U'\'', i);
                    i += 2;
                    continue;
                }
                in = In::text;
            }
            out.copy(i++);
            break;
        }
    }
    // finish returns nothing unless some escape was undone.
    return std::move(out).finish();
}

// Java properties: a backslash escapes the character after it anywhere in
// the line, and quotes are ordinary text.
std::optional<DecodedLine> decodeProperties(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t\f");
    // Comment lines, starting with '#' or '!' after blanks, are left as written.
    if (first == std::string_view::npos || line[first] == '#' || line[first] == '!') return std::nullopt;
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '"' || c == '\'') {
            out.scalar(char32_t(c), i++);
            continue;
        }
        if (c != '\\' || i + 1 >= line.size()) {
            out.copy(i++);
            continue;
        }
        const char e = line[i + 1];
        size_t length = 2;
        std::optional<char32_t> scalar;
        if (e == 'u') scalar = unicodeEscape(line, i, length);
        else if (e == 't') scalar = U'\t';
        else if (e != 'n' && e != 'r' && e != 'f' && static_cast<unsigned char>(e) >= 0x20 && static_cast<unsigned char>(e) < 0x7F)
            scalar = char32_t(e);
        if (scalar && decodable(*scalar)) {
            out.scalar(*scalar, i);
            i += length;
        } else {
            out.copy(i, 2);
            i += 2;
        }
    }
    return std::move(out).finish();
}

// Appends `text` (bytes [begin, end) of `content`, from where `content`
// says) read in `notation`: its own escapes in quotes undone.
void appendText(const Builder& content, size_t begin, size_t end, Notation notation, Octal octal, Builder& out)
{
    const DecodedLine& c = content.sofar();
    // `begin` and `end` index content's decoded text, not the raw line.
    const std::string_view segment = std::string_view(c.text).substr(begin, end - begin);
    if (auto inner = decodeQuoted(segment, notation, octal)) {
        // inner->from indexes the segment; adding `begin` and going through content's `from` leads
        // back to the raw line, so the map spans both decodings.
        for (size_t k = 0; k < inner->text.size(); ++k) out.put(inner->text[k], size_t(c.from[begin + size_t(inner->from[k])]));
        out.markChanged();
        return;
    }
    // With nothing to undo inside, the bytes keep content's own origins.
    for (size_t k = begin; k < end; ++k) out.put(c.text[k], size_t(c.from[k]));
}

// JSON: each string's escapes undone, "\n" a line break, and the text it
// holds (a notebook's code, a chat's message) read in `inner`, so that the
// quotes of code in it bound a value as they do in a source file.
std::optional<DecodedLine> decodeJson(std::string_view line, Notation inner, Octal octal)
{
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '"') {
            out.copy(i++);
            continue;
        }
        // The opening quote is copied as it is; `start` then marks the first byte of the string's
        // content.
        out.copy(i++);
        const size_t start = i;
        // The content builder is made over the whole line, so its `from` entries are raw line
        // offsets that appendText can use directly.
        Builder content(line);
        bool changed = false;
        while (i < line.size() && line[i] != '"') {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                content.copy(i++);
                continue;
            }
            const char e = line[i + 1];
            size_t length = 2;
            std::optional<char32_t> c;
            if (e == 'n') c = U'\n';
            else if (e == 'r' && line.substr(i + 2, 2) == "\\n") c = U'\n', length = 4;
            else if (e == '"' || e == '\\' || e == '/') c = char32_t(e);
            else if (e == 't') c = U'\t';
            else if (e == 'u') c = unicodeEscape(line, i, length);
            // A break is let through although decodable refuses it. literal keeps quotes as real
            // quotes, so the inner notation sees the quotes of the code.
            if (c && (*c == U'\n' || decodable(*c))) {
                content.literal(*c, i);
                changed = true;
                i += length;
            } else {
                content.copy(i, 2);
                i += 2;
            }
        }
        const std::string& text = content.sofar().text;
        // Text of several lines, or code with quotes of its own, stands on
        // lines of its own, as in the file it came from: the JSON around it
        // neither starts its first line nor opens a string in it.
        const bool apart = text.find_first_of("\n\"") != std::string::npos;
        // For {"a": "x=\"y\""} the output lines are {"a": " then x="y" then "}; the first break
        // maps to the content's first byte.
        if (apart) out.put('\n', start);
        size_t begin = 0;
        for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
            appendText(content, begin, end, inner, octal, out);
            // Each break maps to where its "\n" escape started, and each line between breaks is
            // decoded in the inner notation on its own.
            out.put('\n', size_t(content.sofar().from[end]));
        }
        appendText(content, begin, text.size(), inner, octal, out);
        // A closing break is mapped to the closing quote, or to the line's end when the string is
        // unterminated.
        if (apart && begin < text.size()) out.put('\n', i);
        if (changed) out.markChanged();
        // The closing quote is copied unless the string ran to the end of the line.
        if (i < line.size()) out.copy(i++);
    }
    return std::move(out).finish();
}

}  // namespace

std::optional<DecodedLine> parts::decodeEntities(std::string_view line, bool literal)
{
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '&') {
            out.copy(i++);
            continue;
        }
        const size_t semicolon = line.find(';', i + 1);
        // A name longer than about ten bytes cannot be one of these entities, so the '&' is copied
        // and the search goes on from the next byte.
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out.copy(i++);
            continue;
        }
        const std::string_view name = line.substr(i + 1, semicolon - i - 1);
        std::optional<char32_t> c;
        if (name == "amp") c = U'&';
        else if (name == "lt") c = U'<';
        else if (name == "gt") c = U'>';
        else if (name == "quot") c = U'"';
        else if (name == "apos") c = U'\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            char32_t v = 0;
            // Eight digits keep the value within 32 bits in both bases; decodable then refuses
            // anything past U+10FFFF.
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char d : digits) {
                if (hex ? !isHexDigit(d) : !(d >= '0' && d <= '9')) ok = false;
                if (!ok) break;
                // For example "&#x41;" gives 0x41, 'A', and "&#65;" gives the same.
                v = v * (hex ? 16 : 10) + char32_t(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
            }
            if (ok) c = v;
        }
        if (c && decodable(*c)) {
            if (literal) out.literal(*c, i);
            else if (*c == U'<') out.literal(lessThanStandIn, i);
            else out.scalar(*c, i);
            i = semicolon + 1;
        } else {
            out.copy(i++);
        }
    }
    return std::move(out).finish();
}

Notation notationOf(const QString& fileName)
{
    const QString name = fileName.toLower();
    // Only the text after the last dot counts; a name without a dot gives an empty extension and
    // falls through to plain.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    if (ext == QLatin1String("yaml") || ext == QLatin1String("yml")) return Notation::yaml;
    static const QSet<QString> json{"json", "jsonc", "jsonl", "ndjson", "ipynb"};
    // A notebook is JSON whose strings hold code, and decodeJson then reads them in the code
    // notation.
    if (json.contains(ext)) return ext == QLatin1String("ipynb") ? Notation::notebook : Notation::json;
    // Languages whose single-quoted strings take backslash escapes too.
    static const QSet<QString> code{"py",  "pyi", "pyw",    "js",     "mjs", "cjs", "jsx", "ts", "tsx", "vue", "svelte",
                                    "lua", "dart", "groovy", "gradle", "r",  "coffee"};
    if (code.contains(ext)) return Notation::code;
    static const QSet<QString> rawSingle{"php", "rb", "pl", "pm"};
    if (rawSingle.contains(ext)) return Notation::codeRawSingle;
    static const QSet<QString> markup{"xml",  "config", "csproj", "vbproj", "fsproj", "vcxproj", "props", "targets", "nuspec", "resx",
                                      "xaml", "plist",  "xsl",    "xslt",   "wsdl",   "xhtml",   "html",  "htm"};
    if (markup.contains(ext)) return Notation::markup;
    if (ext == QLatin1String("ps1") || ext == QLatin1String("psm1") || ext == QLatin1String("psd1")) return Notation::powershell;
    if (ext == QLatin1String("properties")) return Notation::properties;
    if (ext == QLatin1String("tf") || ext == QLatin1String("tfvars") || ext == QLatin1String("hcl")) return Notation::hcl;
    return Notation::plain;
}

Octal octalOf(const QString& fileName)
{
    const QString name = fileName.toLower();
    const QString ext = name.mid(name.lastIndexOf(u'.') + 1);
    // A name without a dot, or whose only dot is its first byte, reads no octal escapes.
    if (name.lastIndexOf(u'.') <= 0) return Octal::none;
    static const QSet<QString> unicode{"py", "pyi", "pyw", "ipynb"};
    static const QSet<QString> latin1{"js", "mjs", "cjs", "jsx", "ts", "tsx", "vue", "svelte", "coffee", "java", "groovy", "gradle", "r"};
    static const QSet<QString> bytes{"c",  "h",  "cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "ipp", "tcc",
                                     "inl", "m", "mm", "go", "rb", "rake", "gemspec", "pl", "pm", "php"};
    if (unicode.contains(ext)) return Octal::unicode;
    if (latin1.contains(ext)) return Octal::latin1;
    if (bytes.contains(ext)) return Octal::bytes;
    return Octal::none;
}

namespace {

bool holdsStandIn(std::string_view line)
{
    return line.find("\xEF\xB7\x90") != std::string_view::npos || line.find("\xEF\xB7\x91") != std::string_view::npos ||
           line.find("\xEF\xB7\x92") != std::string_view::npos || line.find("\xEF\xB7\x93") != std::string_view::npos;
}

}  // namespace

std::optional<DecodedLine> decode(std::string_view line, Notation notation, Octal octal)
{
    const auto has = [&](std::string_view s) { return line.find(s) != std::string_view::npos; };
    switch (notation) {
    case Notation::none:
        return std::nullopt;
    case Notation::markup:
        if (!has("&")) return std::nullopt;
        break;
    case Notation::yaml:
        // Each case is a cheap filter: a line without the characters its notation's escapes need
        // returns nothing before any builder is made. For YAML, a backslash together with a double
        // quote, or a doubled single quote, is required.
        if (!(has("\\") && has("\"")) && !has("''")) return std::nullopt;
        break;
    case Notation::powershell:
        if (!(has("\"") && (has("`") || has("\"\""))) && !has("''")) return std::nullopt;
        break;
    case Notation::properties:
        if (!has("\\") && !has("\"") && !has("'")) return std::nullopt;
        break;
    case Notation::plain:
    case Notation::code:
    case Notation::codeRawSingle:
        // Escapes count only inside quotes; in single quotes of text of no
        // known language, only an escaped quote tells of them.
        if (!has("\\") || !(has("\"") || has(notation == Notation::plain ? "\\'" : "'"))) return std::nullopt;
        break;
    case Notation::json:
    case Notation::notebook:
        // Escapes count only inside double quotes.
        if (!has("\\") || !has("\"")) return std::nullopt;
        break;
    case Notation::hcl:
        if (!(has("\\") || has("$${") || has("%%{")) || !has("\"")) return std::nullopt;
        break;
    }
    // A line that already holds a stand-in is left as written: putting the
    // characters back would change it.
    if (holdsStandIn(line)) return std::nullopt;
    switch (notation) {
    case Notation::markup: return decodeEntities(line);
    // Plain JSON strings are read as plain text with no octal escapes; only notebooks pass the
    // file's octal reading to the code inside.
    case Notation::json: return decodeJson(line, Notation::plain, Octal::none);
    case Notation::notebook: return decodeJson(line, Notation::code, octal);
    case Notation::properties: return decodeProperties(line);
    default: return decodeQuoted(line, notation, octal);
    }
}

bool mayNeedDecoding(std::string_view text, Notation notation)
{
    switch (notation) {
    case Notation::none: return false;
    case Notation::markup: return text.find('&') != std::string_view::npos;
    case Notation::yaml: return text.find('\\') != std::string_view::npos || holdsDoubled(text, '\'', '\'');
    case Notation::powershell:
        return text.find('`') != std::string_view::npos || holdsDoubled(text, '"', '\'');
    case Notation::properties: return text.find_first_of("\\\"'") != std::string_view::npos;
    case Notation::plain:
    case Notation::code:
    case Notation::codeRawSingle:
    case Notation::json:
    case Notation::notebook: return text.find('\\') != std::string_view::npos;
    case Notation::hcl:
        return text.find('\\') != std::string_view::npos || text.find("$${") != std::string_view::npos ||
               text.find("%%{") != std::string_view::npos;
    }
    return false;
}

QString withQuotes(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() == doubleStandIn) c = u'"';
        else if (c.unicode() == singleStandIn) c = u'\'';
        else if (c.unicode() == dollarStandIn) c = u'$';
        else if (c.unicode() == lessThanStandIn) c = u'<';
    }
    return text;
}

std::optional<DecodedLine> decodeQuotedSettings(std::string_view line)
{
    static constexpr std::string_view doubleIn = "\xEF\xB7\x90", singleIn = "\xEF\xB7\x91";
    // The quote at `at` (a quote or the stand-in of an escaped one): its
    // kind and length, or 0.
    const auto quoteAt = [&](size_t at, char& kind) -> size_t {
        if (at >= line.size()) return 0;
        // The comma expression records the kind and returns 1 in one statement.
        if (line[at] == '"' || line[at] == '\'') return kind = line[at], 1;
        if (line.substr(at, 3) == doubleIn) return kind = '"', 3;
        if (line.substr(at, 3) == singleIn) return kind = '\'', 3;
        return 0;
    };
    // Whether the "=" at `at` ends a setting's name: one that starts the
    // line, follows a ";", or opens a string ("\"Server=…").
    const auto endsSettingName = [&](size_t at) {
        size_t begin = at;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || std::strchr("_ .-", line[begin - 1]))) --begin;
        size_t name = begin;
        while (name < at && line[name] == ' ') ++name;
        // Blanks alone before the '=' make no name.
        if (name == at || line[name] == '=') return false;
        if (begin == 0 || line[begin - 1] == ';') return true;
        // After a quote, the name must follow it directly, with no blanks between.
        return name == begin && (line[begin - 1] == '"' || line[begin - 1] == '\'' ||
                                 (begin >= 3 && (line.substr(begin - 3, 3) == doubleIn || line.substr(begin - 3, 3) == singleIn)));
    };
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        size_t open = i + 1;
        while (line[i] == '=' && open < line.size() && (line[open] == ' ' || line[open] == '\t')) ++open;
        char kind = 0;
        const size_t length = line[i] == '=' && endsSettingName(i) ? quoteAt(open, kind) : 0;
        if (!length) {
            out.copy(i++);
            continue;
        }
        // The closing quote: the same quote, not doubled.
        size_t close = open + length;
        for (char k; close < line.size(); ++close) {
            const size_t n = quoteAt(close, k);
            if (!n || k != kind || line.substr(close, n) != line.substr(open, length)) continue;
            if (line.substr(close + n, n) == line.substr(close, n)) {
                // Skips both quotes of a doubled pair: 2n - 1 here plus the loop's step moves past
                // 2n bytes.
                close += 2 * n - 1;
                continue;
            }
            break;
        }
        // With no closing quote the '=' is copied and the scan goes on from the next byte.
        if (close >= line.size()) {
            out.copy(i++);
            continue;
        }
        out.copy(i, open - i);
        out.literal(char32_t(kind), open);
        for (size_t k = open + length; k < close;) {
            char other;
            const size_t n = quoteAt(k, other);
            if (n && other == kind && line.substr(k, n) == line.substr(open, length)) {
                out.scalar(char32_t(kind), k);
                k += 2 * n;
            } else {
                out.copy(k++);
            }
        }
        out.literal(char32_t(kind), close);
        // The scan resumes right after the closing quote.
        i = close + length;
    }
    return std::move(out).finish();
}

bool mayHoldQuotedSettings(std::string_view text)
{
    // Without a ';' there is no list of settings to undo.
    if (text.find(';') == std::string_view::npos) return false;
    for (size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
        size_t k = at + 1;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
        if (k < text.size() && (text[k] == '"' || text[k] == '\'' || text.substr(k, 6) == "&quot;" || text.substr(k, 2) == "\\\"" ||
                                text.substr(k, 3) == "\xEF\xB7\x90" || text.substr(k, 3) == "\xEF\xB7\x91"))
            return true;
    }
    return false;
}

std::optional<DecodedLine> decodeQuotedCells(std::string_view line, char separator)
{
    Builder out(line);
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '"') {
            if (!quoted) {
                // A quote opens a quoted cell only at the line's start or right after the
                // separator; elsewhere it is text.
                quoted = i == 0 || line[i - 1] == separator;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                out.scalar(U'"', i);
                i += 2;
                continue;
            } else {
                quoted = false;
            }
        }
        out.copy(i++);
    }
    return std::move(out).finish();
}

DecodedLine composed(const DecodedLine& outer, DecodedLine inner)
{
    // Each inner offset indexes outer's text, up to and including its end, for which outer.from
    // holds the last entry that Builder::finish appends; after the lookup the offsets point into
    // the raw line.
    for (int& f : inner.from) f = outer.from[size_t(f)];
    return inner;
}

}  // namespace vemra::escapes
