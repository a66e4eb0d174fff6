/*
 * Recognises sudo's password prompt at the end of captured terminal output. stripped removes
 * escape sequences and carriage returns. matches decodes the bytes lossily, strips them, takes the
 * last non-empty line, trims spaces and tabs, and tests it against the prompt pattern.
 */
#include "SudoPrompt.h"

#include "Text.h"

#include <QRegularExpression>

namespace vemra::SudoPrompt {

QString stripped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\x1b') {
            // A lone ESC at the very end is dropped.
            if (i + 1 >= n) break;
            const QChar next = text[i + 1];
            if (next == u'[') {
                i += 2;
                while (i < n && !(text[i].unicode() >= 64 && text[i].unicode() <= 126)) ++i;
                i = i < n ? i + 1 : n;
            } else if (next == u']') {
                i += 2;
                while (i < n && text[i] != u'\x07') ++i;
                i = i < n ? i + 1 : n;
            } else {
                // A surrogate pair counts as one character.
                i += (next.isHighSurrogate() && i + 2 < n && text[i + 2].isLowSurrogate()) ? 3 : 2;
            }
            continue;
        }
        // Carriage returns go, so a line redrawn with "\r" reads as its characters joined.
        if (c != u'\r') result.append(c);
        ++i;
    }
    return result;
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

}  // namespace

bool matches(QByteArrayView output)
{
    const QString text = stripped(text::decodeLossy(output));
    // The last non-empty line.
    qsizetype end = text.size();
    while (end > 0 && isLineBreak(text[end - 1])) --end;
    if (end == 0) return false;
    qsizetype begin = end;
    while (begin > 0 && !isLineBreak(text[begin - 1])) --begin;
    const QString line = trimmedSpacesAndTabs(text.mid(begin, end - begin));
    // A cheap test that rejects most lines before the regex runs.
    if (!line.endsWith(u':')) return false;
    // $ anchors the match at the end of the line; \S+ takes the user name as one run of non-space
    // characters.
    static const QRegularExpression prompt(QStringLiteral(R"(\[sudo\] password for \S+:$)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return prompt.match(line).hasMatch();
}

}  // namespace vemra::SudoPrompt
