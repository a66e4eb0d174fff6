#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace vemra::text {

// Spaces, tabs and the other Unicode space separators (general category Zs).
bool isWhitespace(char32_t c);
// The above plus the line breaks: U+000A-U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);

// Trim sets differ between callers on purpose; pick the one the format needs.
QString trimmedWhitespace(const QString& s);
QStringView trimmedWhitespace(QStringView s);
QString trimmedWhitespaceAndNewlines(const QString& s);

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
QString decodeLossy(QByteArrayView bytes);
// Decodes UTF-8 whole: none when any sequence is invalid or cut off at the end.
std::optional<QString> decodeStrict(QByteArrayView bytes);
// The scalar at byte `at` of valid UTF-8 into `c`; returns its length in
// bytes (a sequence cut short at the end: U+FFFD, one byte). Inline: the
// scanner reads text with it character by character.
inline int utf8ScalarAt(std::string_view s, size_t at, char32_t& c)
{
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) {
        c = b;
        return 1;
    }
    const int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (at + size_t(n) > s.size()) {
        c = 0xFFFD;
        return 1;
    }
    c = b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[at + size_t(k)]) & 0x3F);
    return n;
}

// C0/C1 controls and DEL (general category Cc).
bool isControl(char32_t c);
// Bidi embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069).
bool isBidiControl(char32_t c);

// For text a stranger controls shown where it could rewrite the line:
// controls become blanks, bidi controls a visible U+FFFD.
QString withoutControls(const QString& s);
// For quoting such text in a message: controls and bidi controls as \xNN or
// \uNNNN, a backslash doubled.
QString escapedControls(const QString& s);

}  // namespace vemra::text

namespace vemra::text {

// Orders by Unicode code point (UTF-16 unit order puts supplementary
// characters before U+E000..U+FFFF; this does not).
int compareCodePoints(QStringView a, QStringView b);

}  // namespace vemra::text
