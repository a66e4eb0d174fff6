#include "Detectors.h"

#include "Characters.h"
#include "CodeFiles.h"
#include "Escapes.h"
#include "FoundPieces.h"
#include "KeyBlocks.h"
#include "LineSummary.h"
#include "ValueShapes.h"
#include "core/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <deque>

namespace vemra::Detectors {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

using valueShapes::trimmed;

bool containsSpace(std::string_view s) { return s.find(' ') != std::string_view::npos; }

bool isStopWord(const QString& s) { return stopWords().contains(s.toLower()); }

using namespace lineSummary;

}  // namespace

// One splitting for the detectors and everyone who numbers their lines.
Lines splitLines(std::string_view text)
{
    Lines lines;
    std::vector<LineInfo> infos;
    summarise(text, lines, infos);
    return lines;
}

namespace {

void insertTaken(Taken& taken, int index) { taken[size_t(index)] = 1; }

// A label or env rule's first match from `from` on: the plain form's, or the
// quoted form's when that starts no later, so a value opening with a quote
// that closes on its line is the whole quoted text and not its first word.
// `next` is where the rule's next match on the line may start.
struct LabelledValue {
    std::string_view label, value;
    size_t next = std::string_view::npos;
    explicit operator bool() const { return !label.empty(); }
};

// How far an unquoted value runs: its first word, or, after a strong label
// that names a passphrase, the rest of the line (a passphrase has spaces).
// In a "key=value;key=value" line every value runs to its ";". Remarks after
// the value are not part of it. It must still hold `minimum` characters then.
enum class Extent { word, line };

// A Wi-Fi password is a WPA passphrase, where spaces belong too.
bool namesPassphrase(std::string_view label)
{
    const QString l = q(label).toLower();
    return l.contains(QLatin1String("passphrase")) || l.contains(QLatin1String("wifi")) || l.contains(QLatin1String("wi-fi")) ||
           l.contains(QLatin1String("wlan")) || l.contains(QLatin1String("wpa"));
}

// What only program text drops: an unquoted value there is code (its secret
// would be quoted), the label may be a field ("self.token = …", "ctx->key =
// …", "$Pkg::Key = …"), and a variable is often set from one of its own
// name, quoted or not. Elsewhere these are ordinary values, and so are the values
// of a connection string ("…;Password=x;…"), a literal in code.
bool readsAsCodeValue(std::string_view line, const Regex::Match& m, std::string_view label, std::string_view word, bool quoted)
{
    const QString value = q(valueShapes::toPairEnd(line, word));
    if (value.compare(q(label), Qt::CaseInsensitive) == 0) return true;
    // A string that interpolates ("#{pass}", "${pass}") is built as the program runs.
    if (value.contains(QLatin1String("#{")) || value.contains(QLatin1String("${"))) return true;
    if (quoted || valueShapes::isPairList(line)) return false;
    const size_t labelAt = m.begin[1];
    if (labelAt > 0 && (line[labelAt - 1] == '.' || (labelAt > 1 && (line.substr(labelAt - 2, 2) == "->" || line.substr(labelAt - 2, 2) == "::"))))
        return true;
    return valueShapes::readsAsCodeWord(value);
}

// A value run on to the line's end stops at the quote that closes a string
// it stands in ("conn": "…;Password=x").
std::string_view toClosingQuote(std::string_view line, std::string_view value)
{
    const size_t at = size_t(value.data() - line.data());
    for (const char quote : {'"', '\''}) {
        if (std::count(line.begin(), line.begin() + qsizetype(at), quote) % 2 == 0) continue;
        const size_t close = value.find(quote);
        if (close != std::string_view::npos) value = valueShapes::trimmed(value.substr(0, close));
    }
    return value;
}

LabelledValue labelledValue(const Regex& plain, const Regex& quoted, std::string_view line, size_t minimum, bool code,
                            Extent extent = Extent::word, size_t from = 0)
{
    const Regex::Match p = plain.match(line, from);
    Regex::Match inQuotes;
    if (line.find_first_of("\"'", from) != std::string_view::npos) inQuotes = quoted.match(line, from);
    if (inQuotes && (!p || inQuotes.begin[0] <= p.begin[0])) {
        const std::string_view doubled = inQuotes.group(line, 2);
        const std::string_view value = doubled.empty() ? inQuotes.group(line, 3) : doubled;
        if (code && readsAsCodeValue(line, inQuotes, inQuotes.group(line, 1), value, true)) return {{}, {}, inQuotes.end[0]};
        return {inQuotes.group(line, 1), value, inQuotes.end[0]};
    }
    if (!p) return {};
    std::string_view value = p.group(line, 2);
    const std::string_view label = p.group(line, 1);
    if (code && readsAsCodeValue(line, p, label, value, false)) return {{}, {}, p.end[0]};
    // After a quote that does not close on the line the text is garbled:
    // only the first word is taken, as before.
    const bool openQuote = p.begin[2] > 0 && (line[p.begin[2] - 1] == '"' || line[p.begin[2] - 1] == '\'');
    const bool toLineEnd = !openQuote && (valueShapes::isPairList(line) || (extent == Extent::line && namesPassphrase(label)));
    value = toLineEnd ? toClosingQuote(line, valueShapes::toLineEnd(line, value))
                      : valueShapes::toWordEnd(line, valueShapes::toPairEnd(line, value));
    const size_t next = std::max(p.end[0], size_t(value.data() - line.data()) + value.size());
    if (valueShapes::scalarCount(value) < minimum) return {{}, {}, next};
    return {label, value, next};
}

struct SecretRun {
    int line = -1;
    std::string_view value;
    explicit operator bool() const { return line >= 0; }
};

bool isHex(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); });
}

bool namesSecret(std::string_view line)
{
    static constexpr std::string_view word = "secret";
    for (size_t k = 0; k + word.size() <= line.size(); ++k) {
        size_t m = 0;
        while (m < word.size() && (line[k + m] | 0x20) == word[m]) ++m;
        if (m == word.size()) return true;
    }
    return false;
}

// The secret access key that goes with the key id on line `index`: a run of
// 40 within three lines either side, the first on a line that names a secret
// if any does, else the first. The key id itself is never its secret, and
// neither is a hexadecimal run: a commit hash or a checksum.
SecretRun secretForKeyID(const Lines& lines, int index, std::string_view keyID)
{
    const int last = int(lines.size()) - 1;
    SecretRun first, named;
    for (int j = std::max(0, index - 3); j <= std::min(last, index + 3) && !named; ++j) {
        const std::string_view other = lines[size_t(j)];
        awsSecret().forEach(other, [&](const Regex::Match& m) {
            const std::string_view run = m.group(other, 1);
            if (named || run == keyID || isHex(run)) return;
            if (!first) first = {j, run};
            if (namesSecret(other)) named = {j, run};
        });
    }
    return named ? named : first;
}

// A label's value up to the ";" of a pair list; empty when that leaves
// fewer than `minimum` characters.
std::string_view pairValue(std::string_view line, std::string_view value, size_t minimum)
{
    value = valueShapes::toPairEnd(line, value);
    return valueShapes::scalarCount(value) < minimum ? std::string_view() : value;
}

// Where `raw`, a view into `line` (line `index`), stands in it.
Detection::Span spanOf(int index, std::string_view line, std::string_view raw)
{
    const int begin = int(raw.data() - line.data());
    return {index + 1, begin, begin + int(raw.size())};
}

Detection make(CandidateKind kind, int index, QString value, Detection::Span span, Labels labels = {})
{
    return Detection{kind, index + 1, 1, std::move(value), std::move(labels), {span}};
}

// A URL's user or password as meant ("%40" is "@"); text that is not
// well-formed percent-encoded UTF-8 is taken as written.
QString percentDecoded(std::string_view s)
{
    if (s.find('%') == std::string_view::npos) return q(s);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2]))) return q(s);
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray(s.data(), qsizetype(s.size())));
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : q(s);
}

// What a credentialURL match says of a database: the system its scheme
// names ("postgresql+psycopg2" is "postgresql") and the first path segment
// after the host and port, which may be empty. None for another scheme.
struct DatabaseURL {
    QString system, name;
};

std::optional<DatabaseURL> databaseOfURL(std::string_view line, const Regex::Match& m)
{
    const std::string_view from = line.substr(m.begin[0]);
    const QString system = q(from.substr(0, from.find_first_of("+:"))).toLower();
    if (!isDatabaseScheme(system)) return std::nullopt;
    size_t p = m.end[3];
    if (p < line.size() && line[p] == ':')
        for (++p; p < line.size() && line[p] >= '0' && line[p] <= '9';) ++p;
    if (p >= line.size() || line[p] != '/') return DatabaseURL{system, {}};
    const size_t start = ++p;
    while (p < line.size() && !isAsciiSpace(line[p]) && std::string_view("/?#\"'<>;,)").find(line[p]) == std::string_view::npos) ++p;
    return DatabaseURL{system, percentDecoded(line.substr(start, p - start))};
}

QString rewriteURLPasswords(const QString& text, bool keepMask)
{
    if (!text.contains(QLatin1String("://"))) return text;
    // One per thread: QRegularExpression is reentrant, not thread-safe.
    // The password runs to the last "@" before the host: a raw "@" may stand in it.
    thread_local const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s:/@]+)(:[^\s/?#"'<>]+)@)"));
    QString out;
    qsizetype last = 0;
    auto it = userInfo.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        if (keepMask)
            out += u':' + QString(8, QChar(0x2022)) + u' ' + QString::number(characters::count(m.capturedView(2).mid(1))) +
                   QStringLiteral(" chars");
        last = m.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString withoutURLPasswords(const QString& text) { return rewriteURLPasswords(text, false); }

// Labels must never carry a found value, such as the password of a
// "login: <password>" line taken as a user name, or a URL with its password.
void sanitiseLabels(std::vector<Detection>& detections)
{
    bool anyLabel = false;
    for (const Detection& d : detections) anyLabel |= !d.labels.isEmpty();
    if (!anyLabel) return;
    const FoundPieces pieces(detections);
    for (Detection& d : detections) {
        for (auto it = d.labels.begin(); it != d.labels.end();) {
            if (it.key() != QLatin1String("key_id")) {
                it.value() = withoutURLPasswords(it.value());
                if (pieces.leaks(it.value())) {
                    it = d.labels.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
}

}  // namespace

// --- Constants ---------------------------------------------------------------

const QSet<QString>& stopWords()
{
    static const QSet<QString> words{"password", "passwd", "pass", "passphrase", "wachtwoord", "secret", "token",
                                     "key",      "user",   "username", "login", "email", "here", "below",
                                     "codes",    "code",   "name", "value", "id"};
    return words;
}

bool isDatabaseScheme(const QString& scheme)
{
    static const QSet<QString> schemes{"postgres", "postgresql", "pgsql",  "mysql",     "mariadb",    "mongodb", "redis",
                                       "rediss",   "mssql",      "sqlserver", "oracle", "cockroachdb", "clickhouse", "couchdb"};
    return schemes.contains(scheme);
}

#define VEMRA_PATTERN(name, pattern) \
    const Regex& name()              \
    {                                \
        static const Regex r(pattern); \
        return r;                    \
    }

VEMRA_PATTERN(awsKeyID, R"(\b((?:AKIA|ASIA)[0-9A-Z]{16})\b)")
VEMRA_PATTERN(awsSecret, R"((?<![A-Za-z0-9/+=])([A-Za-z0-9/+=]{40})(?![A-Za-z0-9/+=]))")
VEMRA_PATTERN(knownToken,
              R"((gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,}|xox[baprs]-[A-Za-z0-9-]{20,}|sk_live_[A-Za-z0-9]{16,}|sk-[A-Za-z0-9]{32,}|glpat-[A-Za-z0-9_-]{20,}|AIza[0-9A-Za-z_-]{35}|SG\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}|AGE-SECRET-KEY-1[A-Z0-9]{50,}))")
VEMRA_PATTERN(strongLabel,
              R"((?i)\b((?:[A-Za-z]+[ -]){0,3}(?:password|passwd|pwd|pass|passphrase|wachtwoord|secret|api[_ -]?key|apikey|token|access[_ -]?token|client[_ -]?secret|private[_ -]?key))\b\s*[:=]\s*["']?([^\s"']{4,}))")
VEMRA_PATTERN(weakLabel, R"((?i)\b(key|credentials?|auth|root|admin|login)\b\s*[:=]\s*["']?([^\s"']{8,}))")
VEMRA_PATTERN(labelLine,
              R"((?i)^[-*•\s]*([^:=]{0,60}?(password|passwd|passphrase|wachtwoord|secret|token|key|pass|credentials?|login|user|admin|root)[^:=]{0,40}):\s*$)")
VEMRA_PATTERN(anyLabelLine, R"(^[-*•\s]*([^:=\s][^:=]{1,60}):\s*$)")
VEMRA_PATTERN(bareLabelLine,
              R"((?i)^\s*((?:[A-Za-z]+ ){0,2}(?:password|passwd|passphrase|wachtwoord|pin|secret|token|api key|recovery code|backup code))\s*$)")
VEMRA_PATTERN(bareUserLine, R"((?i)^\s*(user(?:name)?|login|e-?mail|gebruikersnaam|account)\s*$)")
VEMRA_PATTERN(bareEmail, R"(\b([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})\b)")
VEMRA_PATTERN(listMarker, R"(^(?:[-*•]+|\d{1,2}[.)])\s*)")
VEMRA_PATTERN(userLabel, R"((?i)\b(user(?:name)?|login|email|e-mail|gebruiker(?:snaam)?|account)\b\s*[:=]\s*["']?([^\s"',]{2,}))")
VEMRA_PATTERN(hostLabel, R"((?i)\b(host(?:name)?|server|ip|url|site|website|domain|database|db)\b\s*[:=]\s*["']?([^\s"',]{3,}))")
VEMRA_PATTERN(bareHost, R"((?i)\b(host(?:name)?|server|ip)\b\s+([A-Za-z0-9.-]+\.[A-Za-z0-9.-]+|\d{1,3}(?:\.\d{1,3}){3}))")
VEMRA_PATTERN(userAtHost, R"(\b([A-Za-z0-9._-]{2,})@((?:\d{1,3}\.){3}\d{1,3}|[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)\b)")
VEMRA_PATTERN(bareURL, R"(\bhttps?://[^\s"'<>]+)")
VEMRA_PATTERN(credentialURL, R"(\b[a-z][a-z0-9+.-]*://([^\s:/@]+):([^\s/@]+)@([^\s/:]+))")
VEMRA_PATTERN(recoveryCode,
              R"(^\s*(?:\d+[.)]\s*)?([A-Za-z0-9]{4,6}[- ][A-Za-z0-9]{4,6}|[A-Za-z0-9]{8,20}|\d{3}[- ]\d{3})\s*$)")
VEMRA_PATTERN(envSecret,
              R"(^\s*(?:export\s+)?([A-Z][A-Z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASS|PWD|DSN|CREDENTIALS)[A-Z0-9_]*)\s*=\s*["']?(?!#)([^"'\s]{4,}))")

// The same rules for a value in quotes that close on the line: the value is
// everything between them (spaces included), with at least one visible
// character. Groups: 1 the label or name, 2 a double-quoted, 3 a single-quoted value.
VEMRA_PATTERN(strongLabelQuoted,
              R"rx((?i)\b((?:[A-Za-z]+[ -]){0,3}(?:password|passwd|pwd|pass|passphrase|wachtwoord|secret|api[_ -]?key|apikey|token|access[_ -]?token|client[_ -]?secret|private[_ -]?key))\b\s*[:=]\s*(?:"(?=[^"]*[^\s"])([^"]{4,})"|'(?=[^']*[^\s'])([^']{4,})'))rx")
VEMRA_PATTERN(weakLabelQuoted, R"rx((?i)\b(key|credentials?|auth|root|admin|login)\b\s*[:=]\s*(?:"(?=[^"]*[^\s"])([^"]{8,})"|'(?=[^']*[^\s'])([^']{8,})'))rx")
VEMRA_PATTERN(envSecretQuoted,
              R"rx(^\s*(?:export\s+)?([A-Z][A-Z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASS|PWD|DSN|CREDENTIALS)[A-Z0-9_]*)\s*=\s*(?:"(?=[^"]*[^\s"])([^"]{4,})"|'(?=[^']*[^\s'])([^']{4,})'))rx")

#undef VEMRA_PATTERN

// --- Lines -------------------------------------------------------------------

// --- Rules beyond one line -----------------------------------------------------

namespace {

using Range = std::pair<size_t, size_t>;

// The user information of every "scheme://user:password@host" in a line:
// from after "://" to the last "@" before the address's first white space,
// "/" or quote.
void addUserInfo(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t p = line.find("://"); p != std::string_view::npos; p = line.find("://", p + 3)) {
        size_t at = std::string_view::npos;
        for (size_t k = p + 3; k < line.size() && !isAsciiSpace(line[k]) && std::string_view("/?#\"'<>").find(line[k]) == std::string_view::npos; ++k)
            if (line[k] == '@') at = k;
        if (at != std::string_view::npos) ranges.emplace_back(p + 3, at);
    }
}

// What of line `index` no user name or host is read from: the found values
// on it (`found` sorted by line) and the user information of its URLs.
std::vector<Range> hiddenIn(int index, std::string_view line, const std::vector<Detection::Span>& found)
{
    std::vector<Range> ranges;
    auto it = std::lower_bound(found.begin(), found.end(), index + 1, [](const Detection::Span& s, int l) { return s.line < l; });
    for (; it != found.end() && it->line == index + 1; ++it) ranges.emplace_back(size_t(it->begin), size_t(it->end));
    addUserInfo(line, ranges);
    return ranges;
}

bool overlaps(const std::vector<Range>& ranges, size_t begin, size_t end)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return begin < r.second && r.first < end; });
}

// The leftmost match of `r` in `line` that `accept` takes.
template <class Accept>
Regex::Match firstMatch(const Regex& r, std::string_view line, Accept accept)
{
    for (size_t from = 0; from <= line.size();) {
        const Regex::Match m = r.match(line, from);
        if (!m || accept(m)) return m;
        from = m.end[0] > m.begin[0] ? m.end[0] : m.end[0] + 1;
        while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
    }
    return {};
}

bool isURLLabel(const QString& label)
{
    return label == QLatin1String("url") || label == QLatin1String("site") || label == QLatin1String("website");
}

// The found values on line `index` other than the finding's own (`own`).
std::vector<Range> othersIn(int index, const std::vector<Detection::Span>& found, const std::vector<Detection::Span>& own)
{
    std::vector<Range> ranges;
    auto it = std::lower_bound(found.begin(), found.end(), index + 1, [](const Detection::Span& s, int l) { return s.line < l; });
    for (; it != found.end() && it->line == index + 1; ++it)
        if (std::find(own.begin(), own.end(), *it) == own.end()) ranges.emplace_back(size_t(it->begin), size_t(it->end));
    return ranges;
}

// contextLabels, reading no user name or host from a found value or a URL's
// user information. A URL is taken whole (its password goes later), unless
// it holds another finding's value: that URL is the other finding's.
Labels contextLabelsBeside(int index, const Lines& lines, int radius, const std::vector<Detection::Span>& found,
                           const std::vector<Detection::Span>& own = {})
{
    Labels labels;
    const int last = int(lines.size()) - 1;
    const QString username = QStringLiteral("username"), host = QStringLiteral("host"), url = QStringLiteral("url");
    for (int k = std::max(0, index - radius); k <= std::min(last, index + radius); ++k) {
        const std::string_view line = lines[size_t(k)];
        const std::vector<Range> hidden = hiddenIn(k, line, found);
        auto clear = [&](const Regex::Match& m, int group) { return hidden.empty() || !overlaps(hidden, m.begin[group], m.end[group]); };
        const std::vector<Range> others = hidden.empty() ? std::vector<Range>{} : othersIn(k, found, own);
        auto ownURL = [&](const Regex::Match& m, int group) { return others.empty() || !overlaps(others, m.begin[group], m.end[group]); };
        // A label's value as taken: up to the ";" of a pair list.
        auto clearPair = [&](const Regex::Match& m, size_t minimum) {
            const std::string_view v = pairValue(line, m.group(line, 2), minimum);
            const size_t at = v.empty() ? 0 : size_t(v.data() - line.data());
            return hidden.empty() || v.empty() || !overlaps(hidden, at, at + v.size());
        };
        if (!labels.contains(username)) {
            if (auto m = firstMatch(userLabel(), line, [&](const Regex::Match& m) { return clearPair(m, 2); })) {
                const QString value = q(pairValue(line, m.group(line, 2), 2));
                if (!value.isEmpty() && !isStopWord(value)) labels.insert(username, value);
            }
        }
        if (!labels.contains(host)) {
            auto m = firstMatch(hostLabel(), line, [&](const Regex::Match& m) {
                return isURLLabel(q(m.group(line, 1)).toLower()) ? ownURL(m, 2) : clearPair(m, 3);
            });
            if (m) {
                const QString label = q(m.group(line, 1)).toLower();
                const QString value = q(pairValue(line, m.group(line, 2), 3));
                if (!value.isEmpty() && !isStopWord(value)) labels.insert(isURLLabel(label) ? url : host, value);
            }
        }
        if (!labels.contains(host)) {
            if (auto m = firstMatch(bareHost(), line, [&](const Regex::Match& m) { return clear(m, 2); }))
                labels.insert(host, q(m.group(line, 2)));
        }
        if (!labels.contains(host) && !labels.contains(username)) {
            if (auto m = firstMatch(userAtHost(), line, [&](const Regex::Match& m) { return clear(m, 0); })) {
                labels.insert(username, q(m.group(line, 1)));
                labels.insert(host, q(m.group(line, 2)));
            }
        }
        if (!labels.contains(url)) {
            if (auto m = firstMatch(bareURL(), line, [&](const Regex::Match& m) { return ownURL(m, 0); }))
                labels.insert(url, q(m.group(line, 0)));
        }
        if (!labels.contains(username)) {
            if (auto m = firstMatch(bareEmail(), line, [&](const Regex::Match& m) { return clear(m, 1); }))
                labels.insert(username, q(m.group(line, 1)));
        }
        if (!labels.contains(username) && k + 1 <= last && bareUserLine().matches(line)) {
            const std::string_view below = lines[size_t(k + 1)];
            std::string_view next = trimmed(below);
            if (auto m = listMarker().match(next)) next = trimmed(next.substr(m.end[0]));
            const size_t at = size_t(next.data() - below.data());
            if (!next.empty() && !containsSpace(next) && !isStopWord(q(next)) && !bareLabelLine().matches(next) &&
                !overlaps(hiddenIn(k + 1, below, found), at, at + next.size()))
                labels.insert(username, q(next));
        }
    }
    return labels;
}

}  // namespace

Labels contextLabels(int index, const Lines& lines, int radius) { return contextLabelsBeside(index, lines, radius, {}); }

CandidateKind kindForLabel(const QString& label)
{
    const QString l = label.toLower();
    if (l.contains(QLatin1String("pass")) || l.contains(QLatin1String("pwd")) || l.contains(QLatin1String("wachtwoord")) ||
        l == QLatin1String("root") || l == QLatin1String("admin") || l == QLatin1String("login") ||
        l.contains(QLatin1String("credential")))
        return CandidateKind::password;
    return CandidateKind::apiToken;
}

bool looksLikeSecret(const QString& value)
{
    if (characters::count(value) < 8) return false;
    if (value.contains(u' ') || value.startsWith(QLatin1String("http")) || value.contains(u'@')) return false;
    const auto c = characters::classesOf(value);
    return (c.number || c.other) && c.cased;
}

namespace {

// Findings whose context labels are read once every finding of the text is
// known, so that none is taken from inside a found value. What a rule sets
// itself replaces what the context gives.
class Found {
public:
    // Context labels from `radius` lines around line `around`; none when `around` < 0.
    void add(Detection d, int around, int radius)
    {
        detections_.push_back(std::move(d));
        around_.emplace_back(around, radius);
    }
    bool empty() const { return detections_.empty(); }

    std::vector<Detection> finish(const Lines& lines) &&
    {
        std::vector<Detection::Span> found;
        for (const Detection& d : detections_) found.insert(found.end(), d.spans.begin(), d.spans.end());
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
        for (size_t k = 0; k < detections_.size(); ++k) {
            const auto [around, radius] = around_[k];
            if (around < 0) continue;
            Labels labels = contextLabelsBeside(around, lines, radius, found, detections_[k].spans);
            for (auto it = detections_[k].labels.cbegin(); it != detections_[k].labels.cend(); ++it) labels.insert(it.key(), it.value());
            detections_[k].labels = std::move(labels);
        }
        return std::move(detections_);
    }

private:
    std::vector<Detection> detections_;
    std::vector<std::pair<int, int>> around_;
};

// A line's text taken whole as a secret (`value`, a view into `line`, line
// `index`); from a password-file line (host:port:database:user:password)
// only the password, as a database's, with where, which and whose.
Detection wholeLineValue(CandidateKind kind, int index, std::string_view line, std::string_view value, Labels labels)
{
    const QString text = q(value);
    const auto entry = valueShapes::passwordFileLine(text);
    if (!entry) return make(kind, index, text, spanOf(index, line, value), std::move(labels));
    if (!entry->host.isEmpty()) labels.insert(QStringLiteral("host"), entry->host);
    if (!entry->user.isEmpty()) labels.insert(QStringLiteral("username"), entry->user);
    if (!entry->database.isEmpty()) labels.insert(QStringLiteral("database"), entry->database);
    labels.insert(QStringLiteral("key"), QStringLiteral("postgresql"));
    // The field as written, escapes and all, runs to the line's end.
    const std::string_view raw = value.substr(size_t(QStringView(text).first(entry->passwordAt).toUtf8().size()));
    return make(CandidateKind::password, index, entry->password, spanOf(index, line, raw), std::move(labels));
}

// Any line ending in ":" may be a label (a note's "GitHub:" above a token), but
// in code, packaging files and documentation most are not: after a label
// without a credential word only one secret-like word counts, and nothing
// that reads as a web address, a path, a version, code, a list or the end of
// a sentence. In program text nothing that reads as code is a value after any
// label; outside it a host name is a value after a credential label
// ("Password:" above "summer.fun").
bool acceptedAfterLabel(const QString& value, bool credentialLabel, bool code)
{
    if (code && valueShapes::readsAsCodeWord(value)) return false;
    if (!credentialLabel)
        return looksLikeSecret(value) && !valueShapes::readsAsNoSecret(value) && !valueShapes::readsAsListOrSentenceEnd(value);
    if (value.endsWith(u':') || (valueShapes::isPlainURL(value) && (code || !valueShapes::isHostName(value)))) return false;
    return looksLikeSecret(value) || (characters::count(value) >= 12 && !value.contains(u' ') && !value.contains(u'@'));
}

// A roff control line ("." or "'" first) is a request to the formatter.
bool isControlLine(std::string_view line) { return !line.empty() && (line.front() == '.' || line.front() == '\''); }

// `roff`: in manual-page source a control line is neither a label nor a
// value on its own line.
void labelThenValue(const Lines& lines, Taken& taken, const std::vector<LineInfo>& infos, bool code, bool roff, Found& out)
{
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        if (taken[size_t(i)]) continue;
        const LineInfo& info = infos[size_t(i)];
        if (!info.mayBeLabelLine()) continue;
        const std::string_view line = lines[size_t(i)];
        if (roff && isControlLine(line)) continue;
        const bool colonLabel = mayBeColonLabel(line, info);
        bool credentialLabel = (colonLabel && labelLine().matches(line)) || (info.mayBeBareLabel() && bareLabelLine().matches(line));
        if (!credentialLabel && !(colonLabel && anyLabelLine().matches(line))) continue;
        int j = -1;
        for (int k = i + 1; k <= i + 2 && k < n; ++k) {
            if (trimmed(lines[size_t(k)]).empty()) continue;
            j = k;
            break;
        }
        if (j < 0 || taken[size_t(j)] || (roff && isControlLine(lines[size_t(j)]))) continue;
        std::string_view value = trimmed(lines[size_t(j)]);
        if (auto m = listMarker().match(value)) value = trimmed(value.substr(m.end[0]));
        QString label;
        if (auto m = anyLabelLine().match(line))
            label = q(m.group(line, 1));
        else if (auto b = bareLabelLine().match(line))
            label = q(b.group(line, 1));
        label = text::trimmedWhitespace(label);
        // "if key in keys:" or "fstatat ():" is code, whatever words it
        // holds; the whole line up to its colon is looked at, however long.
        if (code) {
            std::string_view whole = trimmed(line);
            if (!whole.empty() && whole.back() == ':') whole.remove_suffix(1);
            if (valueShapes::labelReadsAsCode(q(trimmed(whole)))) continue;
        }
        const QString v = q(value);
        if (!acceptedAfterLabel(v, credentialLabel, code)) continue;
        const QString lowered = label.toLower();
        const bool token = lowered.contains(QLatin1String("key")) || lowered.contains(QLatin1String("token")) ||
                           lowered.contains(QLatin1String("secret"));
        out.add(wholeLineValue(token ? CandidateKind::apiToken : CandidateKind::password, j, lines[size_t(j)], value,
                               Labels{{QStringLiteral("key"), lowered}}),
                i, 4);
        insertTaken(taken, j);
        insertTaken(taken, i);
    }
}

void recoveryBlocks(const Lines& lines, const Taken& taken, const std::vector<LineInfo>& infos, Found& out)
{
    int start = -1;
    std::vector<std::string_view> codes;
    std::vector<Detection::Span> spans;
    auto flush = [&] {
        if (start >= 0 && codes.size() >= 5) {
            size_t withNumber = 0;
            for (std::string_view c : codes)
                if (characters::classesOf(q(c)).number) ++withNumber;
            if (withNumber * 2 >= codes.size()) {
                QStringList joined;
                for (std::string_view c : codes) joined.append(q(c));
                out.add(Detection{CandidateKind::recoveryCodes, start + 1, int(codes.size()), joined.join(u'\n'), {}, spans}, start, 6);
            }
        }
        start = -1;
        codes.clear();
        spans.clear();
    };
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string_view line = lines[size_t(i)];
        if (!taken[size_t(i)] && infos[size_t(i)].mayBeCode()) {
            if (auto m = recoveryCode().match(line)) {
                if (start < 0) start = i;
                codes.push_back(m.group(line, 1));
                spans.push_back(spanOf(i, line, codes.back()));
                continue;
            }
        }
        const bool blank = infos[size_t(i)].ascii ? infos[size_t(i)].blank : trimmed(line).empty();
        if (!taken[size_t(i)] && blank) continue;
        flush();
    }
    flush();
}

// In manual-page source a value written with an escape ("\fBhunter2\fR"), or
// standing in a word that is ("\-\-password=hunter2"), is markup for other
// text: an example, never a secret as it stands.
void dropEscaped(std::vector<Detection>& found, const Lines& lines)
{
    const auto escaped = [&](const Detection::Span& s) {
        const std::string_view line = lines[size_t(s.line - 1)];
        size_t begin = size_t(s.begin), end = size_t(s.end);
        while (begin > 0 && !isAsciiSpace(line[begin - 1])) --begin;
        while (end < line.size() && !isAsciiSpace(line[end])) ++end;
        return line.substr(begin, end - begin).find('\\') != std::string_view::npos;
    };
    std::erase_if(found, [&](const Detection& d) { return std::any_of(d.spans.begin(), d.spans.end(), escaped); });
}

}  // namespace

std::vector<Detection> labelThenValue(const Lines& lines, Taken& taken)
{
    Found found;
    labelThenValue(lines, taken, lineInfos(lines), false, false, found);
    return std::move(found).finish(lines);
}

std::vector<Detection> recoveryBlocks(const Lines& lines, const Taken& taken)
{
    Found found;
    recoveryBlocks(lines, taken, lineInfos(lines), found);
    return std::move(found).finish(lines);
}

std::vector<Detection> bareSecretFile(const Lines& lines, const QString& fileName, int minimumLength)
{
    std::vector<std::pair<int, QString>> kept;
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string_view t = trimmed(lines[size_t(i)]);
        if (t.empty()) continue;
        if (kept.size() == 3) return {};
        kept.emplace_back(i, q(t));
    }
    if (kept.empty()) return {};
    for (const auto& [index, line] : kept) {
        if (line.contains(u' ') || characters::count(line) < minimumLength || line.startsWith(QLatin1String("http")) ||
            line.contains(u'@'))
            return {};
        // Ordinary one-line files (an ignore list, a pinned requirement, a
        // CNAME, an include) have the shapes no line value may have.
        if (!valueShapes::passwordFileLine(line) && valueShapes::readsAsNoSecret(line)) return {};
    }
    const QString name = fileName.toLower();
    if (name.contains(QLatin1String("recovery")) || name.contains(QLatin1String("2fa")) || name.contains(QLatin1String("backup-code"))) {
        QStringList values;
        std::vector<Detection::Span> spans;
        for (const auto& [index, line] : kept) {
            values.append(line);
            spans.push_back(spanOf(index, lines[size_t(index)], trimmed(lines[size_t(index)])));
        }
        return {Detection{CandidateKind::recoveryCodes, kept.front().first + 1, int(kept.size()), values.join(u'\n'), {}, spans}};
    }
    CandidateKind kind = CandidateKind::password;
    if (name.contains(QLatin1String("passphrase")) || name.contains(QLatin1String("password")) || name.contains(QLatin1String("wachtwoord")))
        kind = CandidateKind::password;
    else if (name.contains(QLatin1String("key")) || name.contains(QLatin1String("token")) || name.contains(QLatin1String("api")) ||
             name.contains(QLatin1String("secret")))
        kind = CandidateKind::apiToken;
    std::vector<Detection> out;
    for (const auto& [index, line] : kept)
        out.push_back(wholeLineValue(kind, index, lines[size_t(index)], trimmed(lines[size_t(index)]), Labels{{QStringLiteral("key"), fileName}}));
    return out;
}

// --- The line-by-line pass --------------------------------------------------------

std::vector<Detection> detect(const QString& text, const QString& fileName, bool fromImage)
{
    const QByteArray utf8 = text.toUtf8();
    return detect(std::string_view(utf8.constData(), size_t(utf8.size())), fileName, fromImage);
}

namespace {

// The findings of the line rules on one line: every credential on it, each
// value standing where no earlier one does.
class LineFindings {
public:
    LineFindings(int index, std::string_view line, Found& out) : index_(index), line_(line), out_(out) {}

    bool add(CandidateKind kind, std::string_view value, Labels labels, int radius) { return add(kind, q(value), value, std::move(labels), radius); }
    // `raw` is where the value stands in the line; `value` what it stands for.
    bool add(CandidateKind kind, QString value, std::string_view raw, Labels labels, int radius)
    {
        const size_t begin = size_t(raw.data() - line_.data()), end = begin + raw.size();
        for (const auto& [b, e] : used_)
            if (begin < e && b < end) return false;
        used_.emplace_back(begin, end);
        // The same value again ("a = b = x") is the same credential, hidden
        // here too however it is written.
        for (const auto& [v, k] : values_)
            if (v == value) {
                pending_[k].detection.spans.push_back(spanOf(index_, line_, raw));
                return false;
            }
        values_.emplace_back(value, pending_.size());
        pending_.push_back({make(kind, index_, std::move(value), spanOf(index_, line_, raw), std::move(labels)), radius, {}});
        return true;
    }
    // A label rule's value; its label, the words before the sign, is read
    // once every value on the line is known.
    bool addLabelled(std::string_view label, QString value, std::string_view raw)
    {
        if (!add(kindForLabel(q(label)), std::move(value), raw, {}, 4)) return false;
        pending_.back().label = label;
        return true;
    }
    // Bytes [begin, end) belong to a finding of another rule.
    void hold(size_t begin, size_t end) { used_.emplace_back(begin, end); }
    bool any() const { return !used_.empty(); }

    // Hands the findings on. A label's words start after any value on the
    // line ("…/bPxKEY token: x" is labelled "token"), so that no label
    // carries a piece of another secret.
    void finish()
    {
        for (Pending& p : pending_) {
            if (p.label.data()) {
                size_t begin = size_t(p.label.data() - line_.data());
                const size_t end = begin + p.label.size();
                for (const auto& [b, e] : used_)
                    if (b < end && begin < e) begin = std::max(begin, e);
                while (begin < end && (isAsciiSpace(line_[begin]) || line_[begin] == '-')) ++begin;
                if (begin < end) {
                    const QString label = q(line_.substr(begin, end - begin)).toLower();
                    p.detection.kind = kindForLabel(label);
                    p.detection.labels.insert(QStringLiteral("key"), label);
                }
            }
            out_.add(std::move(p.detection), index_, p.radius);
        }
        pending_.clear();
    }

private:
    struct Pending {
        Detection detection;
        int radius;
        std::string_view label;  // a label rule's
    };
    int index_;
    std::string_view line_;
    Found& out_;
    std::vector<std::pair<size_t, size_t>> used_;
    std::vector<std::pair<QString, size_t>> values_;  // and which pending finding holds each
    std::vector<Pending> pending_;
};

// Each match of a label or env rule from left to right.
template <class Take>
void eachLabelledValue(const Regex& plain, const Regex& quoted, std::string_view line, size_t minimum, bool code, Extent extent, Take take)
{
    for (size_t from = 0; from <= line.size();) {
        const LabelledValue m = labelledValue(plain, quoted, line, minimum, code, extent, from);
        if (m.next == std::string_view::npos) return;
        if (m) take(m);
        from = std::max(m.next, from + 1);
    }
}

// A credential URL's parts. The user information ends at the last "@"
// before the host, so a raw "@" in a password stays in it.
struct URLParts {
    std::string_view user, password, host;
};

URLParts urlParts(std::string_view line, const Regex::Match& m)
{
    URLParts parts{m.group(line, 1), m.group(line, 2), m.group(line, 3)};
    const size_t at = parts.host.substr(0, parts.host.find_first_of("?#\"'<>,;()")).rfind('@');
    if (at != std::string_view::npos) {
        parts.password = line.substr(m.begin[2], m.begin[3] + at - m.begin[2]);
        parts.host = parts.host.substr(at + 1);
    }
    return parts;
}

// Lines decoded from the file's escapes, and where their bytes stand as written.
struct DecodedLines {
    std::deque<escapes::DecodedLine> lines;
    std::vector<const escapes::DecodedLine*> byIndex;  // null: the line as written

    // Decodes `lines` in place; their summaries follow.
    void decode(Lines& lines, std::vector<LineInfo>& infos, escapes::Notation notation)
    {
        this->lines.clear();
        byIndex.assign(lines.size(), nullptr);
        if (notation == escapes::Notation::none) return;
        Lines one;
        std::vector<LineInfo> summary;
        for (size_t k = 0; k < lines.size(); ++k) {
            auto decoded = escapes::decode(lines[k], notation);
            if (!decoded) continue;
            this->lines.push_back(std::move(*decoded));
            byIndex[k] = &this->lines.back();
            lines[k] = this->lines.back().text;
            summarise(lines[k], one, summary);
            infos[k] = summary.front();
        }
    }
    // Spans back where the values stand as written.
    void mapSpans(std::vector<Detection>& found) const
    {
        if (lines.empty()) return;
        for (Detection& d : found)
            for (Detection::Span& s : d.spans)
                if (const escapes::DecodedLine* line = byIndex[size_t(s.line - 1)]) {
                    s.begin = line->from[size_t(s.begin)];
                    s.end = line->from[size_t(s.end)];
                }
    }
};

}  // namespace

std::vector<Detection> detect(std::string_view utf8, const QString& fileName, bool fromImage)
{
    // Kept per thread so that large files do not cost fresh pages every time.
    thread_local Lines lines;
    thread_local std::vector<LineInfo> infos;
    thread_local Taken taken;
    thread_local DecodedLines decoded;
    // Room for the lines of an ordinary large file from the start: growing
    // by doubling would copy them and fault in fresh pages at every step.
    if (lines.capacity() == 0) {
        lines.reserve(16384);
        infos.reserve(16384);
    }
    summarise(utf8, lines, infos);
    const int n = int(lines.size());
    const bool code = !fromImage && codeFiles::readsAsCode(fileName, utf8);
    const bool roff = code && codeFiles::readsAsRoff(utf8);
    const escapes::Notation notation = roff ? escapes::Notation::none : escapes::notationOf(fileName);
    decoded.decode(lines, infos, escapes::mayNeedDecoding(utf8, notation) ? notation : escapes::Notation::none);
    taken.assign(lines.size(), 0);
    Found out;

    // What the line rules leave to a key's finding: a private key's marker
    // lines and an access key's id and secret. The rest of their lines is
    // read as any line is.
    std::vector<Detection::Span> keyParts;
    // A private key inside other text is a finding of its block alone; the
    // lines between its markers are wholly its own.
    if (utf8.find("PRIVATE KEY") != std::string_view::npos) {
        for (Detection& block : keyBlocks::find(lines)) {
            for (int k = block.line; k < block.line + block.lineCount - 2; ++k) insertTaken(taken, k);
            keyParts.push_back(block.spans.front());
            if (block.lineCount > 1) keyParts.push_back(block.spans.back());
            out.add(std::move(block), -1, 0);
        }
    }

    for (int i = 0; i < n; ++i) {
        const std::string_view line = lines[size_t(i)];
        const LineInfo& info = infos[size_t(i)];

        if (info.longestTokenRun >= 20) {
            if (auto key = awsKeyID().match(line)) {
                const std::string_view keyID = key.group(line, 1);
                if (const SecretRun run = secretForKeyID(lines, i, keyID)) {
                    const Detection::Span secret = spanOf(run.line, lines[size_t(run.line)], run.value);
                    out.add(make(CandidateKind::awsAccessKey, i, q(run.value), secret, Labels{{QStringLiteral("key_id"), q(keyID)}}), i, 4);
                    keyParts.push_back(spanOf(i, line, keyID));
                    keyParts.push_back(secret);
                }
            }
        }
        if (taken[size_t(i)]) continue;

        // Every rule takes every value it finds that stands apart from those
        // taken before it on the line, in the order of the rules.
        LineFindings found(i, line, out);
        for (const Detection::Span& s : keyParts)
            if (s.line == i + 1) found.hold(size_t(s.begin), size_t(s.end));
        if (info.equals && (!info.ascii || mayStartEnvAssignment(line))) {
            if (const LabelledValue m = labelledValue(envSecret(), envSecretQuoted(), line, 4, code))
                found.add(CandidateKind::envPair, m.value, Labels{{QStringLiteral("key"), q(m.label)}}, 2);
        }
        if (info.longestTokenRun >= 24)
            knownToken().forEach(line, [&](const Regex::Match& m) { found.add(CandidateKind::apiToken, m.group(line, 1), {}, 4); });
        if (info.colonSlash && line.find('@') != std::string_view::npos && line.find("://") != std::string_view::npos) {
            credentialURL().forEach(line, [&](const Regex::Match& m) {
                const URLParts url = urlParts(line, m);
                Labels labels{{QStringLiteral("username"), percentDecoded(url.user)},
                              {QStringLiteral("host"), q(valueShapes::toPairEnd(line, url.host))}};
                // A database's URL says which database, and whose.
                if (const auto database = databaseOfURL(line, m)) {
                    labels.insert(QStringLiteral("key"), database->system);
                    if (!database->name.isEmpty()) labels.insert(QStringLiteral("database"), database->name);
                }
                found.add(CandidateKind::password, percentDecoded(url.password), url.password, std::move(labels), 2);
            });
        }
        if (info.colon || info.equals) {
            const unsigned labelRules = !info.ascii ? (mayStrong | mayWeak) : info.labelPair ? labelWordsBeforeSigns(line) : 0u;
            if (labelRules & mayStrong)
                eachLabelledValue(strongLabel(), strongLabelQuoted(), line, 4, code, Extent::line,
                                  [&](const LabelledValue& m) { found.addLabelled(m.label, q(m.value), m.value); });
            if (labelRules & mayWeak)
                eachLabelledValue(weakLabel(), weakLabelQuoted(), line, 8, code, Extent::word, [&](const LabelledValue& m) {
                    const QString value = q(m.value);
                    if (looksLikeSecret(escapes::withQuotes(value))) found.addLabelled(m.label, value, m.value);
                });
        }
        found.finish();
        if (found.any()) insertTaken(taken, i);
    }
    for (const Detection::Span& s : keyParts) insertTaken(taken, s.line - 1);

    labelThenValue(lines, taken, infos, code, roff, out);
    recoveryBlocks(lines, taken, infos, out);
    std::vector<Detection> found = out.empty() ? bareSecretFile(lines, fileName, fromImage ? 8 : 12) : std::move(out).finish(lines);
    if (roff) dropEscaped(found, lines);
    std::stable_sort(found.begin(), found.end(), [](const Detection& a, const Detection& b) { return a.line < b.line; });
    decoded.mapSpans(found);
    for (Detection& d : found) {
        d.value = escapes::withQuotes(d.value);
        for (QString& label : d.labels) label = escapes::withQuotes(label);
    }
    sanitiseLabels(found);
    return found;
}

QString maskURLPasswords(const QString& text) { return rewriteURLPasswords(text, true); }

void setShortcutsForTesting(bool enabled) { lineSummary::setShortcuts(enabled); }

}  // namespace vemra::Detectors
