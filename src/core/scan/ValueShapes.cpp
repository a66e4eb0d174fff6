#include "ValueShapes.h"

#include "Characters.h"
#include "Regex.h"
#include "core/Text.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace vemra::valueShapes {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

}  // namespace

std::string_view trimmed(std::string_view s)
{
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t c;
        const int n = text::utf8ScalarAt(s, begin, c);
        if (!text::isWhitespace(c)) break;
        begin += size_t(n);
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        text::utf8ScalarAt(s, start, c);
        if (!text::isWhitespace(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool isPairList(std::string_view line)
{
    if (line.find(';') == std::string_view::npos) return false;
    // Two settings, the first at the line's start or after a ";". A value
    // in braces may hold a ";" ("Pwd={a;b}"); one in quotes is whole, and a
    // quote ends a list that is a string's ("…; YS=u\"}, {\"a\": \"b;c=d").
    static const Regex pairs(
        R"((?:^|;)\s*[A-Za-z][\w .-]*=(?:\s*\{(?:[^}]|\}\})*\}\s*|\s*"[^"]*"\s*|\s*'[^']*'\s*|[^;"']*);\s*[A-Za-z][\w .-]*=)");
    try {
        return pairs.matches(line);
    } catch (const RegexLimitError&) {
        return false;
    }
}

std::string_view toPairEnd(std::string_view line, std::string_view value)
{
    const size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos || !isPairList(line)) return value;
    return value.substr(0, semicolon);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where a remark starts in `rest`, the text after a value's first character:
// a separator after white space, or a "," before it; npos when none does.
size_t remarkAt(std::string_view rest)
{
    for (size_t p = 1; p < rest.size(); ++p) {
        const bool spaceBefore = isBlank(rest[p - 1]);
        const bool spaceAfter = p + 1 == rest.size() || isBlank(rest[p + 1]);
        switch (rest[p]) {
        case '#':
        case '(':
            if (spaceBefore) return p;
            break;
        case '-':
        case '|':
            if (spaceBefore && spaceAfter) return p;
            break;
        case ',':
            if (p + 1 < rest.size() && isBlank(rest[p + 1])) return p;
            break;
        default:
            // An en or em dash between spaces.
            if (spaceBefore && (rest.substr(p, 3) == "\u2013" || rest.substr(p, 3) == "\u2014") &&
                (p + 3 == rest.size() || isBlank(rest[p + 3])))
                return p;
            break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view toLineEnd(std::string_view line, std::string_view value)
{
    std::string_view rest = line.substr(size_t(value.data() - line.data()));
    rest = toPairEnd(line, rest);
    return trimmed(rest.substr(0, remarkAt(rest)));
}

std::string_view toComment(std::string_view line, std::string_view value)
{
    const size_t begin = size_t(value.data() - line.data());
    size_t end = begin + value.size();
    // OpenSSL's and others' "#" opens a comment wherever it stands: one
    // glued to the value is a comment's when a blank follows it
    // ("$dir/private/cakey.pem# The private key").
    for (size_t k = begin + 1; k < end; ++k)
        if (((line[k] == ';' || line[k] == '#') && isBlank(line[k - 1])) || (line[k] == '#' && k + 1 < end && isBlank(line[k + 1]))) {
            end = k;
            break;
        }
    return trimmed(line.substr(begin, end - begin));
}

bool isPairNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_.-[]").find(c) != std::string_view::npos;
}

namespace {

// Whether another pair follows the value at `at` in its word ("x&grant_type=…"):
// an "&" and a name in lower case, as form fields are named, then "=".
bool pairFollows(std::string_view line, size_t at)
{
    for (size_t k = at; k < line.size() && !isBlank(line[k]) && line[k] != '"' && line[k] != '\''; ++k) {
        if (line[k] != '&' || escapedAt(line, k) || k + 1 >= line.size() || !((line[k + 1] >= 'a' && line[k + 1] <= 'z') || line[k + 1] == '_')) continue;
        size_t end = k + 1;
        while (end < line.size() && isPairNameChar(line[end])) ++end;
        if (end < line.size() && line[end] == '=') return true;
    }
    return false;
}

}  // namespace

bool isQueryPair(std::string_view line, std::string_view value, bool anywhere)
{
    // The pair's name: the word before the "=" before the value.
    const size_t valueAt = size_t(value.data() - line.data());
    size_t labelAt = valueAt;
    while (labelAt > 0 && (isBlank(line[labelAt - 1]) || line[labelAt - 1] == '"' || line[labelAt - 1] == '\'')) --labelAt;
    if (labelAt == 0 || line[labelAt - 1] != '=') return false;
    const size_t sign = --labelAt;
    while (labelAt > 0 && isBlank(line[labelAt - 1])) --labelAt;
    const bool glued = labelAt == sign && sign + 1 == valueAt;
    while (labelAt > 0 && isPairNameChar(line[labelAt - 1])) --labelAt;
    // "&&" joins commands, not pairs.
    if (labelAt > 0 && (line[labelAt - 1] == '?' || (line[labelAt - 1] == '&' && (labelAt < 2 || line[labelAt - 2] != '&')))) return true;
    // A form body wherever it stands (a logged request's, one in a tag): pairs
    // joined by "&".
    if (anywhere && glued && labelAt < sign &&
        (labelAt == 0 || isBlank(line[labelAt - 1]) || std::string_view("\"'>").find(line[labelAt - 1]) != std::string_view::npos) &&
        pairFollows(line, valueAt))
        return true;
    // The first pair of a request body: after curl's "-d" or "--data…", or
    // after a request's method and path ("POST /login password=…").
    size_t end = labelAt;
    if (end > 0 && (line[end - 1] == '"' || line[end - 1] == '\'')) --end;
    const auto wordBefore = [&](size_t& at) {
        const size_t spaceEnd = at;
        while (at > 0 && isBlank(line[at - 1])) --at;
        if (at == spaceEnd) return std::string_view();
        const size_t wordEnd = at;
        while (at > 0 && !isBlank(line[at - 1])) --at;
        return line.substr(at, wordEnd - at);
    };
    const std::string_view option = wordBefore(end);
    if (option == "-d" || option.substr(0, 6) == "--data") return true;
    if (option.empty() || option.front() != '/') return false;
    static const QSet<QString> methods{"GET", "POST", "PUT", "PATCH", "DELETE"};
    return methods.contains(QString::fromUtf8(wordBefore(end)));
}

std::string_view toWordEnd(std::string_view line, std::string_view value, bool statements)
{
    const size_t at = size_t(value.data() - line.data());
    if (value.size() > 1 && value.back() == ',' && at + value.size() < line.size() && isBlank(line[at + value.size()]))
        value.remove_suffix(1);
    // A ";" at the word's end ends a statement or a clause ("DB_PASS=x; ./run").
    if (statements && value.size() > 1 && value.back() == ';') value.remove_suffix(1);
    // A ")" or "}" closing one opened before it ("(password: hunter22)", a
    // record's "{master_secret = Secret}}").
    for (const auto& [open, close] : {std::pair('(', ')'), std::pair('{', '}')}) {
        const auto opened = [&](std::string_view s) { return std::count(s.begin(), s.end(), open) - std::count(s.begin(), s.end(), close); };
        for (long before = opened(line.substr(0, at)); value.size() > 1 && value.back() == close && opened(value) < 0 && before-- > 0;)
            value.remove_suffix(1);
    }
    // A "]" closing a "[" opened before the label ("[key: string]: any",
    // "[password: hunter22]") ends the value.
    const auto brackets = [](std::string_view s) { return std::count(s.begin(), s.end(), '[') - std::count(s.begin(), s.end(), ']'); };
    if (value.find(']') != std::string_view::npos && brackets(line.substr(0, at)) > 0) {
        long depth = 0;
        for (size_t k = 0; k < value.size(); ++k) {
            depth += value[k] == '[' ? 1 : value[k] == ']' ? -1 : 0;
            if (depth < 0) return value.substr(0, k);
        }
    }
    return value;
}

ShellWord shellWord(std::string_view line, size_t at, bool undone)
{
    ShellWord word;
    std::string text;
    size_t end = at;
    // Where the last quoted part closes, if it ends the word.
    size_t closing = std::string_view::npos;
    while (end < line.size()) {
        const char c = line[end];
        if (c == '\\' && end + 1 < line.size()) {
            text.push_back(line[end + 1]);
            end += 2;
            continue;
        }
        if (c == '\'' || c == '"') {
            const size_t before = text.size();
            size_t close = end + 1;
            for (; close < line.size() && line[close] != c; ++close) {
                if (c == '"' && !undone && line[close] == '\\' && close + 1 < line.size()) {
                    const char e = line[++close];
                    if (std::string_view("$`\"\\").find(e) == std::string_view::npos) text.push_back('\\');
                    text.push_back(e);
                    continue;
                }
                if (c == '"' && (line[close] == '$' || line[close] == '`')) word.expands = true;
                text.push_back(line[close]);
            }
            if (close >= line.size()) {
                // Not closed: no part of the word.
                text.resize(before);
                break;
            }
            end = close + 1;
            closing = close;
            continue;
        }
        if (isBlank(c) || std::string_view(";&|()<>\r\v\f").find(c) != std::string_view::npos) break;
        if (c == '$' || c == '`') word.expands = true;
        text.push_back(c);
        ++end;
    }
    if (end == at && at < line.size() && line[at] == '(') word.expands = true;
    word.raw = line.substr(at, end - at);
    const size_t open = end > at && (line[at] == '\'' || line[at] == '"') ? 1 : 0;
    word.inside = line.substr(at + open, end - at - open - (open && closing + 1 == end && end - at > 1 ? 1 : 0));
    word.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return word;
}

std::optional<BracedValue> bracedValue(std::string_view line, std::string_view value)
{
    const size_t open = size_t(value.data() - line.data());
    size_t sign = open;
    while (sign > 0 && isBlank(line[sign - 1])) --sign;
    if (open >= line.size() || line[open] != '{' || sign == 0 || line[sign - 1] != '=') return std::nullopt;
    // White space around a connection string's "=" and ";" is no part of a
    // value ("Pwd = {a;b} ;"); elsewhere such braces may be the value's own.
    if (sign != open && !isPairList(line)) return std::nullopt;
    std::string text;
    for (size_t k = open + 1; k < line.size(); ++k) {
        if (line[k] != '}') {
            text.push_back(line[k]);
            continue;
        }
        if (k + 1 < line.size() && line[k + 1] == '}') {
            text.push_back('}');
            ++k;
            continue;
        }
        size_t after = k + 1;
        while (after < line.size() && isBlank(line[after])) ++after;
        const bool ends = after == line.size() || line[after] == ';' || line[after] == '"' || line[after] == '\'';
        if (!ends || text.empty()) return std::nullopt;
        return BracedValue{line.substr(open + 1, k - open - 1), QString::fromStdString(text), k + 1};
    }
    return std::nullopt;
}

std::optional<PasswordFileLine> passwordFileLine(QStringView line)
{
    QStringList fields{QString()};
    qsizetype lastField = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (line[i] == u':') {
            fields.append(QString());
            lastField = i + 1;
        } else {
            fields.back() += line[i];
        }
    }
    if (fields.size() != 5 || fields[0].isEmpty() || fields[3].isEmpty() || fields[4].isEmpty()) return std::nullopt;
    const QString& port = fields[1];
    bool digits = !port.isEmpty();
    for (QChar c : port) digits = digits && c >= u'0' && c <= u'9';
    if (!digits && port != QLatin1String("*")) return std::nullopt;
    auto named = [](const QString& s) { return s == QLatin1String("*") ? QString() : s; };
    return PasswordFileLine{named(fields[0]), named(fields[2]), named(fields[3]), fields[4], lastField};
}

bool isPlainURL(QStringView value)
{
    thread_local const QRegularExpression hostName(QStringLiteral(R"(^(?:www\.[A-Za-z0-9.-]+|[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})(?:[/:?#]|$))"));
    const qsizetype scheme = value.indexOf(QLatin1String("://"));
    if (scheme < 0) return hostName.match(value).hasMatch();
    if (scheme < 1 || !value[0].isLetter()) return false;
    for (QChar c : value.first(scheme))
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-')) return false;
    QStringView authority = value.sliced(scheme + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at < 0) return true;
    const qsizetype colon = authority.first(at).indexOf(u':');
    return colon < 0 || colon + 1 == at;
}

bool isHostName(QStringView value)
{
    thread_local const QRegularExpression host(QStringLiteral(R"(^(?!www\.)[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}$)"));
    return host.match(value).hasMatch();
}

bool isPackagePin(QStringView value)
{
    thread_local const QRegularExpression pin(QStringLiteral(R"(^[A-Za-z0-9][\w.-]*(?:\[[\w,.-]*\])?(?:===?|[<>!~]=|[<>])[\d*])"));
    return pin.match(value).hasMatch();
}

namespace {

bool endsStatement(QStringView v) { return v.endsWith(u';') || v.endsWith(u')'); }

// Whether an opening bracket follows a name at `i` of `v`, a Rust macro's "!" between.
bool followsName(QStringView v, qsizetype i)
{
    if (i > 1 && v[i - 1] == u'!') --i;
    return i > 0 && isWordChar(v[i - 1]);
}

bool isCall(QStringView v)
{
    for (qsizetype i = 1; i < v.size(); ++i)
        if (v[i] == u'(' && followsName(v, i)) return true;
    return false;
}

// A name (dotted or indexed), an optional operator, "=", and something after
// it that is not another "=".
bool isAssignment(QStringView v)
{
    if (v.isEmpty() || !(v[0].isLetter() || v[0] == u'_' || v[0] == u'$')) return false;
    qsizetype i = 1;
    while (i < v.size() && (isWordChar(v[i]) || v[i] == u'.' || v[i] == u'[' || v[i] == u']')) ++i;
    if (i < v.size() && QStringView(u"+-*/%&|^").contains(v[i])) ++i;
    return i + 1 < v.size() && v[i] == u'=' && v[i + 1] != u'=';
}

// Sixteen or more letters and digits mixing both cases and digits, as the
// parts of a token do ("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.Sfl…" is no
// dotted name); the words of a name do not.
bool holdsRandomRun(QStringView v)
{
    qsizetype length = 0;
    bool lower = false, upper = false, digit = false;
    for (qsizetype i = 0; i <= v.size(); ++i) {
        const QChar c = i < v.size() ? v[i] : QChar(u' ');
        if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            ++length;
            lower |= c.isLower();
            upper |= c.isUpper();
            digit |= c.isDigit();
            continue;
        }
        if (length >= 16 && lower && upper && digit) return true;
        length = 0;
        lower = upper = digit = false;
    }
    return false;
}

bool isIndexing(QStringView v)
{
    for (qsizetype i = 1; i < v.size(); ++i)
        if (v[i] == u'[' && followsName(v, i)) return true;
    return false;
}

}  // namespace

bool readsAsCode(QStringView value)
{
    if (endsStatement(value) || isCall(value) || isAssignment(value)) return true;
    // Markup, a code span or fence, a comment or "#!" line, a string literal
    // or docstring.
    if (value.startsWith(u'<') || value.startsWith(u'`') || value.count(u'`') >= 2 || value.startsWith(u'#') ||
        value.startsWith(u'"') || value.startsWith(u'\''))
        return true;
    // A name made of words joined by "_" ("FT_Get_Module", "size_type").
    thread_local const QRegularExpression name(QStringLiteral(R"(^_*(?:[a-z]+|[A-Z]+|[A-Z][a-z]+)\d*(?:_+(?:[a-z]+|[A-Z]+|[A-Z][a-z]+|\d+)\d*)+_*$)"));
    return name.match(value).hasMatch();
}

bool labelReadsAsCode(QStringView label)
{
    if (isCall(label) || label.endsWith(u')')) return true;
    static const QStringList keywords{"if",   "elif",   "else",   "for",     "while",   "except",  "try",    "with",
                                      "def",  "class",  "case",   "finally", "switch",  "catch",   "return", "lambda",
                                      "async", "struct", "enum",   "public",  "private", "protected", "default", "do"};
    qsizetype end = 0;
    while (end < label.size() && label[end].isLetter()) ++end;
    return end > 0 && (end == label.size() || !isWordChar(label[end])) && keywords.contains(label.first(end).toString());
}

bool readsAsExpression(QStringView word)
{
    // "None):" closes a parameter list.
    if (word.endsWith(u':')) word.chop(1);
    if (endsStatement(word) || word.endsWith(u',') || isCall(word) || isIndexing(word)) return true;
    // Template strings and variables: "`${a}`", "${HOME}", "$ROOT".
    if (word.startsWith(u'`') || word.contains(QLatin1String("${"))) return true;
    if (word.size() > 1 && word[0] == u'$' && std::all_of(word.begin() + 1, word.end(), [](QChar c) {
            return c.isUpper() || c.isDigit() || c == u'_';
        }))
        return true;
    if (isKeywordConstant(word)) return true;
    // Names joined by dots, the first in lower case ("Summer.Fun" may be a
    // password); "#" for private fields. One per thread: QRegularExpression
    // is reentrant, not thread-safe.
    thread_local const QRegularExpression dotted(QStringLiteral(R"(^[a-z_$][\w$]*(?:\.#?[A-Za-z_$][\w$]*)+$)"));
    return dotted.match(word).hasMatch() && !holdsRandomRun(word);
}

bool readsAsCodeWord(QStringView word)
{
    const auto classes = characters::classesOf(word);
    if (!(classes.number || classes.other)) return true;
    // A variable, symbol, reference or dereference ("$x", "@x", "%x", ":x",
    // "&x", "*x"), a list, group or negation, an escape or TeX control
    // sequence ("\\x").
    if (!word.isEmpty() && QStringView(u"$@%:&*[({!\\").contains(word.front())) return true;
    if (readsAsCode(word) || readsAsExpression(word)) return true;
    // A generic type ("Option<LitFloat>").
    if (const qsizetype angle = word.indexOf(u'<'); angle > 0 && isWordChar(word[angle - 1])) return true;
    // Names joined by ".", "::" or "->" of any case, or an upper-case name.
    thread_local const QRegularExpression qualified(QStringLiteral(R"(^[A-Za-z_]\w*(?:(?:\.|::|->)[A-Za-z_]\w*)+$)"));
    thread_local const QRegularExpression constant(QStringLiteral(R"(^_*[A-Z]+(?:_+[A-Z0-9]+)*$)"));
    return (qualified.match(word).hasMatch() && !holdsRandomRun(word)) || constant.match(word).hasMatch();
}

bool readsAsPathOrVersion(QStringView value)
{
    thread_local const QRegularExpression shape(QStringLiteral(
        R"(^(?:[.~]{0,2}/|.*[/*].*(?:\.[A-Za-z][A-Za-z0-9]{0,4}|[/*])$|[^\d/]*/[^\d]*$|[\w-]+\.[a-z]{1,4}$|[vV]?\d+(?:\.\d+)+(?:[-+~.][0-9A-Za-z.~+-]*)?$))"));
    return shape.match(value).hasMatch();
}

bool readsAsListOrSentenceEnd(QStringView value)
{
    if (value.size() > 1 && value.back() == u'.' && value[value.size() - 2].isLetterOrNumber()) return true;
    const qsizetype comma = value.indexOf(u',');
    return comma > 0 && comma + 1 < value.size();
}

bool holdsNoLetterOrDigit(QStringView value)
{
    return std::none_of(value.begin(), value.end(), [](QChar c) { return c.isLetterOrNumber(); }) ||
           (value.size() > 1 && std::all_of(value.begin(), value.end(), [&](QChar c) { return c == value.front(); }));
}

bool readsAsSettingValue(QStringView value)
{
    thread_local const QRegularExpression named(QStringLiteral(
        R"(^(?:[A-Za-z]+(?::[A-Za-z]+)+|[a-z]{2,}[0-9]*(?:_[a-z]{2,}[0-9]*)+|[a-z]{2,}[0-9]*(?:-[a-z]{2,}[0-9]*){2,})$|%\{[A-Za-z][\w:.-]*\})"));
    return named.match(value).hasMatch();
}

bool readsAsFilePath(QStringView value)
{
    thread_local const QRegularExpression path(QStringLiteral(
        R"(^(?:~?/|\.\.?/|\$\{?\w+\}?/|[A-Z][A-Z_]{2,}/)[\w./%+~-]*$|^[\w./$-]+\.(?:key|pem|crt|cer|csr|der|p12|pfx|jks|pub|gpg|asc)$)"));
    return !value.contains(u' ') && path.match(value).hasMatch();
}

bool namesPassword(QStringView word)
{
    static const QSet<QString> words{"password", "passwd", "pass", "passwort", "kennwort", "wachtwoord", "heslo", "haslo",
                                     QString::fromUtf8("has\u0142o"), "parola", "parole", "parool", "motdepasse", "contrasena",
                                     QString::fromUtf8("contrase\u00f1a"), "senha", "salasana", "jelszo", QString::fromUtf8("jelsz\u00f3"),
                                     "lozinka", "geslo", "losenord", QString::fromUtf8("l\u00f6senord"), "passord", "adgangskode",
                                     "sifre", QString::fromUtf8("\u015fifre"), QString::fromUtf8("\u043f\u0430\u0440\u043e\u043b\u044c")};
    return words.contains(word.toString().toLower());
}

bool isCredentialWord(QStringView word)
{
    static const QSet<QString> words{"pwd", "passphrase", "secret", "token", "key", "privatekey", "apikey", "accesstoken", "clientsecret"};
    QString w = word.toString().toLower();
    if (w.size() > 3 && w.endsWith(u's')) w.chop(1);
    return words.contains(w) || namesPassword(w);
}

namespace {

// The words of a name or text in lower case: its runs of letters, parted
// by humps too ("kICMailPassword": "k", "ic", "mail", "password").
QStringList wordsOf(QStringView s)
{
    QStringList words;
    for (qsizetype i = 0; i < s.size();) {
        if (!s[i].isLetter()) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < s.size() && s[end].isLetter() &&
               !(s[end].isUpper() && (s[end - 1].isLower() || (end + 1 < s.size() && s[end + 1].isLower() && s[end - 1].isUpper()))))
            ++end;
        words.append(s.sliced(i, end - i).toString().toLower());
        i = end;
    }
    return words;
}

}  // namespace

bool namesSetting(QStringView value, QStringView label)
{
    // Marks may open or close it ("**NSPAM"); inside, only what joins a name's words.
    qsizetype begin = 0, end = value.size();
    while (begin < end && !value[begin].isLetterOrNumber()) ++begin;
    while (end > begin && !value[end - 1].isLetterOrNumber()) --end;
    const QStringView name = value.sliced(begin, end - begin);
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter() || QStringView(u"_-.").contains(c); }))
        return false;
    const QStringList labelWords = wordsOf(label), words = wordsOf(name);
    const bool credential = std::any_of(labelWords.begin(), labelWords.end(), [](const QString& w) { return isCredentialWord(w); });
    return std::all_of(words.begin(), words.end(), [&](const QString& w) { return labelWords.contains(w); }) ||
           (credential && std::any_of(words.begin(), words.end(), [](const QString& w) { return isCredentialWord(w); }));
}

bool startsProse(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && text[first].isLetter()) ++first;
    if (first == 0) return false;
    qsizetype end = first;
    while (end < text.size() && QStringView(u".,:;!?").contains(text[end])) ++end;
    // One word alone, or a word glued to more than marks, is no phrase, nor
    // is one that words of letters do not follow; nor are fewer than three
    // words after it ("top secret" may be a passphrase).
    if (end == text.size() || !text[end].isSpace()) return false;
    const QStringView rest = text.sliced(end);
    thread_local const QRegularExpression twoWords(QStringLiteral(R"(^\s+[^\W\d_]+[.,:;!?]?\s+[^\W\d_]+(?:[\s.,:;!?]|$))"));
    if (!twoWords.match(rest).hasMatch()) return false;
    if (first >= 3 && std::any_of(text.begin() + first, text.begin() + end, [](QChar c) { return c != u','; })) return true;
    if (wordsOf(rest).size() < 3) return false;
    QString outside;
    int depth = 0;
    for (const QChar c : rest) {
        depth += c == u'(' || c == u'[' ? 1 : c == u')' || c == u']' ? -1 : 0;
        outside += depth > 0 ? u' ' : c;
    }
    const QStringList words = wordsOf(outside);
    return std::any_of(words.begin(), words.end(), [](const QString& w) { return isCredentialWord(w); });
}

bool isFormatTemplate(QStringView value)
{
    thread_local const QRegularExpression conversion(QStringLiteral(R"((?:^|[\s'"(])(?:%(?:\(\w+\)|\d\$)?[-+#0-9.]*[sdifuxXc]|\{\d*\})(?=$|[\s'",;:.)]))"));
    thread_local const QRegularExpression words(QStringLiteral(R"(\b[^\W\d_]{3,}\b.*\s.*\b[^\W\d_]{3,}\b)"));
    return conversion.match(value).hasMatch() && words.match(value).hasMatch();
}

bool readsAsListOfWords(QStringView value)
{
    const auto items = value.split(u',');
    if (items.size() < 2) return false;
    const bool words = std::all_of(items.begin(), items.end(), [](QStringView item) {
        item = item.trimmed();
        return !item.isEmpty() && (std::all_of(item.begin(), item.end(), [](QChar c) { return c.isLetter(); }) ||
                                   std::all_of(item.begin(), item.end(), [](QChar c) { return c.isDigit(); }));
    });
    return words && (items.size() >= 3 || std::any_of(items.begin() + 1, items.end(), [](QStringView item) { return item.startsWith(u' '); }));
}

bool isKeywordConstant(QStringView value)
{
    static const QSet<QString> constants{"none", "null", "nil", "nullptr", "undef", "undefined", "true", "false"};
    return value.size() <= 9 && constants.contains(value.toString().toLower());
}

bool namesItself(QStringView value)
{
    // Lower-case words, the first may go on in camel case; a capital after
    // that ("secret-Vale-88", "Password2024") is a password's, not a name's.
    // Or a template's name for what goes there: upper-case words joined by
    // "_" ("XXX_DIRPASSWORD_XXX", "HOMER_DB_PASSWORD", "XXX_FDPASSWORD_XXX2").
    thread_local const QRegularExpression words(QStringLiteral(
        R"(^(?=[^\d]*(?i:pass|secret|test|wachtwoord|kennwort|heslo|haslo|parol|senha|salasana|jelszo|lozinka|geslo|losenord|adgangskode|sifre)))"
        R"([a-z][A-Za-z]*(?:[ _-][a-z]+)*[\d_-]{0,5}$|^(?=.*(?:PASS|SECRET|PWD))[A-Z]+\d*(?:_[A-Z]+\d*)+$)"));
    return words.match(value).hasMatch();
}

bool isFingerprint(QStringView value)
{
    thread_local const QRegularExpression hex(QStringLiteral(R"(^(?:\w+:)?[0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){3,}$)"));
    return hex.match(value).hasMatch();
}

bool readsAsNoSecret(QStringView value)
{
    thread_local const QRegularExpression namesJoined(QStringLiteral(R"(^[A-Za-z]+(?::[A-Za-z]+)+$)"));
    // An INI section's header ("[GLOBAL]", "[client.admin]").
    thread_local const QRegularExpression section(QStringLiteral(R"(^\[[A-Za-z][\w.:-]*\]$)"));
    return isPlainURL(value) || value.contains(QLatin1String("://")) || value.contains(u'\t') || value.endsWith(u':') ||
           readsAsCode(value) || readsAsExpression(value) || readsAsPathOrVersion(value) || isPackagePin(value) ||
           isFingerprint(value) || isCryptHash(value) || readsAsPattern(value) || namesJoined.match(value).hasMatch() ||
           section.match(value).hasMatch();
}

namespace {

// Where the brace opening `text` is closed, braces nested inside it counted,
// just after the closing one; npos when it is not closed.
size_t afterClosingBrace(std::string_view text)
{
    size_t depth = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '{') ++depth;
        else if (text[k] == '}' && --depth == 0) return k + 1;
    }
    return std::string_view::npos;
}

}  // namespace

bool isPlaceholder(std::string_view line, std::string_view value)
{
    const std::string_view rest = line.substr(size_t(value.data() - line.data()));
    size_t close = std::string_view::npos;
    if (rest.substr(0, 2) == "{{") {
        close = rest.find("}}");
        if (close != std::string_view::npos) close += 2;
    } else if (rest.substr(0, 2) == "${" || rest.substr(0, 2) == "%{") {
        // A shell's, a build tool's or a server configuration's expansion
        // ("${extract{1}{:}{$value}}", "%{sql:SELECT …}").
        close = afterClosingBrace(rest.substr(1));
        if (close != std::string_view::npos) ++close;
    } else if (rest.substr(0, 2) == "$(") {
        // A command's output ("$(cat /run/secrets/db)").
        size_t depth = 0;
        for (size_t k = 1; k < rest.size() && close == std::string_view::npos; ++k) {
            if (rest[k] == '(') ++depth;
            else if (rest[k] == ')' && --depth == 0) close = k + 1;
        }
    } else if (rest.substr(0, 1) == "`") {
        // The same in backquotes, a command with its arguments ("`perl -e …`").
        const size_t end = rest.find('`', 1);
        if (end != std::string_view::npos && rest.substr(1, end - 1).find_first_of(" \t") != std::string_view::npos) close = end + 1;
    } else if (rest.substr(0, 1) == "$") {
        // A variable by its upper-case name, or a script's argument ("$PASSWORD", "$3"),
        // that is the whole value: "$K;x9!Lq2" is a password.
        size_t k = 1;
        if (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
        else
            while (k < rest.size() && ((rest[k] >= 'A' && rest[k] <= 'Z') || rest[k] == '_')) ++k;
        if (k > 1 && value.size() <= k) close = k;
    } else if (rest.substr(0, 1) == "@") {
        // A build's substitution, its name in one case ("@dir-password@", "@DB_PASS@").
        size_t k = 1;
        bool lower = false, upper = false;
        for (; k < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_' || rest[k] == '-'); ++k) {
            lower |= rest[k] >= 'a' && rest[k] <= 'z';
            upper |= rest[k] >= 'A' && rest[k] <= 'Z';
        }
        if (k > 1 && k < rest.size() && rest[k] == '@' && !(lower && upper)) close = k + 1;
    } else if (rest.substr(0, 2) == "<%") {
        // An ERB or JSP template's code ("<%= @password %>").
        close = rest.find("%>", 2);
        if (close != std::string_view::npos) close += 2;
    } else if (rest.substr(0, 1) == "%") {
        // A printf-style conversion, by name in Python ("%(password)s").
        size_t k = 1;
        if (rest.substr(1, 1) == "(") {
            k = rest.find(')', 2);
            if (k == std::string_view::npos || k == 2 ||
                !std::all_of(rest.begin() + 2, rest.begin() + qsizetype(k), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
                return false;
            ++k;
        }
        if (k < rest.size() && std::string_view("sdirfxu").find(rest[k]) != std::string_view::npos) close = k + 1;
    } else if (rest.substr(0, 1) == "<" || rest.substr(0, 3) == "\xEF\xB7\x93" || rest.substr(0, 1) == "[") {
        // A placeholder's words in angle brackets ("&lt;" in markup, read as
        // its stand-in) or square ones ("[your password]"): they may say
        // what goes there ("<password, \"\" for blank>", "<yes|no>"). In square
        // brackets only words: a list's quoted items are values.
        const bool square = rest[0] == '[';
        const size_t open = rest[0] == '<' || square ? 1 : 3;
        const size_t end = rest.find(square ? ']' : '>');
        const auto nameChar = [&](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) ||
                   std::string_view(square ? " _-.,/|" : " _-.,'\"/|").find(c) != std::string_view::npos;
        };
        // A closing tag too ("</user-pass>").
        const size_t name = !square && rest.substr(open, 1) == "/" ? open + 1 : open;
        if (end != std::string_view::npos && end > name && std::all_of(rest.begin() + qsizetype(name), rest.begin() + qsizetype(end), nameChar))
            close = end + 1;
    }
    if (close == std::string_view::npos) return false;
    // A tag right after it is markup ("</label><input").
    return value.size() <= close || std::string_view(",;& \t\"')]}\\<").find(value[close]) != std::string_view::npos;
}

bool isCryptHash(QStringView value)
{
    // The scheme's id, its parameters ("10", "rounds=5000", "v=19",
    // "m=65536,t=3,p=4") and salt, then the hash. Where a "$" would expand
    // (a shell's here-document, a double-quoted string) it is escaped.
    thread_local const QRegularExpression crypt(QStringLiteral(
        R"(^(?:\{[A-Z0-9-]+\})?(\\?)\$[0-9a-z]+(?:-[0-9a-z]+)*\1\$(?:[A-Za-z0-9./+=,-]*\1\$){1,4}[A-Za-z0-9./+=]{16,}$)"));
    return crypt.match(value).hasMatch();
}

bool readsAsPattern(QStringView value)
{
    // Groups, classes, escapes and quantifiers only a pattern writes; one
    // may be a password's marks, two of them are a pattern's.
    static const QStringView constructs[] = {u"(?:", u"(?=", u"(?!", u"(?<", u"(?P<", u"[^", u"\\d", u"\\s", u"\\S", u"\\w",
                                             u"\\W", u"\\b", u"\\(", u"\\)", u"\\[", u"\\.", u")*", u")+", u")?", u"]*",
                                             u"]+", u".*", u".+"};
    int found = 0;
    for (QStringView c : constructs)
        if (value.contains(c) && ++found == 2) return true;
    return false;
}

bool isWellKnownDefault(QStringView value)
{
    // Digits counted up from one, a keyboard's row, and the words people
    // type where they are told to set one.
    thread_local const QRegularExpression defaults(QStringLiteral(
        R"(^(?i:0?1234(?:5(?:6(?:7(?:8(?:9(?:0)?)?)?)?)?)?|qwerty(?:uiop)?|qwertz|azerty|asdfgh|letmein|changeme|change_me|changeit|abc123|123abc)$)"));
    return defaults.match(value).hasMatch();
}

namespace {

// A credential word, as a name or a part of one ("db_password", "dbPassword",
// "aws_secret", "\"password\"", "key=\"password\" value"), glued to the rest
// of a name as environment names are ("PGPASSWORD", "ROOTPASS", "MASTER_KEY",
// "SENTRY_DSN"), and the sign after it. An access key's id names the key: it
// is no secret.
const Regex& credentialSign()
{
    static const Regex r(
        R"((?:(?<![A-Za-z0-9])(?i:pass(?:words?|wd|phrases?)?|pwd|secrets?|tokens?|api[_-]?keys?|private[_-]?keys?|access[_-]?keys?(?![_-]?id\b)|)"
        R"(credentials?|wachtwoord|auth(?:orization)?|dsn)|(?<=[a-z0-9])(?:Pass(?:words?|wd|phrases?)?|Pwd|Secrets?|Tokens?|ApiKeys?|)"
        R"(PrivateKeys?|AccessKeys?(?!I[Dd])|Credentials?|Auth(?:orization)?|Keys?(?!I[Dd])|Dsn)|)"
        R"((?<![A-Za-z0-9])[A-Za-z][A-Za-z0-9]*?(?i:password|passwd|passphrases?|secrets?|tokens?|credentials?)|)"
        R"((?<![A-Za-z0-9])[A-Z][A-Z0-9]*?(?:PASS|PWD|KEYS?(?!_?ID)|DSN)|(?<=[_.-])(?i:keys?)(?![_-]?id\b)))"
        R"((?![a-z])[A-Za-z0-9_.-]*["'\]]?(?:\s+value)?\s*(?::=|=>|[:=])(?!=)\s*)");
    return r;
}

// Where a value without quotes ends at the latest: before another label
// after white space ("… token: x", "… new password: x", "… B=2"), a
// clause's ";" or a remark's "#".
const Regex& nextSetting()
{
    static const Regex r(R"(;\s|\s#|\s(?:[A-Za-z_][\w.-]*[ \t]+){0,3}[A-Za-z_][\w.-]*\s*[:=])");
    return r;
}

}  // namespace

bool isCommentedOut(std::string_view line)
{
    line = trimmed(line);
    if (line.substr(0, 1) == ";" || line.substr(0, 2) == "//") return true;
    if (line.substr(0, 1) != "#" || line.substr(0, 2) == "#!") return false;
    // A C preprocessor's directive is no comment.
    static const Regex directive(R"(^#\s*(?:define|undef|include|import|if|ifdef|ifndef|elif|else|endif|pragma|error|warning|line)\b)");
    try {
        return !directive.matches(line);
    } catch (const RegexLimitError&) {
        return true;
    }
}

bool escapedAt(std::string_view line, size_t at)
{
    size_t n = 0;
    while (at > n && line[at - n - 1] == '\\') ++n;
    return n % 2 == 1;
}

void addCredentialValues(std::string_view line, std::vector<std::pair<size_t, size_t>>& ranges, bool jsonStrings, SettingEnd settingEnd)
{
    if (line.find_first_of(":=") == std::string_view::npos) return;
    for (size_t from = 0; from < line.size();) {
        Regex::Match m;
        try {
            m = credentialSign().match(line, from);
        } catch (const RegexLimitError&) {
            // Not searched through: the whole line is hidden instead.
            ranges.emplace_back(0, line.size());
            return;
        }
        if (!m) return;
        size_t begin = m.end[0], end = line.size();
        static constexpr std::string_view quotes[] = {"\\\"", "&quot;", "\"", "'", "`"};
        bool quoted = false;
        for (std::string_view quote : quotes) {
            if (line.substr(begin, quote.size()) != quote) continue;
            quoted = true;
            begin += quote.size();
            for (size_t k = begin; k < line.size(); ++k) {
                if (line.substr(k, quote.size()) != quote || (quote.size() == 1 && escapedAt(line, k))) continue;
                // A doubled quote ("'Don''t'") is one quote of the value.
                if (quote.size() == 1 && k + 1 < line.size() && line[k + 1] == quote[0]) {
                    ++k;
                    continue;
                }
                end = k;
                // A quote of the other kind or an escaped one right after it
                // goes on with the shell's word ("'a'\\''b'").
                if (quote.size() == 1 && k + 1 < line.size() && (line[k + 1] == '\\' || line[k + 1] == '\'' || line[k + 1] == '"')) {
                    const ShellWord word = shellWord(line, begin - 1, false);
                    const size_t wordEnd = begin - 1 + word.raw.size();
                    if (wordEnd > k + 1) end = line[wordEnd - 1] == '\'' || line[wordEnd - 1] == '"' ? wordEnd - 1 : wordEnd;
                }
                break;
            }
            break;
        }
        if (!quoted && begin < line.size() && settingEnd == SettingEnd::comment) {
            const std::string_view value = toComment(line, line.substr(begin));
            end = size_t(value.data() - line.data()) + value.size();
        } else if (!quoted && begin < line.size() && settingEnd == SettingEnd::nextSetting) {
            try {
                // A blank a backslash escapes is the shell's word going on.
                Regex::Match next = nextSetting().match(line, begin + 1);
                while (next && escapedAt(line, next.begin[0])) next = nextSetting().match(line, next.begin[0] + 1);
                if (next) end = next.begin[0];
            } catch (const RegexLimitError&) {
            }
        }
        // In JSON a value written without quotes stands in a string, which
        // its closing quote ends, or is a number or a word before the next
        // member's quote.
        if (jsonStrings)
            for (size_t k = begin; k < end; ++k)
                if (((line[k] == '\\' && k + 1 < end && (line[k + 1] == 'n' || line[k + 1] == 'r')) || (!quoted && line[k] == '"')) &&
                    !escapedAt(line, k)) {
                    end = k;
                    break;
                }
        while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
        if (end > begin) ranges.emplace_back(begin, end);
        from = std::max(end, m.end[0] + 1);
    }
}

bool namesCredential(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    // Given its sign, the word must take in the whole name.
    std::string setting(name);
    setting += '=';
    try {
        const Regex::Match m = credentialSign().match(setting, 0);
        return m && m.end[0] == setting.size() &&
               std::all_of(setting.begin() + qsizetype(m.begin[0]), setting.end() - 1, [](char c) { return c != ' ' && c != '\t'; });
    } catch (const RegexLimitError&) {
        return true;
    }
}

size_t scalarCount(std::string_view s)
{
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace vemra::valueShapes
