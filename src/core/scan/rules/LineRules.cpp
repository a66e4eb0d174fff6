#include "DetectorParts.h"

#include "CredentialURLs.h"
#include "Findings.h"
#include "LabelledValues.h"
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
