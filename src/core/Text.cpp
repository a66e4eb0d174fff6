#include "Text.h"

#include <QChar>
#include <QStringDecoder>

namespace vemra::text {

bool isWhitespace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

// Every character in both trim sets lies in the Basic Multilingual Plane, so
// working on UTF-16 units is exact.
template <class Pred>
QString trimmed(const QString& s, Pred pred)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && pred(s.at(begin).unicode())) ++begin;
    while (end > begin && pred(s.at(end - 1).unicode())) --end;
    return s.mid(begin, end - begin);
}

}  // namespace

QString trimmedWhitespace(const QString& s) { return trimmed(s, isWhitespace); }

QStringView trimmedWhitespace(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isWhitespace(s[begin].unicode())) ++begin;
    while (end > begin && isWhitespace(s[end - 1].unicode())) --end;
    return s.sliced(begin, end - begin);
}

QString trimmedWhitespaceAndNewlines(const QString& s) { return trimmed(s, isWhitespaceOrNewline); }

QString decodeLossy(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

std::optional<QString> decodeStrict(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error, not kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Both sets lie in the Basic Multilingual Plane, so UTF-16 units are exact.
QString withoutControls(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (isControl(c.unicode()))
            out += u' ';
        else if (isBidiControl(c.unicode()))
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

QString escapedControls(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (isControl(u))
            out += QString::asprintf("\\x%02x", unsigned(u));
        else if (isBidiControl(u))
            out += QString::asprintf("\\u%04x", unsigned(u));
        else
            out += c;
    }
    return out;
}

}  // namespace vemra::text

namespace vemra::text {

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // Surrogates (D800-DFFF) encode code points above FFFF: lift them past E000-FFFF.
        auto rank = [](char16_t u) -> int { return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000 : (u >= 0xE000 ? u - 0x800 : u); };
        return rank(x) < rank(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace vemra::text
