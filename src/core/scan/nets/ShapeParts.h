#pragma once

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <utility>

// What the sources of the net by shape share among themselves; not for other
// callers.
namespace vemra::secretShapes::parts {

inline constexpr char16_t bullet = 0x2022;
inline constexpr char16_t ellipsis = 0x2026;
// Fewer characters than this hold no secret worth the name.
inline constexpr qsizetype longPart = 6;

using Range = std::pair<qsizetype, qsizetype>;

// What a part of a token is: plain, a short name with a number ("db01",
// kept unless a part beside it is shaped like a secret), a short word mixing
// letters and digits (kept where it stands alone), or shaped like a secret.
enum class Shape { plain, numbered, mixed, secret };
Shape shapeOf(QStringView part);

inline bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }
inline bool isAsciiLetter(QChar c) { return isAsciiLower(c) || (c >= u'A' && c <= u'Z'); }
inline bool isLetter(QChar c) { return !c.isSurrogate() && c.isLetter(); }
inline bool isLetterOrDigit(QChar c) { return !c.isSurrogate() && c.isLetterOrNumber(); }

inline qsizetype scalars(QStringView s)
{
    qsizetype n = 0;
    for (QChar c : s) n += !c.isLowSurrogate();
    return n;
}

inline bool hasDigit(QStringView s) { return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }); }
inline bool hasLetterOrDigit(QStringView s) { return std::any_of(s.begin(), s.end(), isLetterOrDigit); }
// Whether `f` holds for some run of letters in `s`.
template <class F>
bool anyLetterRun(QStringView s, F f)
{
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (end > i && f(s.sliced(i, end - i))) return true;
        i = std::max(end, i + 1);
    }
    return false;
}

inline bool isAscii(QStringView s) { return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; }); }

}  // namespace vemra::secretShapes::parts
