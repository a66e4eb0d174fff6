#include "SecretShapes.h"

#include "Mask.h"
#include "core/Text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vemra::secretShapes {

namespace {

constexpr char16_t bullet = 0x2022;
constexpr char16_t ellipsis = 0x2026;
// Fewer characters than this hold no secret worth the name.
constexpr qsizetype longPart = 6;

using Range = std::pair<qsizetype, qsizetype>;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool isAsciiLetter(QChar c) { return isAsciiLower(c) || (c >= u'A' && c <= u'Z'); }
bool isLetter(QChar c) { return !c.isSurrogate() && c.isLetter(); }
bool isLetterOrDigit(QChar c) { return !c.isSurrogate() && c.isLetterOrNumber(); }
bool isVowel(QChar c) { return QStringView(u"aeiouyAEIOUY").contains(c); }

qsizetype scalars(QStringView s)
{
    qsizetype n = 0;
    for (QChar c : s) n += !c.isLowSurrogate();
    return n;
}

bool hasDigit(QStringView s) { return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }); }
bool hasLetterOrDigit(QStringView s) { return std::any_of(s.begin(), s.end(), isLetterOrDigit); }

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

// Letters as words and names have them: in one case, capitalised, or in
// humps of capitals and lower-case letters ("getHTTPResponse", "iPhone"),
// without long runs of consonants. Random letters have neither. `odd`, when
// given, counts the humps words seldom have ("Xk", a lone capital after one).
bool isPlainWord(QStringView run, int* odd = nullptr)
{
    if (run.size() <= 3 && !odd) return true;
    int oddHumps = 0;
    const auto hump = [&](qsizetype begin, qsizetype end) {
        int lower = 0, upper = 0, consonants = 0;
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = run[k];
            lower += c.isLower();
            upper += c.isUpper();
            consonants = c.unicode() < 0x80 && !isVowel(c) ? consonants + 1 : 0;
            if (consonants >= 7) return false;
        }
        // "Xk", a lone lower-case letter before a hump ("iPhone"), a lone
        // capital after one ("posX").
        if ((lower == 1 && (upper > 0 || end - begin == 1)) || (lower == 0 && upper == 1 && begin > 0)) ++oddHumps;
        return true;
    };
    qsizetype start = 0;
    for (qsizetype k = 1; k <= run.size(); ++k) {
        const bool split = k == run.size() || (run[k].isUpper() && (run[k - 1].isLower() || (run[k - 1].isUpper() && k + 1 < run.size() &&
                                                                                               run[k + 1].isLower())));
        if (!split) continue;
        if (!hump(start, k)) return false;
        start = k;
    }
    if (odd) *odd += oddHumps;
    return oddHumps <= 1;
}

// How many humps words seldom have the runs of letters in `s` hold together.
int oddHumpsIn(QStringView s)
{
    int odd = 0;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (end - i >= 2 && !isPlainWord(s.sliced(i, end - i), &odd)) odd += 2;
        i = std::max(end, i + 1);
    }
    return odd;
}

// Whether every run of letters in `s` is a plain word.
bool isWordLike(QStringView s)
{
    for (qsizetype i = 0; i < s.size();) {
        if (!isLetter(s[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (!isPlainWord(s.sliced(i, end - i))) return false;
        i = end;
    }
    return true;
}

bool isUnit(QStringView u)
{
    static const QSet<QString> units{"%",   "k",   "K",  "M",  "G",  "T",  "B",   "b",   "kB",  "KB",  "MB", "GB",
                                     "TB",  "KiB", "MiB", "GiB", "TiB", "ms", "us", "ns", "s",  "m",  "h",  "d",
                                     "w",   "y",   "px", "pt", "em", "rem", "x",  "Hz", "kHz", "MHz", "GHz", "fps",
                                     "mm",  "cm",  "km", "kg", "st", "nd", "rd", "th"};
    return u.isEmpty() || (u.size() <= 3 && units.contains(u.toString()));
}

// A count, port or size: up to five digits, maybe a fraction and a unit.
bool isNumber(QStringView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    const qsizetype digits = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    if (i == digits || i - digits > 5) return false;
    if (i + 1 < s.size() && (s[i] == u'.' || s[i] == u',') && isAsciiDigit(s[i + 1])) {
        const qsizetype fraction = ++i;
        while (i < s.size() && isAsciiDigit(s[i])) ++i;
        if (i - fraction > 4) return false;
    }
    return isUnit(s.sliced(i));
}

// "1.2", "v2.31.0", "10.0.0.1", "2.36.1-8+deb12u1", "1.0.0-rc.1".
bool isVersion(QStringView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'v' || s[i] == u'V')) ++i;
    int groups = 0;
    for (;;) {
        const qsizetype start = i;
        while (i < s.size() && isAsciiDigit(s[i])) ++i;
        if (i == start) return false;
        ++groups;
        if (i + 1 >= s.size() || s[i] != u'.' || !isAsciiDigit(s[i + 1])) break;
        ++i;
    }
    if (groups < 2) return false;
    while (i < s.size()) {
        if (!QStringView(u"-+~.").contains(s[i])) return false;
        const qsizetype start = ++i;
        while (i < s.size() && (isAsciiDigit(s[i]) || isAsciiLower(s[i]))) ++i;
        if (i == start) return false;
    }
    return true;
}

// "2024-05-01", "2024/05/01", "01.05.2024", "5/1/24".
bool isDate(QStringView s)
{
    QChar separator;
    qsizetype lengths[3] = {0, 0, 0};
    int n = 0;
    for (QChar c : s) {
        if (isAsciiDigit(c)) {
            ++lengths[n];
            continue;
        }
        if ((c != u'-' && c != u'/' && c != u'.') || (!separator.isNull() && c != separator) || n == 2 || lengths[n] == 0) return false;
        separator = c;
        ++n;
    }
    if (n != 2 || lengths[2] == 0) return false;
    return (lengths[0] == 4 && lengths[1] <= 2 && lengths[2] <= 2) ||
           (lengths[0] <= 2 && lengths[1] <= 2 && (lengths[2] == 2 || lengths[2] == 4));
}

// The length of a time of day at `at` ("12:30", "12:30:45.123Z",
// "09:00+02:00"), or of a date and time ("2024-05-01T12:30:00Z"); 0 when
// none stands there.
qsizetype timeLength(QStringView s, qsizetype at)
{
    qsizetype i = at;
    const auto digits = [&](qsizetype least, qsizetype most) {
        const qsizetype start = i;
        while (i < s.size() && i - start < most && isAsciiDigit(s[i])) ++i;
        return i - start >= least;
    };
    const auto sign = [&](QChar c) {
        if (i >= s.size() || s[i] != c) return false;
        ++i;
        return true;
    };
    if (!(digits(4, 4) && sign(u'-') && digits(2, 2) && sign(u'-') && digits(2, 2) && sign(u'T'))) i = at;
    if (!(digits(1, 2) && sign(u':') && digits(2, 2))) return 0;
    if (sign(u':')) {
        if (!digits(2, 2)) return 0;
        if (i + 1 < s.size() && (s[i] == u'.' || s[i] == u',') && isAsciiDigit(s[i + 1])) {
            ++i;
            digits(1, 9);
        }
    }
    if (!sign(u'Z') && i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        const qsizetype zone = i++;
        if (!digits(2, 2)) i = zone;
        else if (sign(u':') && !digits(2, 2)) return 0;
        else digits(0, 2);
    }
    if (i < s.size() && isLetterOrDigit(s[i])) return 0;
    return i - at;
}

// A host name in lower case, its labels of letters, digits and hyphens, the
// last of letters alone ("db01.example.com", "ip-10-0-0-5.internal").
bool isHost(QStringView s)
{
    int labels = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != u'.') {
            if (!isAsciiLower(s[i]) && !isAsciiDigit(s[i]) && s[i] != u'-') return false;
            continue;
        }
        const QStringView label = s.sliced(start, i - start);
        if (label.isEmpty() || label.front() == u'-' || label.back() == u'-') return false;
        ++labels;
        if (i == s.size()) return labels >= 2 && label.size() >= 2 && std::all_of(label.begin(), label.end(), isAsciiLower);
        start = i + 1;
    }
    return false;
}

bool isMailAddress(QStringView s)
{
    const qsizetype at = s.indexOf(u'@');
    if (at <= 0 || at + 1 >= s.size() || s.indexOf(u'@', at + 1) >= 0) return false;
    const QStringView user = s.first(at), host = s.sliced(at + 1);
    const bool plainUser = scalars(user) < longPart || (!hasDigit(user) && isWordLike(user));
    return plainUser && (isHost(host) || isVersion(host) || (!hasDigit(host) && isWordLike(host)));
}

// A file name in lower case with a common extension ("backup-2.tar", "app1.log").
bool isFileName(QStringView s)
{
    static const QSet<QString> extensions{"txt", "md",  "rst", "py",   "sh",   "js",   "ts",   "json", "yaml", "yml", "toml", "conf",
                                          "cfg", "ini", "env", "log",  "pdf",  "png",  "jpg",  "jpeg", "gif",  "svg", "html", "htm",
                                          "xml", "csv", "sql", "rb",   "go",   "rs",   "c",    "h",    "cc",   "cpp", "hpp",  "java",
                                          "kt",  "php", "pl",  "lock", "gz",   "zip",  "tar",  "tgz",  "deb",  "rpm", "iso",  "img",
                                          "so",  "dll", "exe", "bat",  "ps1",  "service", "timer", "pem", "crt", "pub", "bak",  "old"};
    const qsizetype dot = s.lastIndexOf(u'.');
    if (dot <= 0 || dot + 1 == s.size()) return false;
    bool letter = false;
    for (QChar c : s.first(dot)) {
        if (isAsciiLower(c)) letter = true;
        else if (!isAsciiDigit(c) && c != u'_' && c != u'-' && c != u'.') return false;
    }
    return letter && extensions.contains(s.sliced(dot + 1).toString());
}

// "arg1", "db01", "md5": letters, then digits.
bool isNameWithNumber(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isAsciiLetter(s[i])) ++i;
    if (i == 0 || i == s.size()) return false;
    return std::all_of(s.begin() + i, s.end(), isAsciiDigit);
}

// An access key's id ("AKIA" and sixteen capitals or digits) names its key:
// it is no secret.
bool isAccessKeyID(QStringView s)
{
    return s.size() == 20 && (s.startsWith(u"AKIA") || s.startsWith(u"ASIA")) &&
           std::all_of(s.begin() + 4, s.end(), [](QChar c) { return isAsciiDigit(c) || (c >= u'A' && c <= u'Z'); });
}

// A name of words in one case joined by "_" or "-", each maybe numbered
// ("WXK_F17", "ESXI2_HOSTNAME", "us-east-1"): a number of more than one
// digit stands only at a word's end, never as a word of its own
// ("Moss-Gate-31"). In lower case, where passwords are made of words and a
// number ("db_hpaz7"), only a digit of its own.
bool isNumberedName(QStringView s)
{
    bool separator = false, lower = false, upper = false, numbered = false;
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == u'_' || s[i] == u'-') {
            separator = separator || i > 0;
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < s.size() && isAsciiLetter(s[i])) {
            (s[i].isLower() ? lower : upper) = true;
            ++i;
        }
        const qsizetype letters = i - start;
        while (i < s.size() && isAsciiDigit(s[i])) ++i;
        const qsizetype digits = i - start - letters;
        if (i < s.size() && s[i] != u'_' && s[i] != u'-') return false;
        if (letters == 0 ? digits != 1 : digits > 3) return false;
        numbered = numbered || (letters > 0 && digits > 0);
    }
    return separator && (upper ? !lower : !numbered);
}

// Words joined by a sign that joins no words in names, paths or addresses
// ("Correct!Horse^Battery").
bool joinsWordsWithSigns(QStringView s)
{
    for (qsizetype i = 1; i + 1 < s.size(); ++i)
        if (QStringView(u"!$%^*~").contains(s[i]) && isLetter(s[i - 1]) && isLetter(s[i + 1])) return true;
    return false;
}

// What a part of a token is: plain, a short name with a number ("db01",
// kept unless a part beside it is shaped like a secret), a short word mixing
// letters and digits (kept where it stands alone), or shaped like a secret.
enum class Shape { plain, numbered, mixed, secret };

Shape shapeOf(QStringView part)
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
    parts.resize(first);
    parts.push_back(Part{begin, end, Shape::secret});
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

// The web addresses in token `t`, from their scheme to where quotes or
// markup end them, without a sentence's last mark or a closing bracket
// opened before them.
std::vector<Range> urlsIn(QStringView t)
{
    std::vector<Range> urls;
    qsizetype from = 0;
    for (qsizetype sep = t.indexOf(u"://"); sep >= 0; sep = t.indexOf(u"://", from)) {
        qsizetype begin = sep;
        while (begin > from && (isAsciiLetter(t[begin - 1]) || isAsciiDigit(t[begin - 1]) || QStringView(u"+.-").contains(t[begin - 1])))
            --begin;
        while (begin < sep && !isAsciiLetter(t[begin])) ++begin;
        qsizetype end = sep + 3;
        while (end < t.size() && !QStringView(u"\"'<>`\u201C\u201D").contains(t[end])) ++end;
        while (end > sep + 3) {
            const QChar last = t[end - 1];
            const QStringView url = t.sliced(begin, end - begin);
            const auto unbalanced = [&](QChar open) { return url.count(last) > url.count(open); };
            if (QStringView(u".,;:!?").contains(last) || (last == u')' && unbalanced(u'(')) || (last == u']' && unbalanced(u'[')) ||
                (last == u'}' && unbalanced(u'{')))
                --end;
            else
                break;
        }
        if (begin < sep) urls.emplace_back(begin, end);
        from = std::max(end, sep + 3);
    }
    return urls;
}

// Where the authority of a web address that starts at `from` ends: at its
// path, query or fragment, or at white space; a label's address at a backslash too.
qsizetype authorityEnd(QStringView u, qsizetype from, qsizetype end, QStringView stops = u"/?#")
{
    while (from < end && !stops.contains(u[from]) && !u[from].isSpace()) ++from;
    return from;
}

// The "@" that ends the user information of the authority [from, to) of a
// web address ending at `end`, or -1. A password may hold a "/", "?" or "#"
// written as it is: where what follows the host's ":" is no port, the user
// information runs to the last "@" of the address.
qsizetype userInfoEnd(QStringView u, qsizetype from, qsizetype to, qsizetype end)
{
    const QStringView authority = u.sliced(from, to - from);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) return from + at;
    const qsizetype colon = authority.indexOf(u':');
    if (colon < 0 || authority.startsWith(u'[') || std::all_of(authority.begin() + colon + 1, authority.end(), isAsciiDigit)) return -1;
    const qsizetype at = u.sliced(to, end - to).lastIndexOf(u'@');
    return at < 0 ? -1 : to + at;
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

// A list of settings ("Server=db01;Port=5432") has its values judged one by one.
bool isSettingsList(QStringView s)
{
    thread_local const QRegularExpression setting(QStringLiteral(R"((?:^|[;&,?])[A-Za-z_][\w.-]*=)"));
    int settings = 0;
    for (auto it = setting.globalMatch(s); it.hasNext(); it.next()) ++settings;
    return settings >= 2;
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

// The span of token `t` that is cut short as a generated password is, its
// quotes and brackets and a leading name ("password=", a plain word) aside.
std::optional<Range> cutShortIn(QStringView t)
{
    qsizetype begin = 0, end = t.size();
    while (begin < end && QStringView(u"'\"`([{<").contains(t[begin])) ++begin;
    while (end > begin && QStringView(u"'\"`)]}>,;").contains(t[end - 1])) --end;
    qsizetype name = begin;
    while (name < end && (isAsciiLetter(t[name]) || t[name] == u'_' || t[name] == u'.' || t[name] == u'-' ||
                          (name > begin && isAsciiDigit(t[name]))))
        ++name;
    const QStringView named = t.sliced(begin, name - begin);
    if (name > begin + 1 && name < end && (t[name] == u'=' || t[name] == u':') && shapeOf(named) == Shape::plain && oddHumpsIn(named) == 0) {
        qsizetype value = name + 1;
        while (value < end && QStringView(u"'\"`([{<").contains(t[value])) ++value;
        if (isCutShort(t, value, end)) return Range(value, end);
        return std::nullopt;
    }
    if (isCutShort(t, begin, end)) return Range(begin, end);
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

// What of token `t` is hidden.
std::vector<Range> hiddenIn(QStringView t)
{
    std::vector<Range> hidden = partsHiddenIn(t);
    if (scalars(t) < longPart) return hidden;
    const std::vector<Range> quoted = quotedWordsIn(t);
    if (quoted.empty()) return hidden;
    hidden.insert(hidden.end(), quoted.begin(), quoted.end());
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
