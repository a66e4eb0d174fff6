#include "LabelledValues.h"

#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/Characters.h"

namespace vemra::Detectors::parts {

using namespace lineSummary;

namespace {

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

// Whether `label` is a key of a YAML flow mapping ("{user: svc, password:
// x}"): after the "{" or a ",", inside braces still open, ": " after it.
bool isFlowMappingKey(LineSearch& search, std::string_view label)
{
    const std::string_view line = search.line();
    const size_t at = size_t(label.data() - line.data()), sign = at + label.size();
    if (at == 0 || sign >= line.size() || line[sign] != ':' || (sign + 1 < line.size() && !isAsciiSpace(line[sign + 1]))) return false;
    const size_t before = line.find_last_not_of(" \t", at - 1);
    if (before == std::string_view::npos || (line[before] != '{' && line[before] != ',')) return false;
    return search.countBefore('{', at) > search.countBefore('}', at);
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

}  // namespace

size_t afterSpaces(std::string_view s, size_t k)
{
    while (isAsciiSpaceAt(s, k)) ++k;
    return k;
}

namespace {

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


}  // namespace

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
    // for themselves. One shaped like a secret was written as a value. After
    // a variable's "=" ("- API_KEY={…}") the scalar began before the name.
    if (file.yaml && std::string_view("{[*!").find(value.front()) != std::string_view::npos && line[afterSpaces(line, p.end[1])] == ':') {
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
        else if (extent == Extent::line && file.yaml && !pair && !openQuote && isFlowMappingKey(search, label))
            value = valueShapes::toScalarEnd(line, value, true);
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

}  // namespace vemra::Detectors::parts
