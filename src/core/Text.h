#pragma once

#include <QString>

namespace vemra::text {

// Spaces, tabs and the other Unicode space separators (general category Zs).
bool isWhitespace(char32_t c);
// The above plus the line breaks: U+000A-U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);

// Trim sets differ between callers on purpose; pick the one the format needs.
QString trimmedWhitespace(const QString& s);
QString trimmedWhitespaceAndNewlines(const QString& s);

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
QString decodeLossy(QByteArrayView bytes);

// `s` with its control characters (C0, DEL, C1) written as \xHH, so text from
// outside cannot drive the terminal it is shown on. `keep` is left as is.
QString escapedControls(const QString& s, QChar keep = QChar());

}  // namespace vemra::text

namespace vemra::text {

// Orders by Unicode code point (UTF-16 unit order puts supplementary
// characters before U+E000..U+FFFF; this does not).
int compareCodePoints(QStringView a, QStringView b);

}  // namespace vemra::text
