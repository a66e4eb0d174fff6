/*
 * Decides whether a token is plain data by its shape rather than a secret: numbers with units,
 * versions, dates, times, hosts, mail addresses, file names, numbered names, access key ids and
 * lists of settings. isPlainToken accepts a token when any of its tests does, and the helpers in
 * the unnamed namespace back only those tests. urlsIn, authorityEnd and userInfoEnd locate the
 * parts of web addresses for other callers. Lookup sets are built once as function statics, and
 * each thread compiles its own copy of the thread_local regular expressions.
 */
#include "PlainTokens.h"

#include "LetterCosts.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <algorithm>

namespace vemra::secretShapes::parts {

namespace {

// Takes the text after a number; an empty rest counts, so a bare "5432" is a number, and "10MB"
// passes by "MB". The lookup is case-sensitive, so "mb" fails.
bool isUnit(QStringView u)
{
    static const QSet<QString> units{"%",   "k",   "K",  "M",  "G",  "T",  "B",   "b",   "kB",  "KB",  "MB", "GB",
                                     "TB",  "KiB", "MiB", "GiB", "TiB", "ms", "us", "ns", "s",  "m",  "h",  "d",
                                     "w",   "y",   "px", "pt", "em", "rem", "x",  "Hz", "kHz", "MHz", "GHz", "fps",
                                     "mm",  "cm",  "km", "kg", "st", "nd", "rd", "th"};
    return u.isEmpty() || (u.size() <= 3 && units.contains(u.toString()));
}

// Whether `label` ends host names: a country's code or a common top-level or
// internal domain. Letters after a dot in a generated password seldom are
// ("1wr.cuae").
bool isTopLevelDomain(QStringView label)
{
    // Country codes are kept as one space-separated string and split into the set on first use.
    static constexpr char countries[] =
        "ac ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs bt bw by bz ca cc cd cf cg ch "
        "ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg er es et eu fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl "
        "gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz "
        "la lb lc li lk lr ls lt lu lv ly ma mc md me mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no "
        "np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sk sl sm sn so sr ss st "
        "su sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug uk us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw";
    // The lambda runs once; C++ initializes a function static a single time even when callers
    // race.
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
    // Case-sensitive: every entry is lower case, so "COM" fails.
    return names.contains(label.toString());
}

// A host in lower case and a port ("db-primary:5432", "localhost:8080").
bool isHostAndPort(QStringView s)
{
    // The port is what follows the last colon: one to five digits, with no check against 65535.
    // "db-primary:5432" passes; "a:123456" and "db:" fail.
    const qsizetype colon = s.lastIndexOf(u':');
    if (colon <= 0 || colon + 1 == s.size() || s.size() - colon - 1 > 5 || !std::all_of(s.begin() + colon + 1, s.end(), isAsciiDigit)) return false;
    return std::all_of(s.begin(), s.begin() + colon, [](QChar c) { return isAsciiLower(c) || isAsciiDigit(c) || QStringView(u"-._").contains(c); });
}

// A path from the root, the home folder, the current one or a folder an
// environment name holds ("$HOME/.npmrc", "${XDG_CONFIG_HOME}/app").
bool isRootedPath(QStringView s)
{
    // An optional "~", ".", "..", "$NAME" or "${NAME}", then "/" followed by a name character or
    // the end of the text; a lone "/" matches.
    thread_local const QRegularExpression root(QStringLiteral(R"(^(?:~|\.\.?|\$[A-Za-z_]\w*|\$\{[A-Za-z_]\w*\})?/(?:[\w.~$-]|$))"));
    if (!root.match(s).hasMatch()) return false;
    // Its names hold what file names hold, half of them plain at the least:
    // a generated password may begin with "/" ("/dw=ql=fYSm", "/lwv&fo/"),
    // where a path's folders stay readable beside a piece of a secret
    // ("/srv/releases/sOEGYpyAT/current"). A name of one character says
    // nothing either way ("/n/zDCi=QjsWnz/").
    const QStringView names = s.sliced(s.indexOf(u'/'));
    if (!std::all_of(names.begin(), names.end(), [](QChar c) { return isLetterOrDigit(c) || QStringView(u"/._-~@,=%:$").contains(c); }))
        return false;
    // With every piece one character long, pieces stays 0 and the path passes. With three of four
    // pieces plain, 6 >= 4 passes.
    int pieces = 0, plain = 0;
    for (const QStringView piece : names.split(u'/', Qt::SkipEmptyParts)) {
        if (piece.size() == 1) continue;
        ++pieces;
        plain += shapeOf(piece) != Shape::secret && !anyLetterRun(piece, isInRandomCase);
    }
    return 2 * plain >= pieces;
}

// A mail address of the characters mail addresses are made of, at a host's
// name.
bool isMailAddressOnly(QStringView s)
{
    // Without "@", indexOf gives -1 and host is the whole text, but isMailAddress then fails.
    // "ops@localhost" passes by lower-case letters, though isHost rejects a single label.
    const QStringView host = s.sliced(s.indexOf(u'@') + 1);
    return isMailAddress(s) && (isHost(host) || (host.size() >= 3 && std::all_of(host.begin(), host.end(), isAsciiLower))) &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return isLetterOrDigit(c) || QStringView(u"@._%+-").contains(c); });
}

}  // namespace

// Optional sign, one to five digits, an optional "." or "," fraction of at most four digits, then
// a unit. "-12.5ms" passes. "123456" fails on six digits and "1.23456" on five fraction digits. In
// "5." the dot is left to isUnit and fails.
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

// Optional "v", at least two dot-joined digit groups, then suffixes that each start with "-", "+",
// "~" or "." and hold lower letters or digits. "2.36.1-8+deb12u1" gives groups 2, 36 and 1, then
// "-8" and "+deb12u1". IPv4 addresses pass too, and "1.0-RC" fails on capitals.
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

// Splits on one kind of separator, which must appear exactly twice between non-empty digit runs. A
// leading or doubled separator fails on lengths[n] == 0.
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
    // Year first (4, ≤2, ≤2) or day/month first (≤2, ≤2, 2 or 4). "5/1/24" gives 1, 1, 2 and
    // passes. "1.2.3" gives 1, 1, 1 and fails both, which leaves it to isVersion.
    return (lengths[0] == 4 && lengths[1] <= 2 && lengths[2] <= 2) ||
           (lengths[0] <= 2 && lengths[1] <= 2 && (lengths[2] == 2 || lengths[2] == 4));
}

qsizetype timeLength(QStringView s, qsizetype at)
{
    qsizetype i = at;
    // Reads at most `most` digits and leaves `i` past them even when fewer than `least` were read.
    // Callers reset `i` or give up.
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
    // An optional "YYYY-MM-DDT" date; when any piece is missing, `i` returns to `at` and the time
    // is read from there.
    if (!(digits(4, 4) && sign(u'-') && digits(2, 2) && sign(u'-') && digits(2, 2) && sign(u'T'))) i = at;
    // "123:45" fails here: two digits are read, then "3" is no colon.
    if (!(digits(1, 2) && sign(u':') && digits(2, 2))) return 0;
    if (sign(u':')) {
        if (!digits(2, 2)) return 0;
        // A fraction may take up to nine digits. A tenth is a digit after the end, and the test
        // before the return rejects it.
        if (i + 1 < s.size() && (s[i] == u'.' || s[i] == u',') && isAsciiDigit(s[i + 1])) {
            ++i;
            digits(1, 9);
        }
    }
    // The offset is "±HH", "±HHMM" or "±HH:MM". "09:00+02:00" reads 5 bytes of time, then "+",
    // "02", ":" and "00", giving 11. A sign without two digits is left outside the length.
    if (!sign(u'Z') && i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        const qsizetype zone = i++;
        if (!digits(2, 2)) i = zone;
        else if (sign(u':') && !digits(2, 2)) return 0;
        else digits(0, 2);
    }
    // A letter or digit right after the end means the time runs into a longer word, so none is
    // reported.
    if (i < s.size() && isLetterOrDigit(s[i])) return 0;
    return i - at;
}

// Runs one step past the end so the last label is closed like the others. "db01.example.com" gives
// three labels ending in "com"; "localhost" fails on one label.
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
    // `longPart` bounds a short user name; a longer one passes only as digit-free words.
    const bool plainUser = scalars(user) < longPart || (!hasDigit(user) && isWordLike(user));
    // The host may also be an IPv4 address, which isVersion accepts, or digit-free words.
    return plainUser && (isHost(host) || isVersion(host) || (!hasDigit(host) && isWordLike(host)));
}

bool isFileName(QStringView s)
{
    static const QSet<QString> extensions{"txt", "md",  "rst", "py",   "sh",   "js",   "ts",   "json", "yaml", "yml", "toml", "conf",
                                          "cfg", "ini", "env", "log",  "pdf",  "png",  "jpg",  "jpeg", "gif",  "svg", "html", "htm",
                                          "xml", "csv", "sql", "rb",   "go",   "rs",   "c",    "h",    "cc",   "cpp", "hpp",  "java",
                                          "kt",  "php", "pl",  "lock", "gz",   "zip",  "tar",  "tgz",  "deb",  "rpm", "iso",  "img",
                                          "so",  "dll", "exe", "bat",  "ps1",  "service", "timer", "pem", "crt", "pub", "bak",  "old"};
    // The extension follows the last dot, so "archive.tar.gz" checks "gz" with the stem
    // "archive.tar". "README.md" fails on capitals in the stem.
    const qsizetype dot = s.lastIndexOf(u'.');
    if (dot <= 0 || dot + 1 == s.size()) return false;
    bool letter = false;
    for (QChar c : s.first(dot)) {
        if (isAsciiLower(c)) letter = true;
        else if (!isAsciiDigit(c) && c != u'_' && c != u'-' && c != u'.') return false;
    }
    return letter && extensions.contains(s.sliced(dot + 1).toString());
}

bool isNameWithNumber(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isAsciiLetter(s[i])) ++i;
    // Needs at least one letter and at least one digit: "md5" passes; "abc" and "5md" fail.
    if (i == 0 || i == s.size()) return false;
    return std::all_of(s.begin() + i, s.end(), isAsciiDigit);
}

bool isAccessKeyID(QStringView s)
{
    // Exactly 20 characters: the four-letter prefix, then sixteen capitals or digits.
    return s.size() == 20 && (s.startsWith(u"AKIA") || s.startsWith(u"ASIA")) &&
           std::all_of(s.begin() + 4, s.end(), [](QChar c) { return isAsciiDigit(c) || (c >= u'A' && c <= u'Z'); });
}

bool isNumberedName(QStringView s)
{
    bool separator = false, lower = false, upper = false, numbered = false;
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == u'_' || s[i] == u'-') {
            // A leading "_" or "-" is skipped but does not make the text a joined name.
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
        // Each word is letters then digits; "a1b" fails on the letter after the digits.
        if (i < s.size() && s[i] != u'_' && s[i] != u'-') return false;
        // A word without letters must be one digit, and a lettered word may end in at most three.
        // So "us-east-1" passes and "Moss-Gate-31" fails.
        if (letters == 0 ? digits != 1 : digits > 3) return false;
        numbered = numbered || (letters > 0 && digits > 0);
    }
    // Upper case allows numbered words but no lower-case letter ("ESXI2_HOSTNAME"). Lower case
    // refuses them, so "db_hpaz7" fails.
    return separator && (upper ? !lower : !numbered);
}

std::vector<Range> urlsIn(QStringView t)
{
    std::vector<Range> urls;
    qsizetype from = 0;
    for (qsizetype sep = t.indexOf(u"://"); sep >= 0; sep = t.indexOf(u"://", from)) {
        qsizetype begin = sep;
        // Walks back over scheme characters, never past the previous address's end, then forward
        // to a letter, so "(https" starts at "h".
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
        // "://" with no scheme before it is skipped. `from` always moves past "://", so the loop
        // ends.
        if (begin < sep) urls.emplace_back(begin, end);
        from = std::max(end, sep + 3);
    }
    return urls;
}

qsizetype authorityEnd(QStringView u, qsizetype from, qsizetype end, QStringView stops)
{
    while (from < end && !stops.contains(u[from]) && !u[from].isSpace()) ++from;
    return from;
}

qsizetype userInfoEnd(QStringView u, qsizetype from, qsizetype to, qsizetype end)
{
    const QStringView authority = u.sliced(from, to - from);
    // The last "@" of the authority ends the user information, so an "@" inside a password stays
    // in it.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) return from + at;
    const qsizetype colon = authority.indexOf(u':');
    // No colon, a bracketed address, or digits (none included) after the colon mean a host and
    // port, with no hidden user information.
    if (colon < 0 || authority.startsWith(u'[') || std::all_of(authority.begin() + colon + 1, authority.end(), isAsciiDigit)) return -1;
    const qsizetype at = u.sliced(to, end - to).lastIndexOf(u'@');
    return at < 0 ? -1 : to + at;
}

bool isSettingsList(QStringView s)
{
    // A name at the start of the text or after ";", "&", "," or "?", directly followed by "=".
    thread_local const QRegularExpression setting(QStringLiteral(R"((?:^|[;&,?])([A-Za-z_][\w.-]*)=)"));
    int settings = 0;
    for (auto it = setting.globalMatch(s); it.hasNext();) {
        const QStringView name = it.next().capturedView(1);
        if (name.size() >= 2 && isWordLike(name) && oddHumpsIn(name) == 0) ++settings;
    }
    // "Server=db01;Port=5432" counts Server and Port and passes; a single setting does not.
    return settings >= 2;
}

bool isPlainToken(QStringView s)
{
    // Any "://" makes a token plain, while a time must cover the whole token.
    return isRootedPath(s) || s.contains(u"://") || isMailAddressOnly(s) ||
           isHost(s) || isHostAndPort(s) || isNumber(s) || isDate(s) || isVersion(s) || timeLength(s, 0) == s.size() || isFileName(s) ||
           isSettingsList(s);
}

}  // namespace vemra::secretShapes::parts
