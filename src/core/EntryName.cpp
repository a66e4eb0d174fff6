#include "EntryName.h"

#include "Text.h"
#include "VemraError.h"


namespace vemra {

namespace {

bool allowed(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: break;
    }
    switch (c) {
    case U' ':
    case U'-':
    case U'_':
    case U'.':
    case U'@':
    case U'+':
    case U',':
    case U'=': return true;
    default: return false;
    }
}

// A lone surrogate is not a Unicode scalar, so it is never allowed.
bool allAllowed(QStringView piece)
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar u = piece[i];
        char32_t c = u.unicode();
        if (u.isHighSurrogate() && i + 1 < piece.size() && piece[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, piece[++i]);
        } else if (u.isSurrogate()) {
            return false;
        }
        if (!allowed(c)) return false;
    }
    return true;
}

// Blanks and slashes off both ends, until neither ends the text: "notes/foo /"
// is notes/foo, never a file whose name ends in a blank.
QString trimmed(QString s)
{
    for (;;) {
        s = text::trimmedWhitespace(s);
        qsizetype begin = 0, end = s.size();
        while (begin < end && s.at(begin) == u'/') ++begin;
        while (end > begin && s.at(end - 1) == u'/') --end;
        if (begin == 0 && end == s.size()) return s;
        s = s.mid(begin, end - begin);
    }
}

}  // namespace

EntryName::EntryName(const QString& raw)
{
    auto fail = [&](const char* reason) { return VemraError::invalidName(raw, QString::fromUtf8(reason)); };

    QString s = trimmed(raw);
    // "x .age" is x, not a name ending in a blank.
    if (s.endsWith(QStringLiteral(".age"))) s = text::trimmedWhitespace(s.chopped(4));
    if (s.isEmpty()) throw fail("empty");
    if (s.endsWith(QStringLiteral(".meta"))) throw fail("must not end in .meta");
    for (QStringView piece : QStringView(s).split(u'/')) {
        if (piece.isEmpty()) throw fail("empty path component");
        if (piece.startsWith(u'.')) throw fail("a component must not start with a dot");
        if (!allowedCharacters(piece)) throw fail("allowed characters are letters, digits, space and -_.@+,=");
        if (piece.toUtf8().size() > maxComponentBytes) throw fail("a component must be at most 246 bytes");
    }
    value_ = s;
    key_ = s.normalized(QString::NormalizationForm_C);
}

bool EntryName::allowedCharacters(QStringView piece) { return allAllowed(piece); }

namespace {

bool plainAllowed(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'-' ||
           c == u'_' || c == u'.' || c == u'@' || c == u'+' || c == u',' || c == u'=';
}

// Whether a name of ASCII letters, digits and the allowed signs is valid as it
// stands, without the full checks' copies: such a name is its own NFC form.
// False says only that the full checks must decide.
bool plainlyValid(const QString& value)
{
    const qsizetype n = value.size();
    if (n == 0 || value.front() == u' ' || value.back() == u' ' || value.endsWith(QStringLiteral(".meta"))) return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || value[i] == u'/') {
            if (i == start || value[start] == u'.' || i - start > EntryName::maxComponentBytes) return false;
            start = i + 1;
        } else if (!plainAllowed(value[i].unicode())) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<EntryName> EntryName::stored(const QString& value)
{
    if (plainlyValid(value)) {
        EntryName name;
        name.value_ = name.key_ = value;
        return name;
    }
    // Blanks at the ends would be trimmed from typed input, so such a file
    // could never be named: it is no entry.
    if (text::trimmedWhitespace(value) != value) return std::nullopt;
    try {
        // The constructor strips one ".age": hand it one to strip.
        EntryName name(value + QStringLiteral(".age"));
        if (name.value() == value) return name;
    } catch (const VemraError&) {
    }
    return std::nullopt;
}

QStringList EntryName::components() const { return value_.split(u'/', Qt::SkipEmptyParts); }

QString EntryName::leaf() const
{
    const QStringList parts = components();
    return parts.isEmpty() ? value_ : parts.last();
}

QString EntryName::folder() const
{
    QStringList parts = components();
    if (!parts.isEmpty()) parts.removeLast();
    return parts.join(u'/');
}

std::strong_ordering EntryName::operator<=>(const EntryName& other) const
{
    const int c = text::compareCodePoints(key_, other.key_);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace vemra
