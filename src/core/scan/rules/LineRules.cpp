#include "DetectorParts.h"

#include "CredentialURLs.h"
#include "Findings.h"
#include "LineFindings.h"
#include "SettingNames.h"
#include "ValueShapes.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/Characters.h"
#include "core/scan/text/Escapes.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <optional>

namespace vemra::Detectors {

using namespace parts;
using namespace lineSummary;

namespace {

// How far an unquoted value runs: its first word; a shell word for a
// variable's assignment (to white space, whatever settings stand before it);
// after a strong label that names a passphrase, the rest of the line (a
// passphrase has spaces), and in a Java properties file the rest of the line
// whatever the label; in an INI or batch file a setting's value runs to the
// line's end or a comment, and in YAML a mapping's plain value runs to the
// line's end or a comment too. In a list of settings ("Server=db;Password=x y;")
// a label's value runs to its ";". Remarks after the value are not part of
// it. It must still hold `minimum` characters then.
enum class Extent { word, shell, line, all, setting };

// A label or env rule's first match from `from` on: the plain form's, or the
// quoted form's when that starts no later, so a value opening with a quote
// that closes on its line is the whole quoted text and not its first word.
// `next` is where the rule's next match on the line may start: after the
// value as cut, so that a value ending at a ";" or "&" leaves what follows
// to be read.
struct LabelledValue {
    std::string_view label, value;
    size_t next = std::string_view::npos;
    bool formEncoded = false;  // a pair of a query string or form body: percent-encoded
    // What the value stands for where that is not its text as written (a
    // shell word's escapes, a braced value's doubled brace, string literals
    // joined), and the further pieces it stands in.
    std::optional<QString> text;
    std::vector<Detection::Span> more;
    bool quoted = false;  // in quotes, backticks or braces that close on the line
    explicit operator bool() const { return !label.empty(); }
};

// Whether a label is a command's option ("--passphrase=x"), whose value is a word.
bool isOption(std::string_view line, std::string_view label) { return label.data() > line.data() && label.data()[-1] == '-'; }

// Whether `label` is a key of a YAML mapping: only blanks and list markers
// before it, ": " after it.
bool isMappingKey(std::string_view line, std::string_view label)
{
    const size_t at = size_t(label.data() - line.data()), sign = at + label.size();
    return sign < line.size() && line[sign] == ':' && (sign + 1 == line.size() || isAsciiSpace(line[sign + 1])) &&
           line.substr(0, at).find_first_not_of(" \t-") == std::string_view::npos;
}

// Whether a name at byte `at` begins its line's setting: only blanks, a
// list's "-" or "export" before it.
bool startsSetting(std::string_view line, size_t at)
{
    std::string_view before = valueShapes::trimmed(line.substr(0, at));
    if (before.size() >= 6 && before.substr(before.size() - 6) == "export") before = valueShapes::trimmed(before.substr(0, before.size() - 6));
    return before.find_first_not_of('-') == std::string_view::npos;
}

// Whether the label of `p` is a shell variable's name that its setting
// begins, "=" glued to it ("export SECRET=x"): its value is a shell word.
bool assignsVariable(std::string_view line, const Regex::Match& p)
{
    // (The label may take in words before it: "export SECRET".)
    const std::string_view label = p.group(line, 1), name = label.substr(std::min(label.find_last_of(" \t") + 1, label.size()));
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front())) && p.end[1] < line.size() && line[p.end[1]] == '=' &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
           startsSetting(line, p.begin[1] + (label.size() - name.size()));
}

// A Wi-Fi password is a WPA passphrase, where spaces belong too.
bool namesPassphrase(std::string_view label)
{
    const QString l = q(label).toLower();
    return l.contains(QLatin1String("passphrase")) || l.contains(QLatin1String("wifi")) || l.contains(QLatin1String("wi-fi")) ||
           l.contains(QLatin1String("wlan")) || l.contains(QLatin1String("wpa"));
}

// What the values of one line look up in all of it, kept from one value to
// the next, which stands further on: a line of thousands of values is
// searched through once, not once for each.
class LineSearch {
public:
    explicit LineSearch(std::string_view line) : line_(line) {}
    std::string_view line() const { return line_; }
    // The leftmost match of `r` at or after `from`; the one of the last
    // search, begun before, while it stands there.
    Regex::Match match(const Regex& r, size_t from)
    {
        // One for each of a rule's two patterns, plain and quoted.
        Found& f = !last_[0].regex || last_[0].regex == &r ? last_[0] : last_[1];
        if (f.regex != &r || f.from > from || (f.match && f.match.begin[0] < from)) f = Found{&r, from, r.match(line_, from)};
        return f.match;
    }
    // Where the run of `run` that holds byte `at` ends.
    size_t runEnd(const Regex& run, size_t at)
    {
        Runs& r = !runs_[0].regex || runs_[0].regex == &run ? runs_[0] : runs_[1];
        if (r.regex != &run) {
            r = Runs{&run, {}};
            run.forEach(line_, [&](const Regex::Match& m) { r.ranges.emplace_back(m.begin[0], m.end[0]); });
        }
        const auto it = std::upper_bound(r.ranges.begin(), r.ranges.end(), at, [](size_t a, const auto& range) { return a < range.second; });
        return it != r.ranges.end() && it->first <= at ? it->second : at;
    }
    bool quoteAtOrAfter(size_t from)
    {
        if (quoteFrom_ > from || (quote_ != std::string_view::npos && quote_ < from)) {
            quoteFrom_ = from;
            quote_ = line_.find_first_of("\"'`", from);
        }
        return quote_ != std::string_view::npos;
    }
    bool isPairList()
    {
        if (!pairList_) pairList_ = valueShapes::isPairList(line_);
        return *pairList_;
    }
    // valueShapes::toPairEnd of `value`, on this line.
    std::string_view toPairEnd(std::string_view value)
    {
        const size_t semicolon = value.find(';');
        return semicolon == std::string_view::npos || !isPairList() ? value : value.substr(0, semicolon);
    }
    // How many of `c` (a quote, a backtick or a parenthesis) stand before `at`.
    size_t countBefore(char c, size_t at)
    {
        const size_t k = std::string_view("\"'()`").find(c);
        return before(at_[k], at, [&](size_t i) { return line_[i] == c; });
    }
    // Whether byte `at` stands inside a string literal: after an odd number
    // of quotes of one kind.
    bool insideString(size_t at) { return countBefore('"', at) % 2 == 1 || countBefore('\'', at) % 2 == 1; }
    // Where the code span of notes that holds byte `at` closes (its closing
    // backticks begin), or npos outside any.
    size_t codeSpanEnd(size_t at)
    {
        if (!codeSpans_) {
            codeSpans_.emplace();
            for (size_t open = line_.find('`'); open != std::string_view::npos;) {
                const size_t ticks = std::min(line_.find_first_not_of('`', open), line_.size()) - open;
                const size_t close = escapes::codeSpanClose(line_, open);
                if (close == std::string_view::npos) {
                    open = line_.find('`', open + ticks);
                    continue;
                }
                codeSpans_->emplace_back(open + ticks, close);
                open = line_.find('`', close + ticks);
            }
        }
        const auto it = std::upper_bound(codeSpans_->begin(), codeSpans_->end(), at, [](size_t a, const auto& s) { return a < s.second; });
        return it != codeSpans_->end() && it->first <= at ? it->second : std::string_view::npos;
    }
    // Whether byte `at` stands inside a double-quoted string: after an odd
    // number of double quotes that no backslash escapes.
    bool insideDoubleQuotes(size_t at)
    {
        return before(unescapedQuotes_, at, [&](size_t i) { return line_[i] == '"' && !valueShapes::escapedAt(line_, i); }) % 2 == 1;
    }

private:
    // How many bytes before `at` are of a kind, by where they all stand, found once.
    template <class Is>
    size_t before(std::optional<std::vector<size_t>>& where, size_t at, Is is)
    {
        if (!where) {
            where.emplace();
            for (size_t i = 0; i < line_.size(); ++i)
                if (is(i)) where->push_back(i);
        }
        return size_t(std::lower_bound(where->begin(), where->end(), at) - where->begin());
    }

    struct Found {
        const Regex* regex = nullptr;
        size_t from = 0;
        Regex::Match match;
    };
    struct Runs {
        const Regex* regex = nullptr;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    std::string_view line_;
    Found last_[2];
    Runs runs_[2];
    size_t quoteFrom_ = std::string_view::npos, quote_ = std::string_view::npos;
    std::optional<bool> pairList_;
    std::optional<std::vector<size_t>> at_[5], unescapedQuotes_;
    std::optional<std::vector<std::pair<size_t, size_t>>> codeSpans_;  // what each holds, [begin, close)
};

// A double-quoted string that expands a variable ("class;$class") or a
// script's argument ("--password=$3") is built as the program runs, in the
// languages that expand them; an escaped "$" ("\\$class") expands nothing.
bool expandsVariable(const QString& value)
{
    qsizetype backslashes = 0;
    for (qsizetype i = 0; i + 1 < value.size(); ++i) {
        if (value[i] == u'$' && backslashes % 2 == 0 &&
            (value[i + 1].isLetter() || value[i + 1].isDigit() || value[i + 1] == u'_' || value[i + 1] == u'{' || value[i + 1] == u'('))
            return true;
        backslashes = value[i] == u'\\' ? backslashes + 1 : 0;
    }
    return false;
}

// What only program text drops: an unquoted value there is code (its secret
// would be quoted), the label may be a field or part of a name ("self.token
// = …", "ctx->key = …", "$Pkg::Key = …", TeX's "\@let@token=…"), and a
// variable is often set from one of its own name, quoted or not. Elsewhere
// these are ordinary values, and so are the values of a connection string in
// a string literal ("…;Password=x;…") and of a query string or form body.
bool readsAsCodeValue(LineSearch& search, const Regex::Match& m, std::string_view label, std::string_view word, char quote, bool pair,
                      const FileTraits& file, bool shellWord = false)
{
    const std::string_view line = search.line();
    const QString value = q(search.toPairEnd(word));
    if (value.compare(q(label), Qt::CaseInsensitive) == 0) return true;
    // A string that interpolates is built as the program runs: "#{pass}"
    // in Ruby's kin, "${pass}" in a template literal, "$pass" where double
    // quotes expand it. Single quotes expand nothing, unless they stand
    // inside a double-quoted string ("unexpected token: '#{tk}'").
    const size_t wordAt = size_t(word.data() - line.data());
    if (quote == '\'' && wordAt > 0 && search.insideDoubleQuotes(wordAt - 1)) quote = '"';
    if (file.hashInterpolates && quote != '\'' && value.contains(QLatin1String("#{"))) return true;
    // In the shell backticks substitute a command's output.
    if (file.shell && quote == '`') return true;
    if (quote == '`' && value.contains(QLatin1String("${"))) return true;
    if (file.interpolates && quote != '\'' && expandsVariable(value)) return true;
    if (quote || pair) return false;
    if (file.commandWords && !value.isEmpty() && value.front().isLetter()) return true;
    // A shell word that expands something is built as the script runs.
    if (file.shell && valueShapes::shellWord(word, 0).expands) return true;
    // In a shell script a variable's word is a literal unless it expands
    // something ("DB_PASS=x=1;" sets x=1).
    if (shellWord) return valueShapes::shellWord(word, 0).expands;
    // A token of a known service is a literal, whatever name its letters
    // spell ("ghp_" and capitals reads as a constant's name).
    if (const Regex::Match token = knownToken().match(word); token && token.begin[0] == 0) return false;
    if (search.isPairList() && search.insideString(m.begin[2])) return false;
    // A member's name ("self.db_password", "$this->password").
    const size_t labelAt = m.begin[1];
    if (label.find('.') != std::string_view::npos) return true;
    if (labelAt > 0 && (line[labelAt - 1] == '.' || line[labelAt - 1] == '@' || line[labelAt - 1] == '\\' ||
                        (labelAt > 1 && (line.substr(labelAt - 2, 2) == "->" || line.substr(labelAt - 2, 2) == "::"))))
        return true;
    return valueShapes::readsAsCodeWord(value);
}

// A value run on to the line's end stops at the quote that closes a string
// it stands in ("conn": "…;Password=x").
std::string_view toClosingQuote(LineSearch& search, std::string_view value)
{
    const size_t at = size_t(value.data() - search.line().data());
    for (const char quote : {'"', '\''}) {
        if (search.countBefore(quote, at) % 2 == 0) continue;
        const size_t close = value.find(quote);
        if (close != std::string_view::npos) value = valueShapes::trimmed(value.substr(0, close));
    }
    return value;
}

// Whether a word goes on after the quote that closes a value before `at`:
// in the shell with whatever does not end a word; elsewhere only as the
// shell writes a quote inside quotes ("'a'\\''b'", "'a'\"'\"'b'").
bool continuesShellWord(std::string_view line, size_t at, bool shell)
{
    if (at >= line.size() || line[at] == ' ' || line[at] == '\t') return false;
    if (shell) return std::string_view(";&|()<>\r\v\f").find(line[at]) == std::string_view::npos;
    return line.substr(at, 2) == "\\'" || (line[at] == '"' && line[at - 1] == '\'') || (line[at] == '\'' && line[at - 1] == '"');
}

bool isAsciiSpaceAt(std::string_view s, size_t k) { return k < s.size() && isAsciiSpace(s[k]); }

size_t afterSpaces(std::string_view s, size_t k)
{
    while (isAsciiSpaceAt(s, k)) ++k;
    return k;
}

// String literals written one after another ("'abc' 'def'", "'abc' +" above
// "'def'") are one string in Python and JavaScript: the literals that follow
// the one closing before `at` on line `index` join `m`. A line break between
// two is inside brackets opened before the value, or after a "+" or "\\".
void joinAdjacent(const Lines& lines, int index, size_t at, LabelledValue& m, LineSearch& search)
{
    const std::string_view first = lines[size_t(index)];
    const size_t valueAt = size_t(m.value.data() - first.data());
    const bool bracketed = search.countBefore('(', valueAt) > search.countBefore(')', valueAt);
    QString text = q(m.value);
    int i = index;
    std::string_view line = first;
    for (;;) {
        size_t k = afterSpaces(line, at);
        bool joiner = false;
        if (k < line.size() && line[k] == '+') k = afterSpaces(line, k + 1), joiner = true;
        if (k + 1 == line.size() && line[k] == '\\') k = line.size(), joiner = true;
        if (k == line.size()) {
            if (size_t(i) + 1 >= lines.size()) break;
            const std::string_view next = lines[size_t(i) + 1];
            size_t n = afterSpaces(next, 0);
            if (n < next.size() && next[n] == '+') n = afterSpaces(next, n + 1), joiner = true;
            if (!joiner && !bracketed) break;
            ++i;
            line = next;
            k = n;
        }
        if (k >= line.size() || (line[k] != '"' && line[k] != '\'')) break;
        const size_t close = line.find(line[k], k + 1);
        if (close == std::string_view::npos) break;
        const std::string_view piece = line.substr(k + 1, close - k - 1);
        text += q(piece);
        if (!piece.empty()) m.more.push_back(spanOf(i, line, piece));
        at = close + 1;
    }
    if (m.more.empty()) return;
    m.text = text;
    // The rest of a line the value runs on from is its own.
    m.next = i == index ? at : first.size();
}

LabelledValue labelledValue(const Regex& plain, const Regex& run, const Regex& quoted, const Lines& lines, int index, size_t minimum,
                            const FileTraits& file, Extent extent, size_t from, LineSearch& search)
{
    std::string_view line = lines[size_t(index)];
    // Where the shell reads the value as a word: in a shell script or
    // history, and an assignment's outside program text.
    const bool shellWords = file.shell || (extent == Extent::shell && !file.code);
    // A value inside a code span of notes ends with it, as with its line.
    const auto toCodeSpanEnd = [&](size_t at) {
        const size_t close = file.codeSpans ? search.codeSpanEnd(at) : std::string_view::npos;
        if (close != std::string_view::npos) line = line.substr(0, close);
    };
    const Regex::Match p = search.match(plain, from);
    Regex::Match inQuotes;
    if (search.quoteAtOrAfter(from)) inQuotes = search.match(quoted, from);
    if (inQuotes && (!p || inQuotes.begin[0] <= p.begin[0])) {
        int group = 2;
        while (group < Regex::maxGroups && inQuotes.begin[group] == Regex::npos) ++group;
        std::string_view value = inQuotes.group(line, group);
        const char quote = group == 2 ? '"' : group == 3 ? '\'' : '`';
        if (quote != '`') {
            toCodeSpanEnd(inQuotes.begin[group]);
            // Quotes that do not close inside the span hold no value.
            if (inQuotes.end[0] > line.size()) return {{}, {}, inQuotes.end[0]};
        } else if (!file.code && !file.codeSpans && value.find_first_of(" \t") != std::string_view::npos) {
            // Outside notes, words in backquotes are a command, whose output is no value to import.
            return {{}, {}, inQuotes.end[0]};
        }
        // In code a "value" whose opening quote closes a string begun before
        // it is the code between two strings ("'…SECRET='.encode($x).'…'").
        const auto opening = line.begin() + qsizetype(value.data() - line.data()) - 1;
        const bool closesString = file.code && search.countBefore(quote, size_t(opening - line.begin())) % 2 == 1;
        if (!closesString) {
            // Markdown's code span in two backticks ("`` a`b ``") holds a
            // backtick; a space inside each end is no part of it.
            if (quote == '`' && opening > line.begin() && opening[-1] == '`') {
                if (value.size() > 2 && value.front() == ' ' && value.back() == ' ') value = value.substr(1, value.size() - 2);
                if (valueShapes::trimmed(value).empty() || valueShapes::scalarCount(value) < minimum) return {{}, {}, inQuotes.end[0]};
            }
            if (file.code && readsAsCodeValue(search, inQuotes, inQuotes.group(line, 1), value, quote, false, file)) return {{}, {}, inQuotes.end[0]};
            LabelledValue m{inQuotes.group(line, 1), value, inQuotes.end[0]};
            m.quoted = true;
            if (quote != '`' && (!file.code || file.shell) && continuesShellWord(line, inQuotes.end[0], shellWords)) {
                const size_t open = size_t(opening - line.begin());
                const valueShapes::ShellWord word = valueShapes::shellWord(line, open);
                if (word.expands) return {{}, {}, open + word.raw.size()};
                m.value = word.inside;
                m.text = word.text;
                m.next = open + word.raw.size();
            }
            if ((m.text ? size_t(characters::count(*m.text)) : valueShapes::scalarCount(m.value)) < minimum) return {{}, {}, m.next};
            if (file.joinsStrings && quote != '`') joinAdjacent(lines, index, inQuotes.end[0], m, search);
            return m;
        }
    }
    if (!p) return {};
    toCodeSpanEnd(p.begin[2]);
    // A CSV or TSV cell ends at its separator, or, in quotes, where they close.
    if (file.separator) {
        size_t end = p.begin[2];
        if (search.countBefore('"', end) % 2 == 1)
            for (end = line.find('"', end); end != std::string_view::npos && end + 1 < line.size() && line[end + 1] == '"';)
                end = line.find('"', end + 2);
        else
            end = line.find(file.separator, end);
        if (end != std::string_view::npos) line = line.substr(0, end);
    }
    // The rule takes the value's first characters; it goes on to its run's end.
    std::string_view value = line.substr(p.begin[2], std::min(search.runEnd(run, p.begin[2]), line.size()) - p.begin[2]);
    const std::string_view label = p.group(line, 1);
    // In YAML a plain value cannot begin with a collection's bracket, an
    // alias's "*" or a tag's "!": what follows is a structure, refers to
    // another value or is one a program makes ("{name: app, key: token}",
    // "*default_password", "!Ref ApiToken"); a structure's own keys are read
    // for themselves. One shaped like a secret was written as a value.
    if (file.yaml && std::string_view("{[*!").find(value.front()) != std::string_view::npos) {
        const QString scalar = q(valueShapes::toScalarEnd(line, value));
        if (secretShapes::masked(scalar) == scalar) return {{}, {}, p.begin[2] + 1};
    }
    // A sign doubled ("user:{plain}password::::", "if token==null") leaves the
    // field empty; but where a name's "=" begins a setting of its own, with
    // no blank on either side, the value runs on whatever its first
    // character ("NAME==x" sets "=x").
    if (value.front() == line[p.begin[2] - 1] && (value.front() == ':' || value.front() == '=') &&
        !(value.front() == '=' && p.end[1] + 1 == p.begin[2] && startsSetting(line, p.begin[1] + std::min(label.find_last_of(" \t") + 1, label.size()))))
        return {{}, {}, p.begin[2] + 1};
    // A connection string's value in braces ("Pwd={a;b}}c}") runs to its
    // closing brace; to the shell, braces are words.
    if (!file.shell) {
        if (const auto braced = valueShapes::bracedValue(line, value)) {
            // Braces round a name are a template's field ("{password}").
            if (valueShapes::isPlaceholder(line, value) || (file.code && readsAsCodeValue(search, p, label, braced->inside, 0, true, file)) ||
                size_t(characters::count(braced->text)) < minimum)
                return {{}, {}, braced->end};
            LabelledValue m{label, braced->inside, braced->end};
            m.text = braced->text;
            m.quoted = true;
            return m;
        }
    }
    // After a quote that does not close on the line the text is garbled:
    // only the first word is taken, as before.
    const bool openQuote = p.begin[2] > 0 && (line[p.begin[2] - 1] == '"' || line[p.begin[2] - 1] == '\'');
    // A Java properties value runs to its line's end, "&" and escaped "=" and
    // all. In a shell script an unquoted "&" ends a command: the name after
    // it starts the next one.
    const size_t labelAt = p.begin[1];
    const bool pair = valueShapes::isQueryPair(line, value, !file.properties) &&
                      !(file.shell && labelAt > 0 && line[labelAt - 1] == '&' && !search.insideString(labelAt));
    if (pair) value = value.substr(0, value.find('&'));
    // A shell word ends where the shell ends it, before its ";"; in other
    // program text a ";" ends a statement, which tells code from a value.
    const bool shellWord = extent == Extent::shell && !pair;
    // In a shell script or history every unquoted value is a shell word.
    const bool inShell = file.shell && !pair && !openQuote;
    std::optional<valueShapes::ShellWord> word;
    if (inShell) {
        word = valueShapes::shellWord(line, size_t(value.data() - line.data()));
        value = word->inside;
    }
    if (file.code && readsAsCodeValue(search, p, label, value, 0, pair, file, (shellWord || assignsVariable(line, p)) && file.shell))
        return {{}, {}, size_t(value.data() - line.data()) + value.size()};
    if (inShell) {
        // Cut above, where the shell ends the word.
    } else if (shellWord) {
        value = valueShapes::toWordEnd(line, search.toPairEnd(value));
        // A blank or quote escaped in it, or a quote after it, tells a
        // shell's word: its parts and escapes read as the shell reads them.
        const size_t end = size_t(value.data() - line.data()) + value.size();
        bool escaped = false;
        for (size_t k = value.find('\\'); k != std::string_view::npos && !escaped; k = value.find('\\', k + 2))
            escaped = k + 1 < value.size() && std::string_view(" \t\"'").find(value[k + 1]) != std::string_view::npos;
        if (!file.code && (escaped || (end < line.size() && (line[end] == '"' || line[end] == '\'')))) {
            word = valueShapes::shellWord(line, size_t(value.data() - line.data()));
            if (word->expands) return {{}, {}, size_t(value.data() - line.data()) + word->raw.size()};
            value = word->inside;
        }
    } else {
        if (extent == Extent::all && !pair)
            value = valueShapes::trimmed(line.substr(size_t(value.data() - line.data())));
        else if (extent == Extent::setting && !pair && !openQuote) {
            // The line's own setting runs to its end, ";" and all; a list of
            // settings in its value ends each at its ";".
            const std::string_view rest = line.substr(size_t(value.data() - line.data()));
            const bool lineSetting = label.data() == line.data() + std::min(line.find_first_not_of(" \t"), line.size());
            value = valueShapes::toComment(line, lineSetting ? rest : search.toPairEnd(rest));
        }
        else if (extent == Extent::line && file.yaml && !pair && !openQuote && isMappingKey(line, label))
            value = valueShapes::toScalarEnd(line, value);
        else if (!pair && !openQuote && (search.isPairList() || (extent == Extent::line && namesPassphrase(label) && !isOption(line, label))))
            value = toClosingQuote(search, valueShapes::toLineEnd(line, value));
        else
            value = valueShapes::toWordEnd(line, search.toPairEnd(value), !file.yaml);
    }
    // In markup a tag ends the text a value stands in ("<li>password: x</li>").
    if (file.markup) value = value.substr(0, value.find('<'));
    const size_t next = std::max(size_t(p.begin[2]) + 1, size_t(value.data() - line.data()) + value.size());
    LabelledValue m{label, value, next, pair};
    if (word && word->text != q(value)) m.text = word->text;
    if ((m.text ? size_t(characters::count(*m.text)) : valueShapes::scalarCount(value)) < minimum) return {{}, {}, next};
    return m;
}

// Each match of a label or env rule on line `index` from left to right.
template <class Take>
void eachLabelledValue(const Regex& plain, const Regex& run, const Regex& quoted, const Lines& lines, int index, size_t minimum,
                       const FileTraits& file, Extent extent, Take take)
{
    const std::string_view line = lines[size_t(index)];
    LineSearch search(line);
    for (size_t from = 0; from <= line.size();) {
        const LabelledValue m = labelledValue(plain, run, quoted, lines, index, minimum, file, extent, from, search);
        if (m.next == std::string_view::npos) return;
        if (m) take(m);
        from = std::max(m.next, from + 1);
    }
}

// An env-style match is a variable's assignment when it starts its line
// (after "export"), or, further on, is written as the shell writes one:
// "=" right after the name and before the value ("A=1 DB_PASSWORD=x",
// never "const SOME_KEY = 'x'").
bool isAssignment(std::string_view line, const LabelledValue& m)
{
    const size_t name = size_t(m.label.data() - line.data()), sign = name + m.label.size();
    std::string_view before = valueShapes::trimmed(line.substr(0, name));
    if (before.empty() || before == "export") return true;
    // PowerShell sets an environment variable as "$env:NAME = …".
    if (lineSummary::isPowerShellEnv(before)) return true;
    const std::string_view between = line.substr(sign, size_t(m.value.data() - line.data()) - sign);
    return between == "=" || between == "=\"" || between == "='";
}

// Letters joined by "_", "-" or "." and nothing else ("_controller",
// "main-site"): a name, which the weak labels ("key", "auth") often hold.
bool isName(const QString& value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetter() || c == u'_' || c == u'-' || c == u'.'; });
}

// A control character, as itself or as the escape that a string's notation
// leaves as written ("\015", "\x1b"): bytes a program matches, which no one
// types as a password. A backslash and a digit alone ("\6") may be typed.
bool holdsControlCharacter(const QString& value)
{
    thread_local const QRegularExpression escaped(QStringLiteral(R"(\\(?:0[0-3][0-7]|x[01][0-9A-Fa-f]|u00[01][0-9A-Fa-f]))"));
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; }) ||
           (value.contains(u'\\') && escaped.match(value).hasMatch());
}

// What a weak label's value must be: shaped like a secret, and no name,
// path, version, list or sentence's end, nor bytes a program matches.
bool looksLikeWeakValue(const QString& value)
{
    return looksLikeSecret(escapes::withQuotes(value)) && !isName(value) && !valueShapes::readsAsPathOrVersion(value) &&
           !valueShapes::readsAsListOrSentenceEnd(value) && !holdsControlCharacter(value);
}

// Words that ask for a value ("npm password: ").
bool isPrompt(const QString& value)
{
    const QString words = value.trimmed();
    return words.endsWith(u':') && words.contains(u' ') &&
           std::all_of(words.begin(), words.end() - 1, [](QChar c) { return c.isLetter() || c == u' '; });
}

// A variable declared in program text, here or in a document's example
// ("const aliceSecret = alice.computeSecret(k)", "let brace_token = …"):
// what it is set to without quotes is code.
bool declaresVariable(std::string_view line, std::string_view label)
{
    // The keyword may stand among the label's words ("const aliceSecret").
    label = label.substr(std::min(label.find_last_of(" \t") + 1, label.size()));
    std::string_view before = valueShapes::trimmed(line.substr(0, size_t(label.data() - line.data())));
    // A highlighter's markup around the keyword ("const</span> a").
    if (!before.empty() && before.back() == '>' && before.rfind('<') != std::string_view::npos) before = before.substr(0, before.rfind('<'));
    if (before.size() >= 4 && before.substr(before.size() - 4) == " mut") before = valueShapes::trimmed(before.substr(0, before.size() - 4));
    const std::string_view word = before.substr(std::min(before.find_last_of(" \t>;({") + 1, before.size()));
    return word == "const" || word == "let" || word == "var" || word == "val" || word == "auto";
}

// Whether a strong label's value stands as a secret, whatever joins the
// label's words, rather than as what names, describes or computes one: a
// prompt, bytes a program matches, none or a truth value, a list of words, a
// message's template, a variable's code, the setting's own name, a phrase
// that speaks of the credential, or a catalog's message.
bool standsAsValue(const Lines& lines, std::string_view line, const LabelledValue& m, const QString& value, const FileTraits& file)
{
    // A prompt's words end in ":" ("'npm password: '").
    if (isPrompt(value) || holdsControlCharacter(value) || valueShapes::isKeywordConstant(value) || valueShapes::readsAsListOfWords(value) ||
        valueShapes::isFormatTemplate(value) || (!m.quoted && declaresVariable(line, m.label)))
        return false;
    // In configuration a value that names its own setting, or the word for a
    // password, is a macro's, a reference's or an example's, and so it is
    // after a setting's name of parts joined by "_" or "." or as humps, or
    // where the value is a name joined so ("my_passwd=password", "token:
    // client_token_string"); so is a default everyone knows after such a
    // name ("PeerPassword = 123abc"). In notes a value after words may be the
    // one chosen ("password: password", "password: MySecretPassword").
    const auto joined = [](auto text, bool humps) {
        for (qsizetype k = 0; k < qsizetype(text.size()); ++k)
            if (text[k] == '_' || text[k] == '.' || (humps && k > 0 && QChar(text[k]).isUpper() && QChar(text[k - 1]).isLower())) return true;
        return false;
    };
    const bool jointName = joined(m.label, true);
    if ((file.configuration || jointName || joined(value, false)) &&
        (valueShapes::namesSetting(value, q(m.label)) || valueShapes::namesPassword(value)))
        return false;
    // (In configuration namesItself has already dropped it.)
    if (jointName && valueShapes::isWellKnownDefault(value)) return false;
    if (valueShapes::startsProse(q(line.substr(size_t(m.value.data() - line.data()))))) return false;
    // Words alone in a catalog of messages name its fields; a script's
    // marks and joiners are its words' ("به‌روز").
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }) || !std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); }) ||
        !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetter() || c.isMark() || c.isSpace() || c.isPunct() || c.category() == QChar::Other_Format; }))
        return true;
    if (!file.messages) file.messages = codeFiles::holdsMessages(lines);
    return !*file.messages;
}

// The words of envSecret's names.
constexpr std::string_view envWords[] = {"KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD", "PASS", "PWD", "DSN", "CREDENTIALS"};

// An upper-case name's assignment ("SECRET_KEY=…") is the env-style rule's
// to judge: what it leaves (a remark after the sign, a name that says
// something of a key) no label rule takes.
bool isEnvAssignment(std::string_view line, const LabelledValue& m)
{
    // The name is the label's last word ("export SECRET_KEY"), of the
    // env-style rule's shape: a word of it after its first letter
    // ("SECRET_KEY", not "PASSWORD").
    const std::string_view name = m.label.substr(std::min(m.label.find_last_of(" \t") + 1, m.label.size()));
    const bool upper = !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
                       std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
    const bool envShaped = std::any_of(std::begin(envWords), std::end(envWords), [&](std::string_view w) { return name.find(w, 1) != std::string_view::npos; });
    const size_t sign = line.find_first_not_of(" \t", size_t(name.data() - line.data()) + name.size());
    return upper && envShaped && sign != std::string_view::npos && line[sign] == '=' && isAssignment(line, LabelledValue{name, m.value});
}

// A weak label's word at the end of a longer name ("transition-key",
// "document-root", "imap-login", "d:root") is that name's, no label.
bool gluedToName(std::string_view line, std::string_view label)
{
    const size_t at = size_t(label.data() - line.data());
    return at > 1 && std::string_view("-.:/").find(line[at - 1]) != std::string_view::npos &&
           std::isalnum(static_cast<unsigned char>(line[at - 2]));
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// A credential word inside a longer name of parts joined by ":" names a
// rule or a permission, no secret's place: after another part
// ("os_compute_api:os-server-password:show"), or first in a quoted name
// whose last parts are lower-case words ("secret:decrypt" as a policy's
// name, or such a name's end on a line of its own after a wrap).
bool inNameOfParts(std::string_view line, const LabelledValue& m)
{
    size_t at = size_t(m.label.data() - line.data());
    while (at > 0 && isNameChar(line[at - 1])) --at;
    if (at > 1 && line[at - 1] == ':' && isNameChar(line[at - 2])) return true;
    const size_t labelAt = size_t(m.label.data() - line.data()), sign = labelAt + m.label.size();
    if (sign >= line.size() || line[sign] != ':') return false;
    // The parts after it, however far the value was taken, then the quote.
    static const Regex parts(R"(^(?::[a-z][a-z0-9_-]*)+["'])");
    const Regex::Match p = parts.match(line.substr(sign));
    if (!p) return false;
    const char quote = line[sign + p.end[0] - 1];
    return (labelAt > 0 && line[labelAt - 1] == quote) || line.substr(0, labelAt).find(quote) == std::string_view::npos;
}

// Whether `value` is one of the words of the file's name: an example's
// password names the program it ships with ("barbican" in
// "barbican-functional.conf").
bool namesItsFile(const QString& value, const QString& fileName)
{
    if (value.size() < 4 || !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); })) return false;
    for (qsizetype i = 0; i < fileName.size();) {
        qsizetype end = i;
        while (end < fileName.size() && fileName[end].isLetter()) ++end;
        if (end - i == value.size() && QStringView(fileName).sliced(i, end - i).compare(value, Qt::CaseInsensitive) == 0) return true;
        i = end + 1;
    }
    return false;
}

// In configuration an example's value names itself or its program, and a
// default everyone knows protects nothing, there and in one's own dotfiles
// (".env"); in notes such a value may be the one chosen.
bool namesItself(const FileTraits& file, const QString& value)
{
    return (file.configuration && (valueShapes::namesItself(value) || valueShapes::readsAsSettingValue(value) || namesItsFile(value, file.fileName))) ||
           ((file.configuration || file.ownValues) && valueShapes::isWellKnownDefault(value));
}

// The value as meant: a query string's or form body's decoded.
QString meant(const LabelledValue& m)
{
    if (m.text) return *m.text;
    return m.formEncoded ? percentDecoded(m.value, true) : q(m.value);
}

// The percent-encoded values of the pairs of a web address's query string
// ("?t=%67%68%70%5F…"), whatever their names: each that decodes to a token
// of a known service whole.
template <class Take>
void eachEncodedToken(std::string_view line, Take take)
{
    for (size_t at = line.find_first_of("?&"); at != std::string_view::npos; at = line.find_first_of("?&", at + 1)) {
        size_t sign = at + 1;
        while (sign < line.size() && valueShapes::isPairNameChar(line[sign])) ++sign;
        if (sign == at + 1 || sign >= line.size() || line[sign] != '=') continue;
        size_t end = sign + 1;
        while (end < line.size() && !isAsciiSpace(line[end]) && std::string_view("&#\"'<>`").find(line[end]) == std::string_view::npos) ++end;
        const std::string_view raw = line.substr(sign + 1, end - sign - 1);
        if (raw.find('%') == std::string_view::npos) continue;
        const QString decoded = percentDecoded(raw, true);
        const QByteArray utf8 = decoded.toUtf8();
        const std::string_view text(utf8.constData(), size_t(utf8.size()));
        if (const Regex::Match m = knownToken().match(text); m && m.begin[0] == 0 && m.end[0] == text.size()) take(decoded, raw);
    }
}

// A batch file's "set NAME=…" (or "@set"): the variable's value is the
// rest of the line.
bool setsVariable(std::string_view line)
{
    size_t k = afterSpaces(line, 0);
    if (k < line.size() && line[k] == '@') ++k;
    if (line.size() - k < 4 || (line[k] | 0x20) != 's' || (line[k + 1] | 0x20) != 'e' || (line[k + 2] | 0x20) != 't' || !isAsciiSpace(line[k + 3]))
        return false;
    k = afterSpaces(line, k + 3);
    const size_t name = k;
    while (k < line.size() && line[k] != '=' && !isAsciiSpace(line[k])) ++k;
    return k > name && k < line.size() && line[k] == '=';
}

}  // namespace

bool parts::lineRules(int i, const Lines& lines, const LineInfo& info, const FileTraits& file, const std::vector<Detection::Span>& held,
                      Findings& out)
{
    const std::string_view line = lines[size_t(i)];
    // The rules that may take something on the line: most lines with a sign
    // hold nothing for any, and cost no more than this look.
    const bool envRule = info.equals && (!info.ascii || (info.envName && mayHoldEnvAssignment(line)));
    const bool encodedRule = info.colonSlash && info.equals && line.find('%') != std::string_view::npos;
    const bool urlRule = info.colonSlash && line.find('@') != std::string_view::npos && line.find("://") != std::string_view::npos;
    const unsigned labelRules =
        !(info.colon || info.equals) ? 0u : !info.ascii ? (mayStrong | mayWeak) : info.labelPair ? labelWordsBeforeSigns(line) : 0u;
    if (!envRule && info.longestTokenRun < 24 && !encodedRule && !urlRule && !labelRules &&
        std::none_of(held.begin(), held.end(), [&](const Detection::Span& s) { return s.line == i + 1; }))
        return false;
    // In a batch file only a variable's value runs to the line's end.
    const bool settings = file.settings && (!file.batch || setsVariable(line));
    // Every rule takes every value it finds that stands apart from those
    // taken before it on the line, in the order of the rules.
    LineFindings found(i, line, out);
    // A setting commented out in configuration is an example, or one not in
    // use: only a value with a secret's shape is taken from it.
    found.takeOnlySecretShapesWhereCommentedOut(file.configuration);
    for (const Detection::Span& s : held)
        if (s.line == i + 1) found.hold(size_t(s.begin), size_t(s.end));
    if (envRule) {
        eachLabelledValue(envSecret(), envWordRun(), envSecretQuoted(), lines, i, 4, file,
                          file.properties ? Extent::all : settings ? Extent::setting : Extent::shell,
                          [&](const LabelledValue& m) {
                              if (isAssignment(line, m) && !valueShapes::readsAsFilePath(meant(m)) && !namesItself(file, meant(m)) &&
                                  !settingNames::namesAboutASecret(m.label) && !settingNames::tellsOfItsSetting(m.label, meant(m)))
                                  found.add(CandidateKind::envPair, meant(m), m.value, Labels{{QStringLiteral("key"), q(m.label)}}, 2, m.more);
                          });
    }
    if (info.longestTokenRun >= 24)
        knownToken().forEach(line, [&](const Regex::Match& m) { found.add(CandidateKind::apiToken, m.group(line, 1), {}, 4); });
    if (encodedRule)
        eachEncodedToken(line, [&](const QString& token, std::string_view raw) { found.add(CandidateKind::apiToken, token, raw, {}, 4); });
    if (urlRule) {
        credentialURL().forEach(line, [&](const Regex::Match& m) {
            const URLParts url = urlParts(line, m);
            if (isPlaceholderURL(url, file) || namesItself(file, percentDecoded(url.password))) return;
            const std::string_view host = valueShapes::toPairEnd(line, url.host);
            Labels labels{{QStringLiteral("username"), percentDecoded(url.user)},
                          {QStringLiteral("host"), q(host.substr(0, host.find_first_of("?#\"'<>,;()`")))}};
            // A database's URL says which database, and whose.
            if (const auto database = databaseOfURL(line, m)) {
                labels.insert(QStringLiteral("key"), database->system);
                if (!database->name.isEmpty()) labels.insert(QStringLiteral("database"), database->name);
            }
            found.add(CandidateKind::password, percentDecoded(url.password), url.password, std::move(labels), 2);
        });
    }
    if (labelRules) {
        if (labelRules & mayStrong)
            eachLabelledValue(file.properties ? strongLabelToLineEnd() : strongLabel(), file.properties ? lineRun() : wordRun(),
                              strongLabelQuoted(), lines, i, 4, file,
                              file.properties ? Extent::all : settings ? Extent::setting : Extent::line,
                              [&](const LabelledValue& m) {
                                  const QString value = meant(m);
                                  if (!valueShapes::readsAsFilePath(value) && !namesItself(file, value) && !inNameOfParts(line, m) &&
                                      !settingNames::namesAboutASecret(m.label) && !settingNames::tellsOfItsSetting(m.label, value) &&
                                      !isEnvAssignment(line, m) && standsAsValue(lines, line, m, value, file))
                                      found.addLabelled(m.label, value, m.value, m.more);
                              });
        if (labelRules & mayWeak)
            eachLabelledValue(weakLabel(), wordRun(), weakLabelQuoted(), lines, i, 8, file, Extent::word, [&](const LabelledValue& m) {
                const QString value = meant(m);
                if (looksLikeWeakValue(value) && !gluedToName(line, m.label) && !valueShapes::readsAsFilePath(value) &&
                    !namesItself(file, value))
                    found.addLabelled(m.label, value, m.value, m.more);
            });
    }
    found.finish();
    return found.any();
}

}  // namespace vemra::Detectors
