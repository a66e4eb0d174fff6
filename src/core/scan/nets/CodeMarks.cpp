#include "CodeMarks.h"

#include "ShapeParts.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <vector>

namespace vemra::secretShapes::parts {

namespace {

// Two marks side by side as code and markup write them: an operator of two
// ("->", "&&", "+=", "</"), a sign before a value's sigil or unary sign
// ("=$", ",-", ":/"), a bracket, tag or quote beside anything but a bracket
// of another kind ("('", "\"]),", "$(", "\">#</").
bool pairsAsInCode(QChar a, QChar b)
{
    static constexpr QStringView opening = u"([{<", closing = u")]}>", quotes = u"\"'`";
    static const QSet<uint> operators = [] {
        QSet<uint> pairs;
        for (const char* p : {"->", "=>", "<-", "::", ":-", "==", "!=", "<=", ">=", "=~", "!~", "+=", "-=", "*=", "/=", "|=", "&=", "^=",
                              "%=", ":=", "&&", "||", "++", "--", "**", "//", "/*", "*/", "..", ".*", "*.", "?.", "??", "?:", "&.", "^.",
                              "%%", "##", "#!", "!!", "$$", "$?", "$#", "$@", "$!", "$*", "$:", "@@", ";;", "|&", "|-", "~/", "./", "/.",
                              "-*", "*-", "/^", "$/", "*?", "+?", "?!", "?=", ".+", "|^", "$|"})
            pairs.insert(uint(uchar(p[0])) << 8 | uchar(p[1]));
        return pairs;
    }();
    if (quotes.contains(a) || quotes.contains(b)) return true;
    const qsizetype open = opening.indexOf(a), close = closing.indexOf(b);
    if (open >= 0 && close >= 0) return open == close || a == u'<' || b == u'>';
    if (open >= 0 || close >= 0 || closing.contains(a) || opening.contains(b)) return true;
    if (QStringView(u",;=:|&").contains(a) && QStringView(u"$@%&*!~#-+./\\").contains(b)) return true;
    return a.unicode() < 0x80 && b.unicode() < 0x80 && operators.contains(uint(a.unicode()) << 8 | b.unicode());
}

}  // namespace

bool marksAsInCode(QStringView s)
{
    static constexpr QStringView opening = u"([{", closing = u")]}", ends = u".,;:!?";
    // Where the marks that may end a sentence begin, at its end.
    qsizetype tail = s.size();
    while (tail > 0 && ends.contains(s[tail - 1])) --tail;
    QString open;
    QChar before;
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        // A name's "_" stands beside no "-" ("P-_Cma"); a path's "/" parts
        // names of any marks ("c++/12").
        if (c == u'_' && ((i > 0 && s[i - 1] == u'-') || (i + 1 < s.size() && s[i + 1] == u'-'))) return false;
        if (isLetterOrDigit(c) || c == u'_' || c == u'/' || c.unicode() >= 0x80) {
            before = QChar();
            continue;
        }
        if (c == u'\\' && i + 1 < s.size()) {
            ++i;
            c = u'"';
        } else if (const qsizetype kind = closing.indexOf(c); kind >= 0) {
            // A bracket opened in a word before this one closes here; a
            // binary operator closes no expression ("COI+)", not "i++)").
            if (!open.isEmpty() && open.back() != opening[kind]) return false;
            if (!open.isEmpty()) open.chop(1);
            if (QStringView(u"+-=^|%").contains(before) && !(i > 1 && s[i - 2] == before)) return false;
        } else if (opening.contains(c)) {
            open += c;
        }
        // A sentence may end after any mark.
        const bool ending = ends.contains(c) && i >= tail;
        if (!before.isNull() && !ending && !pairsAsInCode(before, c)) return false;
        before = c;
    }
    return true;
}

bool bracketsStrayInside(QStringView s)
{
    static constexpr QStringView opening = u"([{", closing = u")]}";
    std::vector<qsizetype> open;
    int stray = 0;
    const auto moreAfter = [&](qsizetype i) { return std::any_of(s.begin() + i + 1, s.end(), isLetterOrDigit); };
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (opening.contains(s[i])) {
            open.push_back(i);
        } else if (const qsizetype kind = closing.indexOf(s[i]); kind >= 0) {
            if (!open.empty() && s[open.back()] == opening[kind]) open.pop_back();
            else stray += moreAfter(i) * (std::any_of(s.begin(), s.begin() + i, isLetterOrDigit) ? 2 : 1);
        }
    }
    for (const qsizetype i : open) stray += moreAfter(i);
    return stray >= 2;
}

}  // namespace vemra::secretShapes::parts
