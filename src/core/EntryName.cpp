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

}  // namespace

EntryName::EntryName(const QString& raw)
{
    auto fail = [&](const char* reason) { return VemraError::invalidName(raw, QString::fromUtf8(reason)); };

    QString s = text::trimmedWhitespace(raw);
    qsizetype begin = 0, end = s.size();
    while (begin < end && s.at(begin) == u'/') ++begin;
    while (end > begin && s.at(end - 1) == u'/') --end;
    s = s.mid(begin, end - begin);
    if (s.endsWith(QStringLiteral(".age"))) s.chop(4);
    if (s.isEmpty()) throw fail("empty");
    if (s.endsWith(QStringLiteral(".meta"))) throw fail("must not end in .meta");
    for (QStringView piece : QStringView(s).split(u'/')) {
        if (piece.isEmpty()) throw fail("empty path component");
        if (piece.startsWith(u'.')) throw fail("a component must not start with a dot");
        if (!allowedCharacters(piece)) throw fail("allowed characters are letters, digits, space and -_.@+,=");
    }
    value_ = s;
    key_ = s.normalized(QString::NormalizationForm_C);
}

bool EntryName::allowedCharacters(QStringView piece) { return allAllowed(piece); }

std::optional<EntryName> EntryName::stored(const QString& value)
{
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
