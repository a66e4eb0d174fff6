/*
 * Measures strings in user-perceived characters. boundaries lists the UTF-16 offset where each
 * grapheme cluster starts, plus the end offset, and count, prefix, suffix and classesOf all work
 * from that list. A string of printable ASCII without CR takes a fast path where every unit is its
 * own cluster, so the boundary finder runs only on other text.
 */
#include "Characters.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>

namespace vemra::characters {

namespace {

// Printable ASCII without CR: one unit is one character, so the boundary
// finder can be skipped for the common case.
bool isSimple(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x7F || c.unicode() == u'\r') return false;
    return true;
}

}  // namespace

std::vector<qsizetype> boundaries(QStringView s)
{
    std::vector<qsizetype> out;
    if (isSimple(s)) {
        out.reserve(size_t(s.size()) + 1);
        // For "abc" this gives 0, 1, 2, 3; an empty string gives just 0, so count is 0.
        for (qsizetype i = 0; i <= s.size(); ++i) out.push_back(i);
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), s.size());
    out.push_back(0);
    // The finder returns -1 once it is past the end, which ends the loop; the end offset is added
    // only when the finder did not report it.
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p <= s.size(); p = finder.toNextBoundary()) out.push_back(p);
    if (out.back() != s.size()) out.push_back(s.size());
    return out;
}

qsizetype count(QStringView s)
{
    if (isSimple(s)) return s.size();
    return qsizetype(boundaries(s).size()) - 1;
}

QString prefix(QStringView s, qsizetype n)
{
    const auto b = boundaries(s);
    const qsizetype chars = qsizetype(b.size()) - 1;
    if (n >= chars) return s.toString();
    return s.left(b[size_t(n)]).toString();
}

QString suffix(QStringView s, qsizetype n)
{
    const auto b = boundaries(s);
    const qsizetype chars = qsizetype(b.size()) - 1;
    if (n >= chars) return s.toString();
    return s.mid(b[size_t(chars - n)]).toString();
}

Classes classesOf(QStringView s)
{
    Classes c;
    const auto b = boundaries(s);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        const QStringView cluster = s.mid(b[i], b[i + 1] - b[i]);
        const char32_t first = cluster.toUcs4().value(0);
        const bool number = QChar::isNumber(first);
        const bool letter = QChar::isLetter(first);
        c.number |= number;
        c.other |= !number && !letter;
        c.cased |= QChar::isUpper(first) || QChar::isLower(first);
    }
    return c;
}

}  // namespace vemra::characters
