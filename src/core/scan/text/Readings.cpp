#include "Escapes.h"

#include "EscapeParts.h"

#include <QList>
#include <QString>

#include <string>

namespace vemra::escapes {

using namespace parts;

namespace {

// A run of escaped bytes at `i` ("\\xc3\\xa9", "%C3%A9"), each `prefix` and two
// hexadecimal digits, put out as the characters they spell in UTF-8.
// Returns where the run ends, or `i` when it spells no UTF-8.
size_t byteRun(std::string_view line, size_t i, std::string_view prefix, Builder& out)
{
    const size_t width = prefix.size() + 2;
    std::string bytes;
    size_t end = i;
    for (; line.substr(end, prefix.size()) == prefix && hexAt(line, end + prefix.size(), 2); end += width)
        bytes.push_back(char(*hexAt(line, end + prefix.size(), 2)));
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (bytes.empty() || text.toUtf8() != QByteArray(bytes.data(), qsizetype(bytes.size()))) return i;
    size_t at = i;
    for (char32_t u : text.toUcs4()) {
        const size_t raw = width * size_t(QString::fromUcs4(&u, 1).toUtf8().size());
        if (decodable(u)) out.literal(u, at);
        else out.copy(at, raw);
        at += raw;
    }
    return end;
}

// Backslash escapes wherever they stand, in every language's sense: quotes,
// "\xNN" (a run of them as UTF-8 when it is that), octal bytes, "\uXXXX",
// "\u{…}", "\UXXXXXXXX" and the characters other notations escape.
std::optional<DecodedLine> readBackslashes(std::string_view line)
{
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out.copy(i++);
            continue;
        }
        const char e = line[i + 1];
        size_t length = 2;
        std::optional<char32_t> c;
        if (const size_t length = octalEscapes(line, i, Octal::bytes, out, true)) {
            i += length;
            continue;
        }
        if (e == 'x') {
            // A run of bytes: UTF-8 when it reads as that, else one Latin-1 letter each.
            if (const size_t end = byteRun(line, i, "\\x", out); end > i) {
                i = end;
                continue;
            }
            c = hexAt(line, i + 2, 2);
            length = 4;
        } else if (e == 'u' && line.substr(i + 2, 1) == "{") {
            const size_t close = line.find('}', i + 3);
            if (close != std::string_view::npos && close - i - 3 >= 1 && close - i - 3 <= 6) {
                c = hexAt(line, i + 3, close - i - 3);
                length = close + 1 - i;
            }
        } else if (e == 'u') {
            c = unicodeEscape(line, i, length);
        } else if (e == 'U') {
            c = hexAt(line, i + 2, 8);
            length = 10;
        } else if (e == 't') {
            c = U'\t';
        } else if (std::string_view("\"'\\/$`:= #!&;@%").find(e) != std::string_view::npos) {
            c = char32_t(e);
        }
        if (c && decodable(*c)) {
            out.literal(*c, i);
            i += length;
        } else {
            out.copy(i, 2);
            i += 2;
        }
    }
    return std::move(out).finish();
}

std::optional<DecodedLine> readPercent(std::string_view line, bool plusForSpace)
{
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        if (const size_t end = byteRun(line, i, "%", out); end > i)
            i = end;
        else if (plusForSpace && line[i] == '+') {
            out.literal(U' ', i++);
        } else {
            out.copy(i++);
        }
    }
    return std::move(out).finish();
}

// A backtick before a character, or a doubled quote, standing for the character.
std::optional<DecodedLine> readDoubled(std::string_view line)
{
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (i + 1 < line.size() && ((c == '`' && static_cast<unsigned char>(line[i + 1]) < 0x80) ||
                                    ((c == '"' || c == '\'') && line[i + 1] == c))) {
            out.literal(char32_t(line[i + 1]), i);
            i += 2;
        } else {
            out.copy(i++);
        }
    }
    return std::move(out).finish();
}

// The shell's quoting undone inside a word: its quoted parts joined as the
// text they hold ("'a'\\''b'" reads as 'a'b'), a backslash outside single
// quotes escaping what follows it. The quotes at a word's ends stay, so that
// a value read in it ends where it did.
std::optional<DecodedLine> readShellWords(std::string_view line)
{
    const auto apart = [&](size_t at) { return at >= line.size() || std::string_view(" \t;&|()<>,").find(line[at]) != std::string_view::npos; };
    Builder out(line);
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        size_t close = std::string_view::npos;
        if (c == '\'' || c == '"') {
            for (size_t k = i + 1; k < line.size() && close == std::string_view::npos; ++k) {
                if (line[k] == c) close = k;
                else if (c == '"' && line[k] == '\\') ++k;
            }
        }
        if (close == std::string_view::npos) {
            if (c == '\\' && i + 1 < line.size()) {
                out.markChanged();
                out.copy(i + 1);
                i += 2;
            } else {
                out.copy(i++);
            }
            continue;
        }
        if (i == 0 || apart(i - 1)) out.copy(i);
        else out.markChanged();
        for (size_t k = i + 1; k < close; ++k) {
            if (c == '"' && line[k] == '\\' && k + 1 < close && std::string_view("$`\"\\").find(line[k + 1]) != std::string_view::npos) {
                out.markChanged();
                ++k;
            }
            out.copy(k);
        }
        if (apart(close + 1)) out.copy(close);
        else out.markChanged();
        i = close + 1;
    }
    return std::move(out).finish();
}

void addReadings(std::string_view line, std::vector<DecodedLine>& out)
{
    if (line.find('\\') != std::string_view::npos)
        if (auto r = readBackslashes(line)) out.push_back(std::move(*r));
    if (line.find('&') != std::string_view::npos)
        if (auto r = decodeEntities(line, true)) out.push_back(std::move(*r));
    if (line.find('%') != std::string_view::npos)
        if (auto r = readPercent(line, false)) out.push_back(std::move(*r));
    // A query string or form body writes a space as "+", encoded or not.
    if (line.find('+') != std::string_view::npos)
        if (auto r = readPercent(line, true)) out.push_back(std::move(*r));
    if (line.find_first_of("`\"'") != std::string_view::npos)
        if (auto r = readDoubled(line)) out.push_back(std::move(*r));
    if (line.find_first_of("\"'") != std::string_view::npos)
        if (auto r = readShellWords(line)) out.push_back(std::move(*r));
}

}  // namespace

std::vector<DecodedLine> readings(std::string_view line)
{
    std::vector<DecodedLine> first;
    addReadings(line, first);
    std::vector<DecodedLine> all = first;
    for (const DecodedLine& r : first) {
        std::vector<DecodedLine> second;
        addReadings(r.text, second);
        for (DecodedLine& s : second) all.push_back(composed(r, std::move(s)));
    }
    return all;
}

}  // namespace vemra::escapes
