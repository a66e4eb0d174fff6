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

// What a letter of a word costs after the two before it, in quarter bits, as
// the letters of English words and of programs' names go (letter-costs.py).
constexpr char letterCosts[] =
#include "LetterCosts.inc"
    ;
static_assert(sizeof(letterCosts) == 27 * 27 * 27 + 1);

// What names made of words in both cases save at the least over random
// letters in random case.
constexpr double caseBitsNeeded = 7;

// A random letter, or a word's end, is one of 27: 4.75 bits.
constexpr double randomLetterBits = 4.75;

// How many bits `word` (ASCII letters) saves as a word over random letters:
// above nothing for words and names made of them, well below for random ones.
double wordBits(QStringView word)
{
    int before = 0, last = 0;  // 0 at the word's start, 1 + the letter after it
    double bits = 0;
    const auto add = [&](int next) { bits += randomLetterBits - (letterCosts[(before * 27 + last) * 27 + next] - '0') / 4.0; };
    for (const QChar c : word) {
        const int letter = c.toLower().unicode() - u'a';
        add(letter);
        before = last;
        last = letter + 1;
    }
    add(26);
    return bits;
}

// The humps of a run of letters: capitals and the lower-case letters after
// them ("get", "HTTP", "Response" in "getHTTPResponse").
template <class F>
void forEachHump(QStringView run, F&& f)
{
    qsizetype start = 0;
    for (qsizetype k = 1; k <= run.size(); ++k) {
        const bool split = k == run.size() || (run[k].isUpper() && (run[k - 1].isLower() || (run[k - 1].isUpper() && k + 1 < run.size() &&
                                                                                               run[k + 1].isLower())));
        if (!split) continue;
        if (!f(start, k)) return;
        start = k;
    }
}

// How many bits a run of ASCII letters in both cases saves as words over
// random letters, hump by hump: an acronym ("HTTP") says nothing, nor does a
// short prefix before words ("ns", "gl", "tsx"), a lone capital after a hump
// costs as random letters do.
double humpBits(QStringView run, bool* scored = nullptr)
{
    double bits = 0, prefix = 0;
    bool words = false;
    forEachHump(run, [&](qsizetype begin, qsizetype end) {
        const QStringView hump = run.sliced(begin, end - begin);
        if (hump.size() == 1) {
            bits -= begin > 0 ? 3 : 0;
        } else if (begin == 0 && hump.size() <= 3 && hump.front().isLower()) {
            prefix = wordBits(hump);
        } else if (hump.size() > 4 || std::any_of(hump.begin(), hump.end(), [](QChar c) { return c.isLower(); })) {
            bits += wordBits(hump);
            words = words || hump.size() > 2;
        }
        return true;
    });
    // A prefix says something where nothing else does ("hiyNJ", "myURL").
    if (scored) *scored = words || prefix > 0;
    return words ? bits : bits + prefix;
}

bool isAscii(QStringView s) { return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; }); }

// A run of letters in both cases, beyond a short word's capital, that spells
// no words: random letters ("kxwCRLbxPuiqvDviLfbJhxidpolzhttI"), where words
// and names made of them ("getElementById", "NSURLSession") save bits. A long
// run must save some for each letter.
bool spellsNoWords(QStringView run, double* saved = nullptr)
{
    const auto upper = std::count_if(run.begin(), run.end(), [](QChar c) { return c.isUpper(); });
    if (upper == 0 || upper == run.size() || (upper == 1 && run.front().isUpper() && run.size() < 12) || !isAscii(run)) return false;
    const double bits = humpBits(run);
    if (saved) *saved = bits;
    return bits < -2 || (run.size() >= 16 && bits < double(run.size()) / 2);
}

// How many humps of a run of letters words seldom have ("Xk", a lone
// lower-case letter before a hump as in "iPhone", a lone capital after one
// as in "posX"), or -1 for a hump with a long run of consonants.
int oddHumpsOf(QStringView run)
{
    int odd = 0;
    forEachHump(run, [&](qsizetype begin, qsizetype end) {
        int lower = 0, upper = 0, consonants = 0;
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = run[k];
            lower += c.isLower();
            upper += c.isUpper();
            consonants = c.unicode() < 0x80 && !isVowel(c) ? consonants + 1 : 0;
            if (consonants >= 7) {
                odd = -1;
                return false;
            }
        }
        if ((lower == 1 && (upper > 0 || end - begin == 1)) || (lower == 0 && upper == 1 && begin > 0)) ++odd;
        return true;
    });
    return odd;
}

// Letters as words and names have them: in one case, capitalised, or in
// humps of capitals and lower-case letters ("getHTTPResponse", "iPhone")
// that spell words, without long runs of consonants. Random letters have
// neither. More than one odd hump is random but in a run that clearly spells
// words ("getElementById").
bool isPlainWord(QStringView run)
{
    if (run.size() <= 3) return true;
    double saved = 0;
    if (spellsNoWords(run, &saved)) return false;
    const int odd = oddHumpsOf(run);
    return odd >= 0 && (odd <= 1 || saved > double(run.size()) / 2);
}

// How many humps words seldom have the runs of letters in `s` hold together,
// two more for each run that has more than one or a long run of consonants.
int oddHumpsIn(QStringView s)
{
    int odd = 0;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (end - i >= 2) {
            const int n = oddHumpsOf(s.sliced(i, end - i));
            odd += n < 0 ? 2 : n > 1 ? n + 2 : n;
        }
        i = std::max(end, i + 1);
    }
    return odd;
}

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

// Whether `label` ends host names: a country's code or a common top-level or
// internal domain. Letters after a dot in a generated password seldom are
// ("1wr.cuae").
bool isTopLevelDomain(QStringView label)
{
    static constexpr char countries[] =
        "ac ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs bt bw by bz ca cc cd cf cg ch "
        "ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg er es et eu fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl "
        "gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz "
        "la lb lc li lk lr ls lt lu lv ly ma mc md me mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no "
        "np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sk sl sm sn so sr ss st "
        "su sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug uk us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw";
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const QString& n : QString::fromLatin1(countries).split(u' ')) set.insert(n);
        for (const char* n : {"com", "net", "org", "edu", "gov", "mil", "int", "arpa", "info", "biz", "name", "pro", "mobi", "aero", "coop",
                              "museum", "asia", "jobs", "tel", "travel", "app", "dev", "cloud", "tech", "online", "site", "xyz", "top",
                              "shop", "store", "blog", "page", "link", "live", "news", "email", "space", "website", "digital", "network",
                              "systems", "services", "company", "codes", "software", "agency", "studio", "design", "media", "work",
                              "zone", "host", "domains", "global", "today", "world", "club", "one", "run", "test", "example",
                              "invalid", "localhost", "local", "localdomain", "lan", "home", "internal", "intranet", "corp", "private",
                              "priv", "office", "domain", "dmz", "mgmt", "consul", "cluster", "svc", "onion", "i2p", "amazonaws"})
            set.insert(QString::fromLatin1(n));
        return set;
    }();
    return names.contains(label.toString());
}

// A host name in lower case, its labels of letters, digits and hyphens, the
// last a top-level domain ("db01.example.com", "ip-10-0-0-5.internal").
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
        if (i == s.size()) return labels >= 2 && isTopLevelDomain(label);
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

// A list of settings ("Server=db01;Port=5432") has its values judged one by
// one. Settings are named by words or names made of them.
bool isSettingsList(QStringView s)
{
    thread_local const QRegularExpression setting(QStringLiteral(R"((?:^|[;&,?])([A-Za-z_][\w.-]*)=)"));
    int settings = 0;
    for (auto it = setting.globalMatch(s); it.hasNext();) {
        const QStringView name = it.next().capturedView(1);
        if (name.size() >= 2 && isWordLike(name) && oddHumpsIn(name) == 0) ++settings;
    }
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

// A host in lower case and a port ("db-primary:5432", "localhost:8080").
bool isHostAndPort(QStringView s)
{
    const qsizetype colon = s.lastIndexOf(u':');
    if (colon <= 0 || colon + 1 == s.size() || s.size() - colon - 1 > 5 || !std::all_of(s.begin() + colon + 1, s.end(), isAsciiDigit)) return false;
    return std::all_of(s.begin(), s.begin() + colon, [](QChar c) { return isAsciiLower(c) || isAsciiDigit(c) || QStringView(u"-._").contains(c); });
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

// Whether a run of letters in random case is in `run`: humps in both cases
// that spell no words, or several odd ones ("xzR", "GfE", "PszCD").
bool isInRandomCase(QStringView run)
{
    if (run.size() < 3 || !isAscii(run) || std::all_of(run.begin() + 1, run.end(), [](QChar c) { return c.isLower(); }) ||
        std::all_of(run.begin(), run.end(), [](QChar c) { return c.isUpper(); }))
        return false;
    const double bits = humpBits(run);
    return bits < -2 || (oddHumpsOf(run) > 1 && bits <= double(run.size()) / 2);
}

// Whether a run of letters in one case spells words rather than random
// letters.
bool spellsAsWord(QStringView run) { return wordBits(run) > (run.size() > 5 ? -double(run.size()) / 2 : -2); }

// A run of letters that reads as a word or a name in code: three letters or
// more, in humps that spell words ("getElementById", "NSErrorPtr"), or in one case
// or capitalised as words are. Beside letters in the other case, where random
// letters stand in both, or among more marks than letters and digits, a run
// in one case must spell words too ("_bsulwuxb-PszCD", "AX&OYFe=HDNA",
// ")(}'>pfwa(#b").
bool isWordRun(QStringView run, bool strict)
{
    if (run.size() < 3) return false;
    if (!isAscii(run)) return true;
    const auto upper = std::count_if(run.begin(), run.end(), [](QChar c) { return c.isUpper(); });
    if ((upper > 1 && upper < run.size()) || (upper == 1 && !run.front().isUpper())) {
        // Humps of three letters or more that spell words, or a prefix that
        // does, not humps of two letters alone ("IMcXT"); a long run saves
        // some for each letter ("EtfSEYDyCFM" spells two short humps by chance).
        bool scored = false;
        const double bits = humpBits(run, &scored);
        return !isInRandomCase(run) && bits > (run.size() >= 8 ? double(run.size()) / 4 : 0) && scored;
    }
    // A constant's name in capitals spells words too, or is an acronym's few
    // letters ("HOSTNAME", "EINVAL", "JSON", not "ULTVK"); three letters in
    // lower case are a word's or a short name's ("int", "std", not "gmr").
    if (upper == run.size()) return strict ? spellsAsWord(run) : run.size() <= 4 || spellsAsWord(run);
    if (!strict) return run.size() <= 3 ? spellsAsWord(run) : isPlainWord(run);
    return spellsAsWord(run);
}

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

// Whether the marks of `s` stand as code writes them: side by side only as
// operators, brackets and quotes pair them, and each bracket closed by its
// own kind ("p.oper[I]^.ref^.base", "$options['skinparams'][$key]"). An
// escape ("\"", "\n") is as a quote. Random marks seldom do ("%!@",
// "(g}", ";?;").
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

// How many bits the runs of letters of `s` save as names made of words over
// random letters in random case: what their letters save as words, hump by
// hump, and a bit for each letter's case but those that begin a hump.
double caseAndWordBits(QStringView s)
{
    double bits = 0;
    for (qsizetype i = 0; i < s.size();) {
        if (!isAsciiLetter(s[i]) || (i > 0 && s[i - 1] == u'\\')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isAsciiLetter(s[end])) ++end;
        const QStringView run = s.sliced(i, end - i);
        bits += double(run.size()) + 1;
        forEachHump(run, [&](qsizetype begin, qsizetype stop) {
            // A letter alone, or an acronym's letters, cost as random letters
            // do at the most.
            const QStringView hump = run.sliced(begin, stop - begin);
            const double spelled = wordBits(hump);
            bits += (hump.size() == 1 ? 0 : hump.back().isUpper() ? std::max(spelled, -double(hump.size())) : spelled) - 2;
            return true;
        });
        i = end;
    }
    return bits;
}

// Whether half the letters and digits of `s` or more stand in words, names
// and numbers, as in code and settings ("$self->{name}", "SSL_ctrl((ssl",
// "--jobs=4"), and no run of letters is in random case, where a generated
// password's are short runs in random case ("xzR>pr-*zD", "dg(O(o#>W#f").
// Its marks stand as in code, and letters in both cases save bits as names.
// Whether two brackets of `s` or more stray inside it: open with letters or
// digits after them and never closed, or close what was never opened with
// more after them ("viknr{[d", "(M>FWQ(I"). Code opens a call or a list at
// a word's end and closes one at its start, one at a time ("!empty($x").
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
            else stray += moreAfter(i);
        }
    }
    for (const qsizetype i : open) stray += moreAfter(i);
    return stray >= 2;
}

bool readsAsWords(QStringView s)
{
    if (!marksAsInCode(s)) return false;
    const auto marks = std::count_if(s.begin(), s.end(), [](QChar c) { return !isLetterOrDigit(c); });
    // Where random letters would stand, they must spell words: among as many
    // marks as letters and digits, in both cases, or beside stray brackets.
    const bool strict = 2 * marks >= s.size() || bracketsStrayInside(s) ||
                        (std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); }) &&
                         std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); }));
    qsizetype all = 0, inWords = 0;
    for (qsizetype i = 0; i < s.size();) {
        // An escape's letter ("\n", "\t") is a mark.
        if (!isLetterOrDigit(s[i]) || (i > 0 && s[i - 1] == u'\\' && QStringView(u"abfnrtv").contains(s[i]))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        const bool letters = isLetter(s[i]);
        while (end < s.size() && isLetterOrDigit(s[end]) && isLetter(s[end]) == letters) ++end;
        const QStringView run = s.sliced(i, end - i);
        if (letters && isInRandomCase(run)) return false;
        all += run.size();
        // A number, or a name's ("md5", "x86_64").
        if (letters ? isWordRun(run, strict) : end == s.size() || !isLetter(s[end])) inWords += run.size();
        i = end;
    }
    // Half is not enough where random letters would stand.
    if (!(strict ? 2 * inWords > all : 2 * inWords >= all)) return false;
    const bool bothCases = std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); }) &&
                           std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); });
    return !bothCases || caseAndWordBits(s) >= caseBitsNeeded;
}

// A path from the root, the home folder, the current one or a folder an
// environment name holds ("$HOME/.npmrc", "${XDG_CONFIG_HOME}/app").
bool isRootedPath(QStringView s)
{
    thread_local const QRegularExpression root(QStringLiteral(R"(^(?:~|\.\.?|\$[A-Za-z_]\w*|\$\{[A-Za-z_]\w*\})?/(?:[\w.~$-]|$))"));
    if (!root.match(s).hasMatch()) return false;
    // Its names hold what file names hold, half of them plain at the least:
    // a generated password may begin with "/" ("/dw=ql=fYSm", "/lwv&fo/"),
    // where a path's folders stay readable beside a piece of a secret
    // ("/srv/releases/sOEGYpyAT/current").
    const QStringView names = s.sliced(s.indexOf(u'/'));
    if (!std::all_of(names.begin(), names.end(), [](QChar c) { return isLetterOrDigit(c) || QStringView(u"/._-~@,=%:$").contains(c); }))
        return false;
    int pieces = 0, plain = 0;
    for (const QStringView piece : names.split(u'/', Qt::SkipEmptyParts)) {
        ++pieces;
        plain += shapeOf(piece) != Shape::secret && !anyLetterRun(piece, isInRandomCase);
    }
    return 2 * plain >= pieces;
}

// A mail address of the characters mail addresses are made of, at a host's
// name.
bool isMailAddressOnly(QStringView s)
{
    const QStringView host = s.sliced(s.indexOf(u'@') + 1);
    return isMailAddress(s) && (isHost(host) || (host.size() >= 3 && std::all_of(host.begin(), host.end(), isAsciiLower))) &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return isLetterOrDigit(c) || QStringView(u"@._%+-").contains(c); });
}

// A path, web or mail address, host and port, number, date, time, version,
// file name or list of settings: what a card shows as it is.
bool isPlainToken(QStringView s)
{
    return isRootedPath(s) || s.contains(u"://") || isMailAddressOnly(s) ||
           isHost(s) || isHostAndPort(s) || isNumber(s) || isDate(s) || isVersion(s) || timeLength(s, 0) == s.size() || isFileName(s) ||
           isSettingsList(s);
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
    // A tag of one letter between characters ("}DngNZ}d[>BM<i>(kBIk") may be
    // a generated password's marks and letter: judged without its tags, the
    // text is hidden from its first character to its last.
    const bool inner = std::any_of(tags.begin(), tags.end(), [&](const Range& tag) {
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
