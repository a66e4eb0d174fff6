#include "ValueShapes.h"

#include "core/Text.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/Characters.h"
#include "core/scan/text/Regex.h"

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
        R"(^(?:[a-z][a-z0-9]*:)*(?:~?/|\.\.?/|\$\{?\w+\}?/|[A-Z][A-Z_]{2,}/)[\w./%+~-]*$|^[\w./$-]+\.(?:key|pem|crt|cer|csr|der|p12|pfx|jks|pub|gpg|asc)$)"));
    if (value.contains(u' ') || !path.match(value).hasMatch()) return false;
    // The names after a lookup table's type; one of one character says
    // nothing either way.
    int names = 0, plain = 0;
    for (const QStringView name : value.sliced(std::max<qsizetype>(0, value.indexOf(u'/'))).split(u'/', Qt::SkipEmptyParts)) {
        if (name.size() == 1) continue;
        ++names;
        plain += secretShapes::masked(name.toString()) == name;
    }
    return 2 * plain >= names;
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
    static const QSet<QString> constants{"none", "null", "nil", "nullptr", "undef", "undefined", "true", "false",
                                         "enable", "enabled", "disable", "disabled"};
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
    } else if (rest.substr(0, 1) == "{") {
        // A format's or a tool's named field: names joined by "_", ".", "-"
        // or ":", none shaped like a secret.
        // A "}}" is a braced value's "}" ("Pwd={R1}}x}").
        const size_t end = rest.find('}');
        const std::string_view name = rest.substr(1, end == std::string_view::npos || rest.substr(end, 2) == "}}" ? 0 : end - 1);
        if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
            std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_.:-").find(c) != std::string_view::npos; })) {
            const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
            if (secretShapes::masked(text) == text) close = end + 1;
        }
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

bool tellsOfSetting(QStringView value)
{
    if (value.isEmpty()) return false;
    // Several words: names of a choice or an expression ("Internal Users",
    // "this | as_datetime"), unless shaped like a passphrase.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.isSpace(); })) return secretShapes::masked(value.toString()) == value;
    thread_local const QRegularExpression keyID(QStringLiteral(R"(^(?:AKIA|ASIA)[0-9A-Z]{16}$)"));
    if (keyID.match(value).hasMatch()) return false;
    // A template: its fields ("%s", "{name}", "{0}") among text of a plain shape.
    thread_local const QRegularExpression field(QStringLiteral(R"(%(?:\(\w+\))?[-#0-9.]*[sdixf](?![\w])|\{(?:[^\W\d][\w.:]*|\d{1,2})?\})"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (field.match(value).hasMatch()) {
        const QString rest = value.toString().replace(field, QStringLiteral("x"));
        if (secretShapes::masked(rest) == rest) return true;
    }
    if (value.contains(QLatin1String("://")) && isPlainURL(value)) return true;
    // A count, a time, a path, a host or a name joins its parts only with
    // the marks these are written with; a value whose parts another mark
    // joins ("Correct#Horse", "Salt&Pepper") is none of them. Marks around
    // it ("now()", "\Drivers") join nothing.
    const auto isPart = [](QChar c) { return c.isLetterOrNumber(); };
    const auto first = std::find_if(value.begin(), value.end(), isPart), last = std::find_if(value.rbegin(), value.rend(), isPart).base();
    if (first < last && !std::all_of(first, last, [](QChar c) { return c.isLetterOrNumber() || QStringView(u"-_.:/\\@+,=~").contains(c); }))
        return false;
    // A number is a count or a time, however long.
    if (std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit() || c == u'.'; }) && value.front().isDigit()) return true;
    // Hexadecimal digits, letters and digits among them, are a key's or a
    // hash's bytes ("deadbeef01c4a7f2"), whichever comes first.
    if (value.size() >= 8 && std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()); }) &&
        std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); }) &&
        std::any_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    const QString text = value.toString();
    const bool plain = secretShapes::masked(text) == text;
    if (std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); })) return plain;
    // A name in one case, its parts joined by marks names use, each of
    // letters with a number at most once among them ("sha256", "argon2id"),
    // where a generated word's letters and digits alternate.
    thread_local const QRegularExpression named(QStringLiteral(R"(^(?:[a-z]+\d*[a-z]*|\d+)(?:[-_.:](?:[a-z]+\d*[a-z]*|\d+))*$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const bool oneCase = std::none_of(value.begin(), value.end(), [](QChar c) { return c.isUpper(); }) ||
                         std::none_of(value.begin(), value.end(), [](QChar c) { return c.isLower(); });
    if (oneCase && named.match(value).hasMatch()) return true;
    return plain;
}

bool opensStructure(QStringView value)
{
    thread_local const QRegularExpression opening(QStringLiteral(R"(^(?:[a-z_][\w.]*\(|[{\[])\s*(?:[{\[(]|[A-Za-z_][\w.-]*\s*[:=])?$)"));
    return value.size() > 1 && opening.match(value).hasMatch();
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
    // A quantified group or class closes one opened before it, in the value
    // or before a value cut out of a pattern (")?(?:Info: "); a ")" or "]"
    // amid marks that opened none is a mark ("9e1\. &t]*S?").
    const auto written = [&](QStringView c) {
        const qsizetype at = value.indexOf(c);
        if (at < 0) return false;
        if (c.front() != u')' && c.front() != u']') return true;
        return at == 0 || value.first(at).contains(c.front() == u')' ? u'(' : u'[');
    };
    int found = 0;
    for (QStringView c : constructs)
        if (written(c) && ++found == 2) return true;
    return false;
}

bool isWellKnownDefault(QStringView value)
{
    // Digits counted up from one, a keyboard's row, the words people type
    // where they are told to set one, and the logins servers ship with.
    thread_local const QRegularExpression defaults(QStringLiteral(
        R"(^(?i:0?1234(?:5(?:6(?:7(?:8(?:9(?:0)?)?)?)?)?)?|qwerty(?:uiop)?|qwertz|azerty|asdfgh|letmein|changeme|change_me|changeit|abc123|123abc|)"
        R"(admin|guest|root|toor|passw0rd|trustno1|hunter2|whatever)$)"));
    return defaults.match(value).hasMatch();
}

}  // namespace vemra::valueShapes
