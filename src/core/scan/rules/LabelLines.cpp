#include "DetectorParts.h"

#include "Findings.h"
#include "ValueShapes.h"
#include "core/Text.h"
#include "core/scan/nets/PasswordPlaces.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/Characters.h"

#include <QStringList>

#include <algorithm>

namespace vemra::Detectors {

using namespace parts;
using namespace lineSummary;
using valueShapes::trimmed;

namespace {

void insertTaken(Taken& taken, int index) { taken[size_t(index)] = 1; }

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

// A secret alone is one token: a line with blanks, braces, brackets, quotes
// or a setting's "name=" is a document (a minified JSON one, a setting).
bool isOneToken(const QString& line)
{
    if (std::any_of(line.begin(), line.end(), [](QChar c) { return c.isSpace() || QStringView(u"{}[]\"'`").contains(c); })) return false;
    // (Base64's padding is no sign.)
    const qsizetype sign = line.indexOf(u'=');
    if (sign <= 0 || line.size() == sign + line.mid(sign).count(u'=') || !(line[0].isLetter() || line[0] == u'_')) return true;
    return !std::all_of(line.begin(), line.begin() + sign,
                        [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-'; });
}

// Any line ending in ":" may be a label (a note's "GitHub:" above a token), but
// in code, packaging files and documentation most are not: after a label
// without a credential word only one secret-like word counts, and nothing
// that reads as a web address, a path, a version, code, a list or the end of
// a sentence. In program text nothing that reads as code is a value after any
// label; outside it a host name is a value after a credential label
// ("Password:" above "summer.fun"), a file's path is not.
bool acceptedAfterLabel(const QString& value, bool credentialLabel, bool code)
{
    if (code && valueShapes::readsAsCodeWord(value)) return false;
    if (!credentialLabel)
        return looksLikeSecret(value) && !valueShapes::readsAsNoSecret(value) && !valueShapes::readsAsListOrSentenceEnd(value);
    if (value.endsWith(u':') || (valueShapes::isPlainURL(value) && (code || !valueShapes::isHostName(value))) ||
        valueShapes::readsAsFilePath(value))
        return false;
    if (!looksLikeSecret(value) && !(characters::count(value) >= 12 && !value.contains(u' ') && !value.contains(u'@'))) return false;
    // A rule line, a fingerprint: no secret after any label.
    return !valueShapes::holdsNoLetterOrDigit(value) && !valueShapes::isFingerprint(value);
}

// Whether a label line's credential word is a word or a name's part ("DB
// password", "db_password", "dbPass", "API keys"), not letters of another
// word ("chroot", "monkey", "bypass", "superuser", "passive"). The long
// words are credential words wherever they stand.
bool holdsCredentialWord(std::string_view line)
{
    static const Regex words(
        R"((?i)password|passwd|passphrase|wachtwoord|secret|token|credential|apikey)"
        R"(|(?<![A-Za-z])(?:keys?|pass(?:code)?|logins?|user(?:name)?s?|admin|root)(?![a-z]))"
        R"(|(?-i:(?<=[a-z])(?:Keys?|Pass(?:code)?|Logins?|User(?:name)?s?|Admin|Root)(?![a-z])))");
    try {
        return words.matches(line);
    } catch (const RegexLimitError&) {
        return true;
    }
}

// A roff control line ("." or "'" first) is a request to the formatter.
bool isControlLine(std::string_view line) { return !line.empty() && (line.front() == '.' || line.front() == '\''); }

// A comment in program text, in the common languages' ways of writing one.
bool isComment(std::string_view line)
{
    line = trimmed(line);
    static constexpr std::string_view openings[] = {"#", "//", "/*", "*", ";", "--", "%", "(*", "!", "'", "\"", "REM ", "rem ", "dnl ", "@c "};
    return std::any_of(std::begin(openings), std::end(openings), [&](std::string_view o) { return line.substr(0, o.size()) == o; });
}

// Which lines start inside a string literal that an earlier line opened (a
// Lisp docstring, a Python triple-quoted one).
std::vector<char> linesInStrings(const Lines& lines, codeFiles::Strings strings)
{
    std::vector<char> inside(lines.size(), 0);
    if (strings == codeFiles::Strings::none) return inside;
    static constexpr std::string_view tripleDouble = R"(""")", tripleSingle = "'''";
    std::string_view open;  // the string's closing quote while inside one
    for (size_t k = 0; k < lines.size(); ++k) {
        inside[k] = !open.empty();
        const std::string_view line = lines[k];
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (!open.empty()) {
                if (c == '\\') ++i;
                else if (line.substr(i, open.size()) == open) i += open.size() - 1, open = {};
                continue;
            }
            if (strings == codeFiles::Strings::lisp) {
                if (c == ';') break;
                if (c == '\\' || (c == '?' && i + 1 < line.size() && line[i + 1] == '"')) ++i;
                else if (c == '"') open = "\"";
                continue;
            }
            if (c == '#') break;
            if (line.substr(i, 3) == tripleDouble || line.substr(i, 3) == tripleSingle) {
                open = line.substr(i, 3) == tripleSingle ? tripleSingle : tripleDouble;
                i += 2;
            } else if (c == '"' || c == '\'') {
                // A string on one line: up to its close.
                for (++i; i < line.size() && line[i] != c; ++i)
                    if (line[i] == '\\') ++i;
            }
        }
    }
    return inside;
}

}  // namespace

// `roff`: in manual-page source a control line is neither a label nor a
// value on its own line. In program text a comment or a line of a string
// literal is no label line either: it is prose about the code. A label
// without a credential word ("GitHub:") is a note's way of writing one, and
// a dotfile of one's own may hold it too; in program text, configuration,
// markup and a project's documents such a line introduces an example, a
// list or a block.
void parts::labelThenValue(const Lines& lines, Taken& taken, const std::vector<LineInfo>& infos, const FileTraits& file, bool roff,
                           Findings& out)
{
    const bool code = file.code;
    const bool anyLabel = file.ownValues || (!code && !file.configuration && !file.markup && !file.projectDocument);
    std::vector<char> inString;
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        if (taken[size_t(i)]) continue;
        const LineInfo& info = infos[size_t(i)];
        if (!info.mayBeLabelLine()) continue;
        const std::string_view line = lines[size_t(i)];
        if (roff && isControlLine(line)) continue;
        const bool colonLabel = mayBeColonLabel(line, info);
        bool credentialLabel = (colonLabel && labelLine().matches(line) && holdsCredentialWord(line)) ||
                               (info.mayBeBareLabel() && bareLabelLine().matches(line));
        if (!credentialLabel && !(anyLabel && colonLabel && anyLabelLine().matches(line))) continue;
        int j = -1;
        for (int k = i + 1; k <= i + 2 && k < n; ++k) {
            if (trimmed(lines[size_t(k)]).empty()) continue;
            j = k;
            break;
        }
        if (j < 0 || taken[size_t(j)] || (roff && isControlLine(lines[size_t(j)]))) continue;
        std::string_view value = trimmed(lines[size_t(j)]);
        // A YAML key whose value is a sequence ("depends_on:" above "- db").
        if (file.yaml && !value.empty() && value[0] == '-' && (value.size() == 1 || isAsciiSpace(value[1]))) continue;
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
        if (valueShapes::isPlaceholder(value, value) || valueShapes::isCryptHash(v) || valueShapes::readsAsPattern(v) ||
            !acceptedAfterLabel(v, credentialLabel, code))
            continue;
        // As on a line of its own: from a line commented out in
        // configuration only a secret's shape.
        if (file.configuration && valueShapes::isCommentedOut(lines[size_t(j)]) && secretShapes::masked(v) == v) continue;
        if (code && isComment(line)) continue;
        if (code && file.strings != codeFiles::Strings::none) {
            if (inString.empty()) inString = linesInStrings(lines, file.strings);
            if (inString[size_t(i)]) continue;
        }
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

void parts::recoveryBlocks(const Lines& lines, const Taken& taken, const std::vector<LineInfo>& infos, Findings& out)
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
        if (start < 0) continue;
        const bool blank = infos[size_t(i)].ascii ? infos[size_t(i)].blank : trimmed(line).empty();
        if (!taken[size_t(i)] && blank) continue;
        flush();
    }
    flush();
}

// A value written with an escape ("\fBhunter2\fR"), or standing in a word
// that is ("\-\-password=hunter2").
void parts::dropEscaped(std::vector<Detection>& found, const Lines& lines)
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


std::vector<Detection> parts::passwordFile(const Lines& lines)
{
    std::vector<Detection> found;
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string_view entry = trimmed(lines[size_t(i)]);
        if (entry.empty() || entry.front() == '#' || !valueShapes::passwordFileLine(q(entry))) continue;
        // As after a label, a value of fewer than four characters ("*") is none.
        Detection d = wholeLineValue(CandidateKind::password, i, lines[size_t(i)], entry, {});
        if (characters::count(d.value) >= 4) found.push_back(std::move(d));
    }
    return found;
}

std::vector<Detection> labelThenValue(const Lines& lines, Taken& taken)
{
    Findings found;
    labelThenValue(lines, taken, lineInfos(lines), FileTraits{}, false, found);
    return std::move(found).finish(lines);
}

std::vector<Detection> recoveryBlocks(const Lines& lines, const Taken& taken)
{
    Findings found;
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
    // A CSV or TSV line holding its separator is a record of cells, each a value of its own.
    const bool separatedValues = passwordPlaces::holdsSeparatedValues(fileName.toStdString());
    for (const auto& [index, line] : kept) {
        if (separatedValues && std::any_of(line.begin(), line.end(), [](QChar c) { return c == u',' || c == u';' || c == u'\t'; })) return {};
        if (!isOneToken(line) || characters::count(line) < minimumLength || line.startsWith(QLatin1String("http")) || line.contains(u'@'))
            return {};
        // Ordinary one-line files (an ignore list, a pinned requirement, a
        // CNAME, an include) have the shapes no line value may have.
        if (!valueShapes::passwordFileLine(line) && valueShapes::readsAsNoSecret(line)) return {};
        // Nor do a file of password hashes' entries ("user:$6$…").
        if (valueShapes::isCryptHash(line.section(u':', 1, 1))) return {};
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
}  // namespace vemra::Detectors
