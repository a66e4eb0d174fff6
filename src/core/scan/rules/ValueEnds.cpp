#include "ValueShapes.h"

#include "core/Text.h"
#include "core/scan/read/Characters.h"
#include "core/scan/text/Regex.h"

#include <algorithm>
#include <utility>

#include <QRegularExpression>
#include <QStringList>

// Where a found value ends on its line, and where a credential's value stands
// on it for the masks.
namespace vemra::valueShapes {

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

std::string_view toScalarEnd(std::string_view line, std::string_view value, bool flow)
{
    const size_t begin = size_t(value.data() - line.data());
    size_t end = begin + 1;
    for (; end < line.size() && !(line[end] == '#' && isBlank(line[end - 1])); ++end) {
        if (flow && (line[end] == ',' || line[end] == '}')) break;
        // A ":" before a blank begins a mapping's value, which YAML refuses
        // in a plain scalar: where a word stands before its key, the line is
        // settings in a row ("password: x, user: ops"), and the scalar ends
        // before the next one's key.
        if (line[end] == ':' && end + 1 < line.size() && isBlank(line[end + 1])) {
            size_t cut = end;
            while (cut > begin && !isBlank(line[cut - 1]) && line[cut - 1] != ',') --cut;
            while (cut > begin && (isBlank(line[cut - 1]) || line[cut - 1] == ',')) --cut;
            if (cut > begin) {
                end = cut;
                break;
            }
        }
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
    // (The line before the value is counted only then: a long line holds many values.)
    for (const auto& [open, close] : {std::pair('(', ')'), std::pair('{', '}')}) {
        const auto opened = [&](std::string_view s) { return std::count(s.begin(), s.end(), open) - std::count(s.begin(), s.end(), close); };
        if (value.size() <= 1 || value.back() != close || opened(value) >= 0) continue;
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
