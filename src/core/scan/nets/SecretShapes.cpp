#include "SecretShapes.h"

#include "CodeMarks.h"
#include "LetterCosts.h"
#include "Mask.h"
#include "PlainTokens.h"
#include "ShapeParts.h"
#include "core/Text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vemra::secretShapes {

using namespace parts;

namespace {

// What parts a token: quotes, brackets, and the signs around and between
// settings, list items and query pairs.
bool isDelimiter(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u'`': case u'(': case u')': case u'[': case u']': case u'{': case u'}': case u'<':
    case u'>': case u',': case u';': case u'=': case u':': case u'|': case u'&': case u'?':
    case 0x00AB: case 0x00BB: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
        return true;
    default:
        return false;
    }
}

// Words joined by a sign that joins no words in names, paths or addresses
// ("Correct!Horse^Battery").
bool joinsWordsWithSigns(QStringView s)
{
    for (qsizetype i = 1; i + 1 < s.size(); ++i)
        if (QStringView(u"!$%^*~").contains(s[i]) && isLetter(s[i - 1]) && isLetter(s[i + 1])) return true;
    return false;
}

}  // namespace

Shape parts::shapeOf(QStringView part)
{
    if (!hasLetterOrDigit(part)) return Shape::plain;
    // What is glued to a mask may be the rest of what it hides.
    if (part.contains(QChar(bullet))) return Shape::secret;
    const bool isLong = scalars(part) >= longPart;
    if (!hasDigit(part)) return !isLong || (isWordLike(part) && !joinsWordsWithSigns(part)) ? Shape::plain : Shape::secret;
    if (isNumber(part) || isVersion(part) || isDate(part) || isHost(part) || isMailAddress(part) || isFileName(part) ||
        isNumberedName(part) || isAccessKeyID(part))
        return Shape::plain;
    if (isLong) return Shape::secret;
    return isNameWithNumber(part) ? Shape::numbered : Shape::mixed;
}

namespace {

struct Part {
    qsizetype begin = 0, end = 0;
    Shape shape = Shape::plain;
};

// [begin, end) of `t` as one part; `hidden` for a part hidden whatever its shape.
void addPart(QStringView t, qsizetype begin, qsizetype end, std::vector<Part>& parts, bool hidden = false)
{
    if (begin >= end) return;
    const QStringView part = t.sliced(begin, end - begin);
    const Shape shape = hidden ? (hasLetterOrDigit(part) ? Shape::secret : Shape::plain) : shapeOf(part);
    if (shape != Shape::plain) parts.push_back(Part{begin, end, shape});
}

// Letters of both cases other than a capital's ("sOEGYpyAT", "MyProject").
bool isInBothCases(QStringView s)
{
    const auto upper = std::count_if(s.begin(), s.end(), [](QChar c) { return c.isUpper(); });
    return upper > 0 && std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); }) && !(upper == 1 && s.front().isUpper());
}

// [begin, end) of `t` cut at `separators`, each piece a part; with
// `bothCases`, only the pieces in both cases that are plain by shape.
void addPieces(QStringView t, qsizetype begin, qsizetype end, QStringView separators, std::vector<Part>& parts, bool bothCases = false)
{
    for (qsizetype k = begin; k <= end; ++k) {
        if (k < end && !separators.contains(t[k])) continue;
        const QStringView piece = t.sliced(begin, k - begin);
        if (!bothCases) addPart(t, begin, k, parts);
        else if (scalars(piece) >= 2 && isInBothCases(piece) && shapeOf(piece) == Shape::plain) parts.push_back(Part{begin, k, Shape::secret});
        begin = k + 1;
    }
}

// A path's folders and name, or a word, each judged alone. A word with a
// "/" in it that is mostly random, by its characters or its pieces, or that
// holds a "+" too or letters in random case, is base64 rather than a path:
// hidden whole.
void addAtom(QStringView t, qsizetype begin, qsizetype end, std::vector<Part>& parts)
{
    const QStringView atom = t.sliced(begin, end - begin);
    if (!atom.contains(u'/')) {
        addPart(t, begin, end, parts);
        return;
    }
    // Letters of both cases and digits in a long word with a "/" that starts
    // at no folder, or with a "+" too, read as base64 whatever its pieces.
    const bool rooted = atom.startsWith(u'/') || atom.startsWith(u"~/") || atom.startsWith(u"./") || atom.startsWith(u"../");
    if (scalars(atom) >= 16 && hasDigit(atom) && std::any_of(atom.begin(), atom.end(), [](QChar c) { return c.isUpper(); }) &&
        std::any_of(atom.begin(), atom.end(), [](QChar c) { return c.isLower(); }) && (!rooted || atom.contains(u'+'))) {
        parts.push_back(Part{begin, end, Shape::secret});
        return;
    }
    const size_t first = parts.size();
    addPieces(t, begin, end, u"/", parts);
    qsizetype hidden = 0, shaped = 0;
    for (size_t k = first; k < parts.size(); ++k) {
        if (parts[k].shape == Shape::numbered) continue;
        hidden += parts[k].end - parts[k].begin;
        ++shaped;
    }
    if (shaped == 0) return;
    const qsizetype pieces = std::count_if(atom.begin(), atom.end(), [](QChar c) { return c == u'/'; }) + 1 - (atom.startsWith(u'/') ? 1 : 0) -
                             (atom.endsWith(u'/') ? 1 : 0);
    if (2 * hidden < atom.size() && 2 * shaped < pieces && !atom.contains(u'+') && oddHumpsIn(atom) < 3) {
        // Beside a piece shaped like a secret, one in both cases may be more
        // of it.
        addPieces(t, begin, end, u"/", parts, true);
        return;
    }
    // A path's leading folders in one case stay as they are.
    qsizetype from = begin;
    if (rooted) {
        for (qsizetype k = begin; k < parts[first].begin; ++k)
            if (t[k] == u'/' && !isInBothCases(t.sliced(from, k - from))) from = k + 1;
    }
    parts.resize(first);
    parts.push_back(Part{from, end, Shape::secret});
}

// [begin, end) of `t` parted at its delimiters; a time of day keeps its ":".
void addAtoms(QStringView t, qsizetype begin, qsizetype end, std::vector<Part>& parts)
{
    const QStringView within = t.first(end);
    qsizetype atom = begin;
    for (qsizetype k = begin; k <= end;) {
        if (k < end && k == atom && isAsciiDigit(t[k])) {
            if (const qsizetype n = timeLength(within, k)) {
                k += n;
                atom = k;
                continue;
            }
        }
        if (k == end || isDelimiter(t[k])) {
            if (atom < k) addAtom(t, atom, k, parts);
            atom = k + 1;
        }
        ++k;
    }
}

// A web address part by part: a password in it is hidden whatever its shape.
void addURLParts(QStringView t, qsizetype begin, qsizetype end, std::vector<Part>& parts)
{
    const qsizetype authority = t.indexOf(u"://", begin) + 3;
    qsizetype hostEnd = authorityEnd(t, authority, end);
    qsizetype host = authority;
    const qsizetype at = userInfoEnd(t, authority, hostEnd, end);
    if (at >= 0) {
        const qsizetype colon = t.sliced(authority, at - authority).indexOf(u':');
        addPart(t, authority, colon < 0 ? at : authority + colon, parts);
        if (colon >= 0) addPart(t, authority + colon + 1, at, parts, true);
        host = at + 1;
        hostEnd = authorityEnd(t, host, end);
    }
    qsizetype port = hostEnd;
    if (host < hostEnd && t[host] == u'[') {
        // An IPv6 address.
        const qsizetype close = t.sliced(host, hostEnd - host).indexOf(u']');
        if (close >= 0 && host + close + 1 < hostEnd && t[host + close + 1] == u':') port = host + close + 1;
        host = hostEnd;
    } else {
        const qsizetype colon = t.sliced(host, hostEnd - host).lastIndexOf(u':');
        if (colon >= 0) port = host + colon;
    }
    addPart(t, host, std::min(port, hostEnd), parts);
    if (port < hostEnd) addPart(t, port + 1, hostEnd, parts);
    qsizetype query = hostEnd;
    while (query < end && t[query] != u'?' && t[query] != u'#') ++query;
    addPieces(t, hostEnd, query, u"/;,=", parts);
    if (query == end) return;
    qsizetype fragment = query;
    while (fragment < end && t[fragment] != u'#') ++fragment;
    addPieces(t, query + 1, fragment, u"&;=", parts);
    if (fragment < end) addPieces(t, fragment + 1, end, u"&;=/", parts);
}

// Whether what lies between two parts holds no letters or digits but
// short words of three at the most.
bool holdsOnlyShortWords(QStringView s)
{
    qsizetype run = 0;
    for (const QChar c : s) {
        run = isLetterOrDigit(c) ? run + 1 : 0;
        if (run > 3) return false;
    }
    return true;
}

// Whether [begin, end) of `t` is cut by marks into runs of letters and
// digits, as a generated password is: short runs in both cases
// ("4M{/w}j)H?v++fT"), or marks of more than one kind beyond those that join
// names, paths, addresses and markup ("V&)/}?82WJL", "=6gShN)bDaKD"). Its
// pieces, each too short to judge, are one secret.
bool isCutShort(QStringView t, qsizetype begin, qsizetype end)
{
    if (scalars(t.sliced(begin, end - begin)) <= longPart) return false;
    int runs = 0, marks = 0;
    QSet<QChar> kinds;
    qsizetype inRuns = 0;
    bool digit = false, upper = false, lower = false;
    for (qsizetype i = begin; i < end; ++i) {
        if (!isLetterOrDigit(t[i])) {
            if (!QStringView(u"_-./<>").contains(t[i]) && t[i] != QChar(bullet) && t[i] != QChar(ellipsis)) {
                ++marks;
                kinds.insert(t[i]);
            }
            continue;
        }
        if (i == begin || !isLetterOrDigit(t[i - 1])) ++runs;
        ++inRuns;
        digit = digit || t[i].isDigit();
        upper = upper || t[i].isUpper();
        lower = lower || t[i].isLower();
    }
    if (!digit || (!upper && !lower)) return false;
    if (runs >= 3 && inRuns <= 4 * runs && upper && lower) return true;
    if (isSettingsList(t.sliced(begin, end - begin)) || kinds.size() < 2) return false;
    return marks >= 3 || (runs >= 2 && upper && lower);
}

// Words of three letters or more joined one by one by single signs, a
// number of two digits or more standing on its own among them
// ("Delta&Velvet&12", "Quartz:Timber:19", "Maple/Jasper/96",
// "Timber&Gossamer-56"): a password made of words. At most two kinds of sign
// join them, none a bracket or quote; a version's numbers ("22.04") are no
// such number; a mark may open or close it.
bool joinsWordsWithNumber(QStringView s)
{
    qsizetype i = 0, end = s.size();
    if (i < end && !isLetterOrDigit(s[i])) ++i;
    if (end > i && !isLetterOrDigit(s[end - 1])) --end;
    int words = 0, numbers = 0;
    QChar signs[2];
    int kinds = 0;
    for (;;) {
        const qsizetype start = i;
        if (i < end && isLetter(s[i])) {
            while (i < end && isLetter(s[i])) ++i;
            if (i - start < 3) return false;
            ++words;
        } else if (i < end && isAsciiDigit(s[i])) {
            while (i < end && isAsciiDigit(s[i])) ++i;
            const bool version = (start > 0 && s[start - 1] == u'.' && start > 1 && isAsciiDigit(s[start - 2])) ||
                                 (i + 1 < end && s[i] == u'.' && isAsciiDigit(s[i + 1]));
            numbers += i - start >= 2 && !version;
        } else {
            return false;
        }
        if (i == end) break;
        const QChar sign = s[i++];
        if (isLetterOrDigit(sign) || sign.isSpace() || QStringView(u"()[]{}<>\"'`").contains(sign) || sign == QChar(bullet)) return false;
        if (std::find(signs, signs + kinds, sign) == signs + kinds) {
            if (kinds == 2) return false;
            signs[kinds++] = sign;
        }
    }
    return words >= 2 && numbers >= 1;
}

// Whether `s`, a token without its quotes and brackets, is a generated
// password's shape: eight characters or more that mix letters with marks of
// two kinds or more, or with digits and a mark, and are no path, web or mail
// address, host and port, number, date, time, version, file name, list of
// settings or expression of code; or words joined by signs with a number.
bool looksGenerated(QStringView s)
{
    if (scalars(s) < 8) return false;
    // Generators make their marks of ASCII; other signs are text's (or a
    // wrong decoding's).
    bool letter = false, digit = false;
    QSet<QChar> marks;
    for (const QChar c : s) {
        if (isLetter(c)) letter = true;
        else if (isAsciiDigit(c)) digit = true;
        else if (c.unicode() < 0x80) marks.insert(c);
        else if (c != QChar(bullet) && c != QChar(ellipsis)) return false;
    }
    if (!letter || (marks.size() < 2 && !(digit && marks.size() == 1)) || isPlainToken(s)) return false;
    return joinsWordsWithNumber(s) || !readsAsWords(s);
}

// A name as code, settings and markup write them: in lower case, in
// capitals, or in humps that spell words rather than random letters in
// random case ("db.password", "NODE_ENV", "ConnectionString", not "SKlosKA").
bool isName(QStringView s)
{
    if (!isAscii(s) || oddHumpsIn(s) != 0 || shapeOf(s) != Shape::plain) return false;
    // A run of capitals longer than an acronym's spells words ("GWYCZ=" names nothing).
    if (anyLetterRun(s, [](QStringView run) {
            return run.size() > 4 && std::all_of(run.begin(), run.end(), [](QChar c) { return c.isUpper(); }) && !isWordRun(run, false);
        }))
        return false;
    const bool upper = std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); });
    const bool lower = std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); });
    return !(upper && lower) || caseAndWordBits(s) >= caseBitsNeeded;
}

// A setting's value as plain as a name or a number: a path, address,
// number, date or version, or letters and digits joined as names join them,
// maybe quoted or bracketed and after a sigil ("'4'", "$(tty)", "'$id'").
bool isPlainValue(QStringView v)
{
    if (isPlainToken(v)) return true;
    qsizetype begin = 0, end = v.size();
    while (begin < end && QStringView(u"'\"`([{<$@%&*").contains(v[begin])) ++begin;
    while (end > begin && QStringView(u"'\"`)]}>").contains(v[end - 1])) --end;
    const QStringView inside = v.sliced(begin, end - begin);
    return std::all_of(inside.begin(), inside.end(), [](QChar c) { return isLetterOrDigit(c) || QStringView(u"_.-").contains(c); }) &&
           !anyLetterRun(inside, isInRandomCase);
}

// Markup's tags ("<password>", "</li>", "<String>"), which part the text
// between them. A tag is named in lower case, as markup's one-letter tags
// are ("<b>"), or by a word that is no random letters ("<Password>"):
// random letters in brackets are a password's own ("<Ht>", "<K>").
std::vector<Range> tagsIn(QStringView t)
{
    thread_local const QRegularExpression tag(QStringLiteral(R"(</?([A-Za-z][\w.:-]*)/?>)"));
    std::vector<Range> tags;
    if (!t.contains(u'<')) return tags;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView name = m.capturedView(1);
        const bool lower = std::none_of(name.begin(), name.end(), [](QChar c) { return c.isUpper(); });
        if (lower ? name.size() > 1 || QStringView(u"abipqsu").contains(name.front()) : name.size() >= 3 && isName(name))
            tags.emplace_back(m.capturedStart(), m.capturedEnd());
    }
    return tags;
}

bool hasTag(QStringView t) { return !tagsIn(t).empty(); }

// Token `t` without the quotes and brackets around it that pair.
Range unquoted(QStringView t)
{
    static constexpr QStringView opening = u"'\"`([{<", closing = u"'\"`)]}>";
    qsizetype begin = 0, end = t.size();
    while (end - begin >= 2) {
        const qsizetype kind = opening.indexOf(t[begin]);
        if (kind < 0 || t[end - 1] != closing[kind]) break;
        ++begin;
        --end;
    }
    return Range(begin, end);
}

// The span of token `t` that is cut short as a generated password is, its
// quotes and brackets and a leading name ("password=", a plain word) aside.
// The whole of a token with markup's tags in it is never one.
std::optional<Range> cutShortIn(QStringView t)
{
    qsizetype begin = 0, end = t.size();
    while (begin < end && QStringView(u"'\"`([{<").contains(t[begin])) ++begin;
    while (end > begin && QStringView(u"'\"`)]}>,;").contains(t[end - 1])) --end;
    // Marks at its ends that pair with nothing may be the token's own
    // ("$tY=?h\>", "S}twe][)"): it is judged with them too.
    const auto [first, last] = unquoted(t);
    const bool tagged = hasTag(t);
    const auto generated = [&](qsizetype from, qsizetype to) { return !tagged && looksGenerated(t.sliced(from, to - from)); };
    qsizetype name = begin;
    while (name < end && (isAsciiLetter(t[name]) || t[name] == u'_' || t[name] == u'.' || t[name] == u'-' ||
                          (name > begin && isAsciiDigit(t[name]))))
        ++name;
    const QStringView named = t.sliced(begin, name - begin);
    const QStringView whole = t.sliced(begin, end - begin);
    // A name is one of the words joined where a sign joins more of them
    // ("Quartz:Timber:19", "Velvet:Maple?5596").
    const QStringView rest = name < end ? t.sliced(name + 1, end - name - 1) : QStringView();
    const bool joined = !tagged && !std::all_of(rest.begin(), rest.end(), isLetterOrDigit) && joinsWordsWithNumber(whole) && !isPlainToken(whole);
    // (No name begins with a dot: "..p:Pu04" names nothing.)
    if (name > begin + 1 && name < end && (t[name] == u'=' || t[name] == u':') && t[begin] != u'.' && isName(named) &&
        !(joined && rest.contains(t[name]))) {
        qsizetype value = name + 1;
        while (value < end && QStringView(u"'\"`([{<").contains(t[value])) ++value;
        if (isCutShort(t, value, end) || generated(value, end)) return Range(value, end);
        if (last > end && generated(value, last)) return Range(value, last);
        // A setting whose value is as plain as a name or number, or long
        // enough to judge alone but for letters in random case, which are a
        // generated password's ("mo=NYy,SypVJQ"); a value too short to judge
        // alone is judged with its name.
        const QStringView setting = t.sliced(value, end - value);
        if (!joined && ((setting.size() >= 8 && !anyLetterRun(setting, isInRandomCase)) || isPlainValue(setting))) return std::nullopt;
    }
    if (isCutShort(t, begin, end) || generated(begin, end)) return Range(begin, end);
    if ((first != begin || last != end) && generated(first, last)) return Range(first, last);
    return std::nullopt;
}

// The text in quotes in token `t` that is quoted as a shell quotes a word
// full of marks: seven characters or more, a mark no name, path, address or
// host and port uses (or a ":" beside a piece that is not plain), and a digit
// or a capital. Such a word is hidden whole, whatever its pieces look like.
std::vector<Range> quotedWordsIn(QStringView t)
{
    // A web address has its own parts judged.
    thread_local const QRegularExpression url(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.-]*://)"));
    std::vector<Range> words;
    for (qsizetype open = 0; open < t.size(); ++open) {
        if (t[open] != u'\'' && t[open] != u'"') continue;
        const qsizetype close = t.indexOf(t[open], open + 1);
        if (close < 0) break;
        const QStringView word = t.sliced(open + 1, close - open - 1);
        // A ":" parts a host and port, or a time, where each piece is plain.
        const auto pieces = word.split(u':');
        const bool marked = std::any_of(word.begin(), word.end(), [](QChar c) {
            return !isLetterOrDigit(c) && !QStringView(u"_-./@:").contains(c) && c != QChar(bullet) && c != QChar(ellipsis);
        }) || (pieces.size() > 1 && std::any_of(pieces.begin(), pieces.end(), [](QStringView p) { return shapeOf(p) != Shape::plain; }));
        const bool capitalOrDigit = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isUpper() || c.isDigit(); });
        if (!url.match(word).hasMatch() && scalars(word) > longPart && marked && capitalOrDigit && !isSettingsList(word)) words.emplace_back(open + 1, close);
        open = close;
    }
    return words;
}

// What of token `t` is hidden, judged by its parts.
std::vector<Range> partsHiddenIn(QStringView t)
{
    if (scalars(t) < longPart || !hasLetterOrDigit(t)) return {};
    const std::vector<Range> urls = urlsIn(t);
    if (urls.empty())
        if (const std::optional<Range> cut = cutShortIn(t)) return {*cut};
    std::vector<Part> parts;
    qsizetype at = 0;
    for (const auto& [begin, end] : urls) {
        addAtoms(t, at, begin, parts);
        addURLParts(t, begin, end, parts);
        at = end;
    }
    addAtoms(t, at, t.size(), parts);
    // Beside a part shaped like a secret, short words with digits may be
    // more of it. Two or more of them side by side ("Ab1=x2y", "Tq9;Lm4")
    // may be one secret cut by its own punctuation: hidden as one, with the
    // short words between them.
    const bool secret = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.shape == Shape::secret; });
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.begin < b.begin; });
    std::vector<Range> hidden;
    if (secret) {
        for (const Part& p : parts) hidden.emplace_back(p.begin, p.end);
        return hidden;
    }
    if (parts.size() < 2) return hidden;
    for (const Part& p : parts) {
        if (!hidden.empty() && holdsOnlyShortWords(t.sliced(hidden.back().second, p.begin - hidden.back().second)))
            hidden.back().second = p.end;
        else
            hidden.emplace_back(p.begin, p.end);
    }
    return hidden;
}

// The text between markup's tags in token `t` that is cut short as a
// generated password is ("<password>[OBeicxlR^]*{ZfS</password>").
std::vector<Range> taggedTextsIn(QStringView t)
{
    std::vector<Range> texts;
    const std::vector<Range> tags = tagsIn(t);
    if (tags.empty()) return texts;
    // A tag of one letter between characters ("}DngNZ}d[>BM<i>(kBIk"), or
    // beside a "<" that opens no tag ("<Ha}({<b<l<hoc>WZN["), may be a
    // generated password's marks and letters: judged without its tags, the
    // text is hidden from its first character to its last.
    const bool inner = qsizetype(tags.size()) < t.count(u'<') || std::any_of(tags.begin(), tags.end(), [&](const Range& tag) {
        return tag.second - tag.first <= 4 && tag.first > 0 && tag.second < t.size() && !t[tag.first - 1].isSpace() && !t[tag.second].isSpace();
    });
    QString text;
    qsizetype first = -1, last = 0, at = 0;
    for (size_t k = 0; inner && k <= tags.size(); ++k) {
        const qsizetype to = k < tags.size() ? tags[k].first : t.size();
        if (to > at) {
            text += t.sliced(at, to - at);
            if (first < 0) first = at;
            last = to;
        }
        if (k < tags.size()) at = tags[k].second;
    }
    if (first >= 0 && cutShortIn(text)) return {Range(first, last)};
    qsizetype from = 0;
    const auto judge = [&](qsizetype to) {
        if (const std::optional<Range> cut = cutShortIn(t.sliced(from, to - from))) texts.emplace_back(from + cut->first, from + cut->second);
    };
    for (const auto& [begin, end] : tags) {
        judge(begin);
        from = end;
    }
    judge(t.size());
    return texts;
}

// What of token `t` is hidden.
std::vector<Range> hiddenIn(QStringView t)
{
    std::vector<Range> hidden = partsHiddenIn(t);
    if (scalars(t) < longPart) return hidden;
    std::vector<Range> more = quotedWordsIn(t);
    const std::vector<Range> tagged = taggedTextsIn(t);
    more.insert(more.end(), tagged.begin(), tagged.end());
    if (more.empty()) return hidden;
    hidden.insert(hidden.end(), more.begin(), more.end());
    std::sort(hidden.begin(), hidden.end());
    std::vector<Range> merged;
    for (const Range& h : hidden) {
        if (!merged.empty() && h.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, h.second);
        else
            merged.push_back(h);
    }
    return merged;
}

}  // namespace

std::vector<Range> masksIn(QStringView text)
{
    std::vector<Range> masks;
    qsizetype done = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == bullet) {
            qsizetype end = i;
            while (end < text.size() && text[end] == bullet) ++end;
            qsizetype k = end + 1;
            while (k < text.size() && isAsciiDigit(text[k])) ++k;
            if (end < text.size() && text[end] == u' ' && k > end + 1 && text.sliced(k).startsWith(u" chars")) end = k + 6;
            masks.emplace_back(i, end);
            done = end;
            i = end - 1;
        } else if (text[i] == ellipsis) {
            // Four characters on either side, none of them a space.
            qsizetype begin = i, end = i + 1;
            int before = 0, after = 0;
            while (before < 4 && begin > done && !text[begin - 1].isSpace()) {
                --begin;
                if (text[begin].isLowSurrogate() && begin > done && text[begin - 1].isHighSurrogate()) --begin;
                ++before;
            }
            while (after < 4 && end < text.size() && !text[end].isSpace() && text[end] != bullet) {
                ++end;
                if (text[end - 1].isHighSurrogate() && end < text.size() && text[end].isLowSurrogate()) ++end;
                ++after;
            }
            if (before < 4 || after < 4) continue;
            masks.emplace_back(begin, end);
            done = end;
            i = end - 1;
        }
    }
    return masks;
}

namespace {

// The length of a zsh history line's time stamp at `at` (": <start>:<elapsed>;"
// opening its line, `at` just after ": "), or 0: a time, and what follows it
// a command of its own.
qsizetype historyStampLength(const QString& text, qsizetype at)
{
    if (at < 2 || text[at - 1] != u' ' || text[at - 2] != u':' || (at > 2 && text[at - 3] != u'\n')) return 0;
    qsizetype k = at;
    for (int field = 0; field < 2; ++field) {
        const qsizetype digits = k;
        while (k < text.size() && isAsciiDigit(text[k])) ++k;
        if (k == digits || k >= text.size() || text[k] != (field == 0 ? u':' : u';')) return 0;
        ++k;
    }
    return k - at;
}

}  // namespace

QString masked(const QString& text)
{
    const std::vector<Range> masks = masksIn(text);
    QString out;
    qsizetype copied = 0;
    size_t m = 0;
    QString judged;
    std::vector<qsizetype> origin;
    for (qsizetype i = 0; i < text.size();) {
        const bool atMask = m < masks.size() && masks[m].first == i;
        if (!atMask && text[i].isSpace()) {
            ++i;
            continue;
        }
        if (const qsizetype stamp = historyStampLength(text, i)) {
            i += stamp;
            continue;
        }
        // A token, each mask in it judged as one bullet: no letter or digit.
        judged.clear();
        origin.clear();
        qsizetype end = i;
        while (end < text.size()) {
            if (m < masks.size() && masks[m].first == end) {
                origin.push_back(end);
                judged += QChar(bullet);
                end = masks[m++].second;
                continue;
            }
            if (text[end].isSpace()) break;
            origin.push_back(end);
            judged += text[end++];
        }
        origin.push_back(end);
        for (const auto& [begin, stop] : hiddenIn(judged)) {
            const qsizetype from = origin[size_t(begin)], to = origin[size_t(stop)];
            out += QStringView(text).sliced(copied, from - copied);
            // A part that takes in a mask hides it without a count.
            out += judged.sliced(begin, stop - begin).contains(QChar(bullet)) ? QString(3, QChar(bullet))
                                                                                : Mask::value(text.sliced(from, to - from), CandidateKind::password);
            copied = to;
        }
        i = end;
    }
    if (copied == 0) return text;
    out += QStringView(text).sliced(copied);
    return out;
}

QString place(QStringView url)
{
    const QStringView u = text::trimmedWhitespace(url);
    const qsizetype scheme = u.indexOf(u"://");
    if (scheme == 0) return {};
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype whole = 0;
    while (whole < u.size() && !u[whole].isSpace()) ++whole;
    qsizetype host = start, end = authorityEnd(u, start, whole, u"/?#\\");
    if (const qsizetype at = userInfoEnd(u, start, end, whole); at >= 0) {
        host = at + 1;
        end = authorityEnd(u, host, whole, u"/?#\\");
    }
    if (host == end) return {};
    return u.first(start).toString() + u.sliced(host, end - host).toString();
}

Labels kept(Labels labels)
{
    for (auto it = labels.begin(); it != labels.end();) {
        if (it.key() == QLatin1String("key_id") || it.key() == QLatin1String("source")) {
            ++it;
            continue;
        }
        if (it.key() == QLatin1String("url")) it.value() = place(it.value());
        if ((it.key() == QLatin1String("url") && it.value().isEmpty()) || masked(it.value()) != it.value())
            it = labels.erase(it);
        else
            ++it;
    }
    return labels;
}

ScanCandidate kept(const ScanCandidate& candidate)
{
    if (!candidate.line()) return candidate;
    QString context = masked(candidate.context());
    Labels labels = kept(candidate.labels());
    if (context == candidate.context() && labels == candidate.labels()) return candidate;
    return candidate.hiding(std::move(context), std::move(labels), candidate.suggestedName());
}

ScanResult kept(ScanResult result)
{
    for (ScanCandidate& c : result.candidates) c = kept(c);
    return result;
}

}  // namespace vemra::secretShapes
