#include "Detectors.h"

#include "core/scan/nets/FoundPieces.h"
#include "core/scan/nets/PasswordPlaces.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/Characters.h"
#include "core/scan/read/Pages.h"
#include "core/scan/rules/DetectorParts.h"
#include "core/scan/rules/Findings.h"
#include "core/scan/rules/KeyBlocks.h"
#include "core/scan/rules/ValueShapes.h"
#include "core/scan/text/CodeFiles.h"
#include "core/scan/text/DecodedLines.h"
#include "core/scan/text/DoubledQuotes.h"
#include "core/scan/text/Escapes.h"
#include "core/scan/text/LineSummary.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vemra::Detectors {

using namespace parts;
using namespace lineSummary;

// One splitting for the detectors and everyone who numbers their lines.
Lines splitLines(std::string_view text)
{
    Lines lines;
    split(text, lines);
    return lines;
}

bool parts::isStopWord(const QString& s) { return stopWords().contains(s.toLower()); }

std::string_view parts::pairValue(std::string_view line, std::string_view value, size_t minimum)
{
    value = valueShapes::toPairEnd(line, value);
    if (valueShapes::isQueryPair(line, value)) value = value.substr(0, value.find('&'));
    return valueShapes::scalarCount(value) < minimum ? std::string_view() : value;
}

Detection::Span parts::spanOf(int index, std::string_view line, std::string_view raw)
{
    const int begin = int(raw.data() - line.data());
    return {index + 1, begin, begin + int(raw.size())};
}

Detection parts::make(CandidateKind kind, int index, QString value, Detection::Span span, Labels labels)
{
    return Detection{kind, index + 1, 1, std::move(value), std::move(labels), {span}};
}

QString parts::percentDecoded(std::string_view s, bool plusForSpace)
{
    if (s.find('%') == std::string_view::npos && (!plusForSpace || s.find('+') == std::string_view::npos)) return q(s);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2]))) return q(s);
    QByteArray encoded(s.data(), qsizetype(s.size()));
    if (plusForSpace) encoded.replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : q(s);
}

namespace {

void insertTaken(Taken& taken, int index) { taken[size_t(index)] = 1; }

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

QString rewriteURLPasswords(const QString& text, bool keepMask)
{
    if (!text.contains(QLatin1String("://"))) return text;
    // One per thread: QRegularExpression is reentrant, not thread-safe.
    // The password runs to the last "@" before the host: a raw "@" or "#" may stand in it.
    thread_local const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s:/@]+)(:[^\s/?"'<>]+)@)"));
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

// A value a name is made of that is also the user (or a mail address's
// local part), database or host (or its first label) its labels name.
void markNames(std::vector<Detection>& detections)
{
    for (Detection& d : detections) {
        if (d.labels.isEmpty() || d.value.isEmpty() || secretShapes::masked(d.value) != d.value) continue;
        const QString user = d.labels.value(QStringLiteral("username")), host = d.labels.value(QStringLiteral("host"));
        const QString urlHost = Detectors::urlHost(d.labels.value(QStringLiteral("url")));
        // QString::left takes all of a name without the sign.
        const QStringList names{user, user.left(user.indexOf(u'@')), host, host.left(host.indexOf(u'.')),
                                d.labels.value(QStringLiteral("database")), urlHost.left(urlHost.indexOf(u'.'))};
        d.alsoName = names.contains(d.value, Qt::CaseInsensitive);
    }
}

// Labels must never carry a found value, in any notation, such as the
// password of a "login: <password>" line taken as a user name, or a URL with
// its password. A URL whose query or fragment holds one ("?token=…") keeps
// its address, which still names the place.
void sanitiseLabels(std::vector<Detection>& detections)
{
    bool anyLabel = false;
    for (const Detection& d : detections) anyLabel |= !d.labels.isEmpty();
    if (!anyLabel) return;
    const FoundPieces pieces(detections);
    for (Detection& d : detections) {
        for (auto it = d.labels.begin(); it != d.labels.end(); ++it)
            if (it.key() != QLatin1String("key_id")) it.value() = withoutURLPasswords(it.value());
        pieces.hideIn(d.labels);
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

QString urlHost(const QString& url)
{
    const QString inner = url.startsWith(QLatin1String("jdbc:"), Qt::CaseInsensitive) ? url.mid(5) : url;
    if (inner.isEmpty()) return {};
    const QUrl parsed(inner, QUrl::StrictMode);
    return parsed.isValid() ? parsed.host(QUrl::FullyDecoded) : QString();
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
// A strong label: a label word with up to three words before it, joined by
// a blank, "-", "_" or "." or as humps of a name ("db password",
// "db_password", "mail.smtp.password", "smtpPassword", "SMTPPassword"),
// and up to three parts of a name after it joined by "_" or "." or as humps
// ("password_db", "secret_key", "password.db", "secretKey"), in any case;
// but "pass" and "token" before other parts name something else
// ("pass_through", "token_type", "passThrough"), and a part after "." in
// capitals a type's in a namespace ("Secret.Item"). Group 1.
#define VEMRA_STRONG_LABEL                                                                                              \
    R"(\b((?:(?>[A-Za-z0-9]+[ _.-])|(?-i:(?>[A-Z]?[a-z0-9]+(?=[A-Z])|[A-Z]+(?=[A-Z][a-z])))){0,3})"                     \
    R"((?:(?:password|passwd|pwd|passphrase|wachtwoord|secret|api[_ -]?key|apikey|access[_ -]?token|client[_ -]?secret|private[_ -]?key))" \
    R"((?:(?:_|\.(?-i:(?=[a-z0-9]))|(?-i:(?<=[a-z0-9])(?=[A-Z])))[A-Za-z0-9]{1,20}){0,3}|pass|token))\b)"

VEMRA_PATTERN(strongLabel,
              R"((?i))" VEMRA_STRONG_LABEL R"(\s*[:=]\s*["']?([^\s"']{4}))")
// A weak word is common in prose and commands: its sign is glued to it or
// stands between blanks; one glued to what follows begins a word ("root
// :x", "--key =x"). Group 1.
#define VEMRA_WEAK_LABEL R"((?i)\b(key|credentials?|auth|root|admin|login)\b(?:[:=]|\s+[:=](?=\s)))"
VEMRA_PATTERN(weakLabel, VEMRA_WEAK_LABEL R"(\s*["']?([^\s"']{8}))")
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
VEMRA_PATTERN(bareURL, R"(\bhttps?://[^\s"'<>`]+)")
VEMRA_PATTERN(credentialURL, R"(\b[a-z][a-z0-9+.-]*://([^\s:/@]+):([^\s/@]+)@([^\s/:]+))")
VEMRA_PATTERN(recoveryCode,
              R"(^\s*(?:\d+[.)]\s*)?([A-Za-z0-9]{4,6}[- ][A-Za-z0-9]{4,6}|[A-Za-z0-9]{8,20}|\d{3}[- ]\d{3})\s*$)")
// A "#" opens a comment only after a blank: glued to the sign it is the
// value's first character ("API_KEY=#Qm7…"), as a shell and a ".env" reader keep it.
VEMRA_PATTERN(envSecret,
              R"((?:^|(?<=[\s;&|(`])|(?<=\$[Ee][Nn][Vv]:))\s*(?:export\s+)?([A-Z][A-Z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASS|PWD|DSN|CREDENTIALS)[A-Z0-9_]*)\s*=\s*["']?(?!(?<=\s)#)((?:[^"'\s]|(?<=\\)[ \t"']){4}))")

// The same rules for a value in quotes that close on the line: the value is
// everything between them (spaces included), with at least one visible
// character; fewer characters than the rule takes where a shell's word goes
// on after the quotes ("'ab'\\''cd'"). Groups: 1 the label or name, 2 a
// double-quoted, 3 a single-quoted value; for a label, 4 one in backticks
// (Markdown's inline code, in one backtick or two).
VEMRA_PATTERN(strongLabelQuoted,
              R"rx((?i))rx" VEMRA_STRONG_LABEL R"rx(\s*[:=]\s*(?:"(?=[^"]*[^\s"])((?:[^"]{4,}|[^"]+(?="')))"|'(?=[^']*[^\s'])((?:[^']{4,}|[^']+(?='(?:\\'|"))))'|(?|``(?!`)((?:[^`]|`(?!`))+?)``(?!`)|`(?=[^`]*[^\s`])([^`]{4,})`)))rx")
VEMRA_PATTERN(weakLabelQuoted,
              VEMRA_WEAK_LABEL R"rx(\s*(?:"(?=[^"]*[^\s"])((?:[^"]{8,}|[^"]+(?="')))"|'(?=[^']*[^\s'])((?:[^']{8,}|[^']+(?='(?:\\'|"))))'|(?|``(?!`)((?:[^`]|`(?!`))+?)``(?!`)|`(?=[^`]*[^\s`])([^`]{8,})`)))rx")
VEMRA_PATTERN(envSecretQuoted,
              R"rx((?:^|(?<=[\s;&|(`])|(?<=\$[Ee][Nn][Vv]:))\s*(?:export\s+)?([A-Z][A-Z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASS|PWD|DSN|CREDENTIALS)[A-Z0-9_]*)\s*=\s*(?:"(?=[^"]*[^\s"])((?:[^"]{4,}|[^"]+(?="')))"|'(?=[^']*[^\s'])((?:[^']{4,}|[^']+(?='(?:\\'|"))))'))rx")

// The strong-label rule where a value runs to the line's end (a Java
// properties file): its first word may be short ("db.password=ab cd").
VEMRA_PATTERN(strongLabelToLineEnd,
              R"((?i))" VEMRA_STRONG_LABEL R"(\s*[:=]\s*(\S.{3}))")

// The runs a plain rule's value goes on in, past the few characters the
// rule itself takes: a rule stops there, so that a line of thousands of
// values is searched through once (each run is found once for the line).
VEMRA_PATTERN(wordRun, R"([^\s"']+)")
VEMRA_PATTERN(envWordRun, R"((?:[^"'\s]|(?<=\\)[ \t"'])+)")
VEMRA_PATTERN(lineRun, R"(.+)")

#undef VEMRA_PATTERN
#undef VEMRA_STRONG_LABEL
#undef VEMRA_WEAK_LABEL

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

// --- The line-by-line pass --------------------------------------------------------

std::vector<Detection> detect(const QString& text, const QString& fileName, bool fromImage)
{
    const QByteArray utf8 = text.toUtf8();
    return detect(std::string_view(utf8.constData(), size_t(utf8.size())), fileName, fromImage);
}

std::vector<Detection> detect(std::string_view utf8, const QString& fileName, bool fromImage)
{
    // Kept per thread so that large files do not cost fresh pages every time.
    thread_local Lines lines;
    thread_local std::vector<LineInfo> infos;
    thread_local Taken taken;
    thread_local DecodedLines decoded;
    // Room for the lines of an ordinary large file from the start, mapped in
    // at once: growing by doubling would copy them and fault in fresh pages
    // at every step.
    if (lines.capacity() == 0) {
        lines.reserve(32768);
        infos.reserve(32768);
        pages::populate(lines.data(), lines.capacity() * sizeof(lines[0]));
        pages::populate(infos.data(), infos.capacity() * sizeof(infos[0]));
    }
    summarise(utf8, lines, infos);
    // A password file is read entry by entry, whatever else its lines hold.
    if (fileName == QLatin1String(".pgpass")) {
        std::vector<Detection> found = passwordFile(lines);
        markNames(found);
        sanitiseLabels(found);
        return found;
    }
    FileTraits file;
    file.fileName = fileName;
    file.code = !fromImage && codeFiles::readsAsCode(fileName, utf8);
    file.interpolates = file.code && codeFiles::expandsVariables(fileName, utf8);
    file.shell = file.code && codeFiles::readsAsShell(fileName, utf8);
    file.history = !fromImage && codeFiles::isHistory(fileName);
    file.hashInterpolates = file.code && codeFiles::expandsHashBraces(fileName);
    const bool roff = file.code && codeFiles::readsAsRoff(utf8);
    const escapes::Notation notation = roff ? escapes::Notation::none : escapes::notationOf(fileName);
    file.properties = notation == escapes::Notation::properties;
    file.yaml = notation == escapes::Notation::yaml;
    file.markup = notation == escapes::Notation::markup;
    file.commandWords = file.code && notation == escapes::Notation::powershell;
    file.settings = codeFiles::holdsSettings(fileName);
    file.batch = codeFiles::isBatch(fileName);
    file.joinsStrings = !fromImage && codeFiles::joinsAdjacentStrings(fileName);
    file.configuration = !fromImage && codeFiles::isConfiguration(fileName, file.code);
    file.ownValues = !fromImage && codeFiles::holdsOwnValues(fileName);
    file.projectDocument = !fromImage && codeFiles::isProjectDocument(fileName);
    file.separatedValues = passwordPlaces::holdsSeparatedValues(fileName.toStdString());
    if (file.separatedValues) file.separator = passwordPlaces::separatorOf([&](int k) { return lines[size_t(k - 1)]; }, int(lines.size())).first;
    if (file.code) file.strings = codeFiles::stringsOf(fileName);
    file.nesting = passwordPlaces::nestingOf(fileName, file.code);
    file.codeSpans = notation == escapes::Notation::plain && !file.code && !file.configuration && !file.ownValues && !file.history;
    // Settings' quoting needs undoing only where a quote is doubled, or is
    // an escaped one.
    const bool mayHoldEscapes = escapes::mayNeedDecoding(utf8, notation);
    if (mayHoldEscapes || escapes::holdsDoubled(utf8, '"', '\''))
        decoded.decode(lines, infos, notation, mayHoldEscapes, file.shell, roff ? escapes::Octal::none : escapes::octalOf(fileName), file.separator);
    else
        decoded.decode(lines, infos, escapes::Notation::none, false);
    const int n = int(lines.size());
    taken.assign(lines.size(), 0);
    Findings out;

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
        // Every line rule needs a token's long run, or a "=" or ":" and, on
        // an ASCII line, what the first pass notes for one of the rules;
        // else only a part of a key found on the line is held there.
        if (info.longestTokenRun < 24 &&
            !((info.equals || info.colon) && (!info.ascii || info.labelPair || info.envName || info.colonSlash)) &&
            std::none_of(keyParts.begin(), keyParts.end(), [&](const Detection::Span& s) { return s.line == i + 1; }))
            continue;
        if (lineRules(i, lines, info, file, keyParts, out)) insertTaken(taken, i);
    }
    for (const Detection::Span& s : keyParts) insertTaken(taken, s.line - 1);

    labelThenValue(lines, taken, infos, file, roff, out);
    recoveryBlocks(lines, taken, infos, out);
    std::vector<Detection> found = out.empty() ? bareSecretFile(lines, fileName, fromImage ? 8 : 12) : std::move(out).finish(lines, file);
    if (roff) dropEscaped(found, lines);
    std::stable_sort(found.begin(), found.end(), [](const Detection& a, const Detection& b) { return a.line < b.line; });
    decoded.mapBack(found);
    for (Detection& d : found) {
        d.value = escapes::withQuotes(d.value);
        for (QString& label : d.labels) label = escapes::withQuotes(label);
    }
    markNames(found);
    sanitiseLabels(found);
    return found;
}

QString maskURLPasswords(const QString& text) { return rewriteURLPasswords(text, true); }

void setShortcutsForTesting(bool enabled) { lineSummary::setShortcuts(enabled); }

}  // namespace vemra::Detectors
