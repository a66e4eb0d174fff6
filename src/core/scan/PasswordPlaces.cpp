#include "PasswordPlaces.h"

#include "ValueShapes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace vemra::passwordPlaces {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A command line's words as written, a quoted part or an escaped space in its word.
std::vector<Range> wordsOf(std::string_view line)
{
    std::vector<Range> words;
    for (size_t i = 0; i < line.size();) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < line.size() && !isBlank(line[i])) {
            if (line[i] == '\\') {
                i += 2;
                continue;
            }
            if (line[i] != '\'' && line[i] != '"') {
                ++i;
                continue;
            }
            const char quote = line[i++];
            while (i < line.size() && line[i] != quote) i += quote == '"' && line[i] == '\\' && i + 1 < line.size() ? 2 : 1;
            if (i < line.size()) ++i;
        }
        words.emplace_back(begin, std::min(i, line.size()));
    }
    return words;
}

// What a word from `begin` to `end` gives as a value: what its quotes hold
// when it starts with one; a word that goes on after them ("'a'\\''b'") is
// one value, all its parts.
Range valueOf(std::string_view line, size_t begin, size_t end)
{
    if (begin >= end || (line[begin] != '\'' && line[begin] != '"')) return {begin, end};
    const char quote = line[begin];
    for (size_t k = begin + 1; k < end; ++k) {
        if (quote == '"' && line[k] == '\\') {
            ++k;
            continue;
        }
        if (line[k] != quote) continue;
        if (k + 1 == end) return {begin + 1, k};
        return {begin + 1, line[end - 1] == '\'' || line[end - 1] == '"' ? end - 1 : end};
    }
    return {begin + 1, end};
}

// A command's name without its folder and ".exe", in lower case.
std::string commandName(std::string_view word)
{
    // A command glued to what ends the one before it ("cd /srv&&mysql", a
    // zsh history's ": 1733811230:0;mysql").
    if (const size_t end = word.find_last_of(";&|("); end != std::string_view::npos) word.remove_prefix(end + 1);
    if (const size_t slash = word.find_last_of("/\\"); slash != std::string_view::npos) word.remove_prefix(slash + 1);
    std::string name(word);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

// The option letter that gives a command its password ("mysql -pX",
// "sshpass -p X", "docker login -p X", "sqlcmd -P X", "redis-cli -a X",
// "zip -P X", "ldapsearch -w X"); 7z takes it only glued ("-pX": "-p"
// alone asks for it).
struct PasswordLetter {
    char letter = 0;
    bool gluedOnly = false;
};

PasswordLetter passwordLetterOf(std::string_view word)
{
    const std::string command = commandName(word);
    static constexpr std::array<std::string_view, 24> withP{
        "mysql",   "mysqldump", "mysqladmin", "mysqlimport", "mysqlshow",     "mysqlcheck",    "mysqlpump",    "mysqlsh",
        "mysqlslap", "mariadb", "mariadb-dump", "mariadb-admin", "mariadb-import", "mariadb-check", "mongo",       "mongosh",
        "mongodump", "mongorestore", "mongoexport", "mongoimport", "mongostat", "mongotop", "sshpass", "login"};
    if (std::find(withP.begin(), withP.end(), command) != withP.end()) return {'p'};
    if (command == "sqlcmd" || command == "bcp" || command == "zip" || command == "unzip") return {'P'};
    if (command == "redis-cli" || command == "keydb-cli") return {'a'};
    if (command == "7z" || command == "7za" || command == "7zr" || command == "7zz") return {'p', true};
    static constexpr std::array<std::string_view, 9> ldap{"ldapsearch", "ldapmodify", "ldapadd",    "ldapdelete", "ldapcompare",
                                                          "ldapmodrdn", "ldapwhoami", "ldappasswd", "ldapexop"};
    if (std::find(ldap.begin(), ldap.end(), command) != ldap.end()) return {'w'};
    return {};
}

bool endsWith(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }
bool startsWith(std::string_view s, std::string_view start) { return s.substr(0, start.size()) == start; }

// A long option that takes a password or token ("--password", "--db-password",
// "-storepass", "-passin"); not a switch that asks for one or names its file
// ("--ask-pass", "--no-password", "--password-file").
bool isPasswordOption(std::string_view name)
{
    const size_t dashes = startsWith(name, "--") ? 2 : startsWith(name, "-") ? 1 : 0;
    if (dashes == 0) return false;
    std::string lower(name.substr(dashes));
    if (lower.size() < 3) return false;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view asks : {"no-", "ask-", "prompt", "with-", "show-"})
        if (startsWith(lower, asks)) return false;
    for (std::string_view end : {"password", "passwd", "passphrase", "pass", "pwd", "passin", "passout", "secret", "token", "apikey",
                                 "api-key", "api_key"})
        if (endsWith(lower, end)) return true;
    return false;
}

// A .netrc line: pairs of a keyword and its word ("machine h login u
// password x"), "default" alone. The password's words are added.
void addNetrcPasswords(std::string_view line, const std::vector<Range>& words, std::vector<Range>& ranges)
{
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    size_t k = !words.empty() && word(0) == "default" ? 1 : 0;
    std::vector<Range> found;
    while (k + 1 < words.size()) {
        const std::string_view key = word(k);
        if (key == "password" || key == "passwd") found.push_back(valueOf(line, words[k + 1].first, words[k + 1].second));
        else if (key != "machine" && key != "login" && key != "account" && key != "port") return;
        k += 2;
    }
    if (k == words.size()) ranges.insert(ranges.end(), found.begin(), found.end());
}

bool isAsciiWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

// Where `word` (lower case) next stands in `line` from `from` as a word of
// its own, in any case; npos when nowhere.
size_t findWord(std::string_view line, std::string_view word, size_t from = 0)
{
    for (size_t at = from; at + word.size() <= line.size(); ++at) {
        if (!equalsNoCase(line.substr(at, word.size()), word)) continue;
        if ((at == 0 || !isAsciiWordChar(line[at - 1])) && (at + word.size() == line.size() || !isAsciiWordChar(line[at + word.size()])))
            return at;
    }
    return std::string_view::npos;
}

size_t skipBlanks(std::string_view line, size_t at)
{
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

// What the quote at `at` holds: to the quote that closes it, a doubled one
// standing for itself (and one after `escape`, where not 0); to the line's
// end when none does.
Range quotedAt(std::string_view line, size_t at, char escape)
{
    const char quote = line[at];
    for (size_t k = at + 1; k < line.size(); ++k) {
        if (escape && line[k] == escape) {
            ++k;
            continue;
        }
        if (line[k] != quote) continue;
        if (k + 1 < line.size() && line[k + 1] == quote) {
            ++k;
            continue;
        }
        return {at + 1, k};
    }
    return {at + 1, line.size()};
}

// A SQL string: some dialects escape a quote with a backslash, others do
// not; the farther end is taken.
Range sqlStringAt(std::string_view line, size_t at) { return std::max(quotedAt(line, at, '\\'), quotedAt(line, at, 0)); }

// SQL's passwords: "IDENTIFIED BY 'x'" ("IDENTIFIED WITH plugin BY 'x'",
// "BY PASSWORD 'hash'", and in a statement that creates, alters or grants,
// Oracle's "IDENTIFIED BY x"), and "PASSWORD 'x'" ("WITH PASSWORD 'x'",
// "ENCRYPTED PASSWORD 'x'").
void addStatementValues(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t at = findWord(line, "identified"); at != std::string_view::npos; at = findWord(line, "identified", at + 1)) {
        size_t k = skipBlanks(line, at + 10);
        if (findWord(line, "with", k) == k) {
            k = skipBlanks(line, k + 4);
            while (k < line.size() && !isBlank(line[k])) ++k;
            k = skipBlanks(line, k);
        }
        if (findWord(line, "by", k) != k) continue;
        k = skipBlanks(line, k + 2);
        if (findWord(line, "password", k) == k) {
            const size_t quote = skipBlanks(line, k + 8);
            if (quote < line.size() && (line[quote] == '\'' || line[quote] == '"')) k = quote;
        }
        if (k >= line.size()) continue;
        if (line[k] == '\'' || line[k] == '"') {
            ranges.push_back(sqlStringAt(line, k));
            continue;
        }
        const std::string_view before = line.substr(0, at);
        if (findWord(before, "create") == std::string_view::npos && findWord(before, "alter") == std::string_view::npos &&
            findWord(before, "grant") == std::string_view::npos)
            continue;
        size_t end = k;
        while (end < line.size() && !isBlank(line[end]) && line[end] != ';' && line[end] != ',' && line[end] != ')') ++end;
        if (end > k) ranges.emplace_back(k, end);
    }
    for (size_t at = findWord(line, "password"); at != std::string_view::npos; at = findWord(line, "password", at + 1)) {
        const size_t quote = skipBlanks(line, at + 8);
        if (quote > at + 8 && quote < line.size() && line[quote] == '\'') ranges.push_back(sqlStringAt(line, quote));
    }
}

// Whether a command line's word stands after its command: a ";", "&", "|",
// "<", ">" or a redirection ("2>&1").
bool followsCommand(std::string_view word)
{
    if (word.empty()) return false;
    if (std::strchr(";&|<>", word[0])) return true;
    return word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[0])) && word[1] == '>';
}

// Whether a word is its command's last: a ";", "&" or "|" ends it ("/delete;").
bool endsCommand(std::string_view line, Range word)
{
    return word.second > word.first && std::strchr(";&|", line[word.second - 1]) && !valueShapes::escapedAt(line, word.second - 1);
}

// Where the command whose words start at `from` ends: past its last word.
size_t commandEnd(std::string_view line, const std::vector<Range>& words, size_t from)
{
    for (size_t k = from; k < words.size(); ++k) {
        if (followsCommand(line.substr(words[k].first, words[k].second - words[k].first))) return k;
        if (endsCommand(line, words[k])) return k + 1;
    }
    return words.size();
}

// PowerShell's word at `at`: what its quotes hold ("`" escapes in double
// quotes; a quote doubled stands for one), or a bare word up to white space,
// "|", ";" or ")"; and where it ends.
std::pair<Range, size_t> powerShellWord(std::string_view line, size_t at)
{
    const char quote = line[at];
    if (quote != '"' && quote != '\'') {
        size_t end = at;
        while (end < line.size() && !isBlank(line[end]) && !std::strchr("|;)", line[end])) ++end;
        return {{at, end}, end};
    }
    const Range inside = quotedAt(line, at, quote == '"' ? '`' : 0);
    return {inside, std::min(inside.second + 1, line.size())};
}

// What follows "ConvertTo-SecureString" at `at`: the plain text it takes,
// its first positional argument or its "-String" ("-Key" and "-SecureKey"
// take their own).
void addSecureStringValue(std::string_view line, size_t at, std::vector<Range>& ranges)
{
    bool isString = false;
    for (at = skipBlanks(line, at); at < line.size() && !std::strchr("|;)", line[at]); at = skipBlanks(line, at)) {
        const auto [value, end] = powerShellWord(line, at);
        const std::string_view word = line.substr(value.first, value.second - value.first);
        if (line[at] == '-' && !isString) {
            isString = equalsNoCase(word, "-string");
            if (equalsNoCase(word, "-key") || equalsNoCase(word, "-securekey")) at = powerShellWord(line, skipBlanks(line, end)).second;
            else at = end;
            continue;
        }
        if (value.second > value.first) ranges.push_back(value);
        return;
    }
}

void addSecureStringValues(std::string_view line, std::vector<Range>& ranges)
{
    constexpr std::string_view command = "convertto-securestring";
    for (size_t at = findWord(line, command); at != std::string_view::npos; at = findWord(line, command, at + 1))
        addSecureStringValue(line, at + command.size(), ranges);
}

// The last argument of "htpasswd -b" ("-bc", "-nbB" and the like), the words
// after its options being the file (unless "-n"), the user and the password.
void addHtpasswdValue(std::string_view line, const std::vector<Range>& words, size_t command, std::vector<Range>& ranges)
{
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    bool batch = false;
    size_t k = command + 1;
    for (; k < words.size() && word(k).size() > 1 && word(k)[0] == '-'; ++k) {
        const std::string_view w = word(k);
        if (w.find('b') != std::string_view::npos && std::all_of(w.begin() + 1, w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            batch = true;
        if (w == "-C" || w == "-r") ++k;
    }
    const size_t end = commandEnd(line, words, k);
    if (batch && end >= k + 2) ranges.push_back(valueOf(line, words[end - 1].first, words[end - 1].second));
}

// The password of "net use [device] share [password] [/options]": the
// positional word after the share, unless "*" (which asks for it).
void addNetUseValue(std::string_view line, const std::vector<Range>& words, size_t command, std::vector<Range>& ranges)
{
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    std::vector<size_t> positional;
    for (size_t k = command + 2, end = commandEnd(line, words, command); k < end; ++k)
        if (word(k)[0] != '/') positional.push_back(k);
    if (!positional.empty() && (word(positional[0]) == "*" || word(positional[0]).back() == ':')) positional.erase(positional.begin());
    if (positional.size() >= 2 && word(positional[1]) != "*") ranges.push_back(valueOf(line, words[positional[1]].first, words[positional[1]].second));
}

// What "echo" gives "sudo -S" to read: "echo x | sudo -S cmd", its words
// after its options.
void addSudoInput(std::string_view line, const std::vector<Range>& words, size_t sudo, std::vector<Range>& ranges)
{
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    if (sudo < 3 || word(sudo - 1) != "|") return;
    bool stdinPassword = false;
    for (size_t k = sudo + 1; k < words.size() && word(k).size() > 1 && word(k)[0] == '-'; ++k) {
        const std::string_view w = word(k);
        if (w == "--stdin" || (w[1] != '-' && w.find('S') != std::string_view::npos)) stdinPassword = true;
        if (w.size() == 2 && std::strchr("ugpCUrtDRTh", w[1])) ++k;
    }
    if (!stdinPassword) return;
    size_t echo = sudo - 1;
    while (echo > 0 && !followsCommand(word(echo - 1)) && !endsCommand(line, words[echo - 1])) --echo;
    if (commandName(word(echo)) != "echo") return;
    size_t first = echo + 1;
    while (first < sudo - 1 && word(first).size() > 1 && word(first)[0] == '-' &&
           word(first).find_first_not_of("neE", 1) == std::string_view::npos)
        ++first;
    if (first >= sudo - 1) return;
    if (first + 2 == sudo) ranges.push_back(valueOf(line, words[first].first, words[first].second));
    else ranges.emplace_back(words[first].first, words[sudo - 2].second);
}

}  // namespace

size_t indentOf(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return i;
}

void addOptionValues(std::string_view line, std::vector<Range>& ranges)
{
    addStatementValues(line, ranges);
    addSecureStringValues(line, ranges);
    if (line.find('-') == std::string_view::npos && line.find("pass") == std::string_view::npos && findWord(line, "net") == std::string_view::npos)
        return;
    const std::vector<Range> words = wordsOf(line);
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    addNetrcPasswords(line, words, ranges);
    // The next word, unless it is another option.
    const auto next = [&](size_t k) {
        if (k + 1 >= words.size()) return;
        const std::string_view w = word(k + 1);
        if (w.size() > 1 && w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1]))) return;
        ranges.push_back(valueOf(line, words[k + 1].first, words[k + 1].second));
    };
    PasswordLetter letter;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = word(k);
        if (const PasswordLetter l = passwordLetterOf(w); l.letter) {
            letter = l;
            continue;
        }
        const std::string command = w.size() <= 26 ? commandName(w) : std::string();
        if (command == "htpasswd") addHtpasswdValue(line, words, k, ranges);
        else if (command == "net" && k + 1 < words.size() && equalsNoCase(word(k + 1), "use")) addNetUseValue(line, words, k, ranges);
        else if (command == "sudo") addSudoInput(line, words, k, ranges);
        if (w.size() < 2 || w[0] != '-') continue;
        const size_t sign = w.find('=');
        const std::string_view name = w.substr(0, sign);
        if (isPasswordOption(name)) {
            if (sign == std::string_view::npos) next(k);
            else ranges.push_back(valueOf(line, words[k].first + sign + 1, words[k].second));
            continue;
        }
        if (letter.letter && w[1] == letter.letter) {
            if (w.size() > 2) ranges.push_back(valueOf(line, words[k].first + 2, words[k].second));
            else if (!letter.gluedOnly) next(k);
            continue;
        }
        // curl's "-u user:password" (and its proxy's), smbclient's "-U user%password", glued or apart.
        std::string_view user;
        size_t userAt = 0;
        if (w == "-u" || w == "-U" || w == "--user" || w == "--proxy-user") {
            if (k + 1 >= words.size()) continue;
            userAt = words[k + 1].first;
            user = word(k + 1);
        } else if (name == "--user" || name == "--proxy-user") {
            userAt = words[k].first + sign + 1;
            user = w.substr(sign + 1);
        } else if (w[1] == 'u' || w[1] == 'U') {
            userAt = words[k].first + 2;
            user = w.substr(2);
        } else {
            continue;
        }
        const Range inner = valueOf(line, userAt, userAt + user.size());
        const std::string_view credentials = line.substr(inner.first, inner.second - inner.first);
        size_t split = credentials.find(':');
        if (split == std::string_view::npos) split = credentials.find('%');
        if (split != std::string_view::npos && inner.first + split + 1 < inner.second) ranges.emplace_back(inner.first + split + 1, inner.second);
    }
}

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("_:.-", c)); }

// Whether a tag's attributes (the text after its name) give it a "name" or
// "key" that is a credential word ("name=\"api_key\"", "key='db.password'").
bool namedByAttribute(std::string_view attributes)
{
    for (size_t k = skipBlanks(attributes, 0); k < attributes.size(); k = skipBlanks(attributes, k)) {
        size_t nameEnd = k;
        while (nameEnd < attributes.size() && isNameChar(attributes[nameEnd])) ++nameEnd;
        if (nameEnd == k) {
            ++k;
            continue;
        }
        const std::string_view name = attributes.substr(k, nameEnd - k);
        size_t at = skipBlanks(attributes, nameEnd);
        if (at >= attributes.size() || attributes[at] != '=') {
            k = at;
            continue;
        }
        at = skipBlanks(attributes, at + 1);
        size_t begin = at, end = at;
        if (at < attributes.size() && (attributes[at] == '"' || attributes[at] == '\'')) {
            begin = at + 1;
            end = std::min(attributes.find(attributes[at], begin), attributes.size());
            k = end + 1;
        } else {
            while (end < attributes.size() && !isBlank(attributes[end])) ++end;
            k = end;
        }
        if ((equalsNoCase(name, "name") || equalsNoCase(name, "key")) && valueShapes::namesCredential(attributes.substr(begin, end - begin)))
            return true;
    }
    return false;
}

// HTML's elements without text of their own: what follows one is not its.
bool isVoidElement(std::string_view tag)
{
    static constexpr std::array<std::string_view, 14> elements{"input", "meta", "link", "img",    "br",     "hr",    "param",
                                                               "area",  "base", "col",  "embed", "source", "track", "wbr"};
    return std::any_of(elements.begin(), elements.end(), [&](std::string_view e) { return equalsNoCase(tag, e); });
}

}  // namespace

void addElementValues(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t open = line.find('<'); open != std::string_view::npos; open = line.find('<', open + 1)) {
        size_t name = open + 1;
        while (name < line.size() && isNameChar(line[name])) ++name;
        const size_t close = line.find('>', name);
        if (close == std::string_view::npos) return;
        if (name == open + 1 || (line[name] != '>' && !isBlank(line[name])) || line[close - 1] == '/') continue;
        const std::string_view tag = line.substr(open + 1, name - open - 1);
        std::string_view local = tag;
        if (const size_t colon = local.rfind(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
        const size_t begin = close + 1;
        const size_t end = std::min(line.find('<', begin), line.size());
        if (!valueShapes::namesCredential(local)) {
            if (!namedByAttribute(line.substr(name, close - name))) continue;
            // An element named so holds the text up to its closing tag.
            if (end < line.size() ? line.substr(end, tag.size() + 2) != "</" + std::string(tag) : isVoidElement(local)) continue;
        }
        if (end > begin) ranges.emplace_back(begin, end);
    }
}

bool holdsCredential(std::string_view heading)
{
    // Its words as one name in lower case, as a heading's case tells nothing
    // ("API key" as "api_key", "Password (old)" as "password_old", "Access
    // key ID" as "access_key_id", which names no secret).
    std::string name;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("_.-", c)) || static_cast<unsigned char>(c) >= 0x80)
            name += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return valueShapes::namesCredential(name);
}

namespace {

// A table row's cells: what lies between its bars, the outer bars optional.
std::vector<Range> cellsOf(std::string_view line)
{
    std::vector<Range> cells;
    const size_t first = indentOf(line);
    if (first >= line.size() || line.find('|') == std::string_view::npos) return cells;
    size_t begin = line[first] == '|' ? first + 1 : first;
    for (size_t k = begin; k <= line.size(); ++k) {
        if (k < line.size() && (line[k] != '|' || valueShapes::escapedAt(line, k))) continue;
        if (k < line.size() || k > begin) cells.emplace_back(begin, k);
        begin = k + 1;
    }
    // A bar at the line's end closes the last cell.
    if (!cells.empty() && cells.back().first == cells.back().second && cells.back().second == line.size()) cells.pop_back();
    return cells;
}

Range trimmedCell(std::string_view line, Range cell)
{
    while (cell.first < cell.second && isBlank(line[cell.first])) ++cell.first;
    while (cell.second > cell.first && isBlank(line[cell.second - 1])) --cell.second;
    return cell;
}

}  // namespace

std::vector<int> credentialColumns(std::string_view line)
{
    std::vector<int> columns;
    const std::vector<Range> cells = cellsOf(line);
    for (size_t k = 0; cells.size() > 1 && k < cells.size(); ++k) {
        const Range c = trimmedCell(line, cells[k]);
        if (holdsCredential(line.substr(c.first, c.second - c.first))) columns.push_back(int(k));
    }
    return columns;
}

bool isTableRule(std::string_view line)
{
    const std::vector<Range> cells = cellsOf(line);
    if (cells.empty()) return false;
    return std::all_of(cells.begin(), cells.end(), [&](Range c) {
        c = trimmedCell(line, c);
        const std::string_view cell = line.substr(c.first, c.second - c.first);
        return cell.find('-') != std::string_view::npos &&
               std::all_of(cell.begin(), cell.end(), [](char ch) { return ch == '-' || ch == ':'; });
    });
}

void addCells(std::string_view line, const std::vector<int>& columns, std::vector<Range>& ranges)
{
    const std::vector<Range> cells = cellsOf(line);
    for (const int column : columns) {
        if (size_t(column) >= cells.size()) continue;
        const Range c = trimmedCell(line, cells[size_t(column)]);
        if (c.second > c.first) ranges.push_back(c);
    }
}

bool opensCredentialBlock(std::string_view line)
{
    if (line.find_first_of("|>") == std::string_view::npos) return false;
    std::vector<Range> values;
    valueShapes::addCredentialValues(line, values);
    for (const auto& [begin, end] : values) {
        const std::string_view value = line.substr(begin, end - begin);
        if (value.empty() || (value[0] != '|' && value[0] != '>')) continue;
        if (!std::all_of(value.begin() + 1, value.end(), [](char c) { return c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const size_t rest = line.find_first_not_of(" \t", end);
        if (rest == std::string_view::npos || line[rest] == '#') return true;
    }
    return false;
}

// A block begins at the nearest line above with less indentation than
// every line between.
bool inCredentialBlock(const LineOf& lineOf, int k)
{
    size_t indent = indentOf(lineOf(k));
    if (indent == 0 || indent == lineOf(k).size()) return false;
    for (int above = k - 1; above >= std::max(1, k - 500); --above) {
        const std::string_view line = lineOf(above);
        const size_t i = indentOf(line);
        if (i == line.size() || i >= indent) continue;
        if (opensCredentialBlock(line)) return true;
        if (i == 0) return false;
        indent = i;
    }
    return false;
}

namespace {

// The cells of a CSV or TSV record's line, each as what its quotes hold,
// given to `cell` with its column; a quoted cell may hold the separator and
// line breaks, and a quote doubled. `column` and `quoted` tell where the line
// begins: inside a quoted cell of that column when `quoted`. Returns where
// the line ends the same way.
template <class Cell>
std::pair<int, bool> separatedCells(std::string_view line, char separator, int column, bool quoted, Cell cell)
{
    for (size_t at = 0;;) {
        if (!quoted) {
            const size_t first = skipBlanks(line, at);
            if (first < line.size() && line[first] == '"') {
                quoted = true;
                at = first + 1;
            }
        }
        size_t end = at;
        if (quoted) {
            while (end < line.size() && !(line[end] == '"' && (end + 1 >= line.size() || line[end + 1] != '"'))) end += line[end] == '"' ? 2 : 1;
            if (end >= line.size()) {
                cell(column, Range{at, line.size()});
                return {column, true};
            }
            quoted = false;
            cell(column, Range{at, end});
            end = std::min(line.find(separator, end), line.size());
        } else {
            end = std::min(line.find(separator, at), line.size());
            size_t begin = skipBlanks(line, at), last = end;
            while (last > begin && isBlank(line[last - 1])) --last;
            cell(column, Range{begin, last});
        }
        if (end >= line.size()) return {column, false};
        at = end + 1;
        ++column;
    }
}

bool holdsSeparator(std::string_view line) { return line.find_first_of(",;\t") != std::string_view::npos; }

}  // namespace

bool holdsSeparatedValues(std::string_view fileName)
{
    std::string extension(fileName.substr(std::min(fileName.rfind('.'), fileName.size())));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".csv" || extension == ".tsv";
}

NamedPlaces::NamedPlaces(const LineOf& lineOf, int lineCount, bool separatedValues)
{
    if (separatedValues) findSeparated(lineOf, lineCount);
    else findTables(lineOf, lineCount);
    findMarkup(lineOf, lineCount);
}

// A Markdown table's header is the row above the rule that starts its body;
// its body runs while lines hold a bar.
void NamedPlaces::findTables(const LineOf& lineOf, int lineCount)
{
    bool inTable = false;
    for (int k = 1; k <= lineCount; ++k) {
        const std::string_view line = lineOf(k);
        const bool bar = line.find('|') != std::string_view::npos;
        if (inTable && bar) continue;
        if (inTable) tables_.back().last = k - 1;
        inTable = false;
        if (!bar || k == 1 || line.find_first_not_of("|-: \t") != std::string_view::npos || !isTableRule(line)) continue;
        const std::string_view header = lineOf(k - 1);
        if (header.find('|') == std::string_view::npos) continue;
        std::vector<int> columns = credentialColumns(header);
        if (columns.empty()) continue;
        tables_.push_back(Table{k + 1, lineCount, std::move(columns), 0});
        inTable = true;
    }
}

// The header is the first line that holds a separator (a title may stand
// above it); the separator is the one it holds most of.
void NamedPlaces::findSeparated(const LineOf& lineOf, int lineCount)
{
    int header = 1;
    while (header <= lineCount && !holdsSeparator(lineOf(header))) ++header;
    if (header > lineCount) return;
    const std::string_view headings = lineOf(header);
    char separator = ',';
    for (const char s : {';', '\t'})
        if (std::count(headings.begin(), headings.end(), s) > std::count(headings.begin(), headings.end(), separator)) separator = s;
    std::vector<int> columns;
    separatedCells(headings, separator, 0, false, [&](int column, Range cell) {
        if (holdsCredential(headings.substr(cell.first, cell.second - cell.first))) columns.push_back(column);
    });
    if (columns.empty()) return;
    std::pair<int, bool> state{0, false};
    for (int k = header + 1; k <= lineCount; ++k) {
        if (state.second) continued_.emplace_back(k, state.first);
        state = separatedCells(lineOf(k), separator, state.second ? state.first : 0, state.second, [](int, Range) {});
    }
    tables_.push_back(Table{header + 1, lineCount, std::move(columns), separator});
}

// Markup's places read tag by tag: an HTML table's cells under a heading
// ("<th>") that holds a credential word, the "<value>" after a property's
// "<name>" that is one, and the element after a "<key>" that is one.
void NamedPlaces::findMarkup(const LineOf& lineOf, int lineCount)
{
    std::vector<bool> credentialColumn;  // the table's, by its header row
    std::vector<std::string> headings;   // the row's, while it has no data cell
    bool rowHasData = false, heading = false, hiddenCell = false;
    int column = -1;
    std::string named;        // the text of a "<name>" or "<key>" being read
    std::string_view naming;  // its tag
    std::string_view awaited;  // the element a credential name is for: "value", or "*" for whichever comes
    std::string hidden;        // the element whose text is hidden, until it closes
    const auto endRow = [&] {
        if (!rowHasData && !headings.empty()) {
            credentialColumn.assign(headings.size(), false);
            for (size_t c = 0; c < headings.size(); ++c) credentialColumn[c] = holdsCredential(headings[c]);
        }
        headings.clear();
        rowHasData = heading = hiddenCell = false;
        column = -1;
    };
    for (int k = 1; k <= lineCount; ++k) {
        const std::string_view line = lineOf(k);
        const bool open = heading || hiddenCell || !naming.empty() || !hidden.empty();
        if (!open && line.find('<') == std::string_view::npos) continue;
        std::vector<Range> ranges;
        const auto text = [&](size_t begin, size_t end) {
            if (!naming.empty()) named.append(line.substr(begin, end - begin));
            if (heading) headings.back().append(line.substr(begin, end - begin)).push_back(' ');
            while (begin < end && isBlank(line[begin])) ++begin;
            while (end > begin && isBlank(line[end - 1])) --end;
            if ((hiddenCell || !hidden.empty()) && end > begin) ranges.emplace_back(begin, end);
        };
        for (size_t at = 0; at < line.size();) {
            size_t lt = line.find('<', at);
            const bool closing = lt != std::string_view::npos && lt + 1 < line.size() && line[lt + 1] == '/';
            size_t name = lt == std::string_view::npos ? lt : lt + 1 + closing;
            while (name < line.size() && isNameChar(line[name])) ++name;
            if (lt != std::string_view::npos && name == lt + 1 + closing) {
                // A "<" that opens no tag is text.
                text(at, lt + 1);
                at = lt + 1;
                continue;
            }
            text(at, std::min(lt, line.size()));
            if (lt == std::string_view::npos) break;
            const size_t gt = line.find('>', name);
            std::string tag(line.substr(lt + 1 + closing, name - lt - 1 - closing));
            if (const size_t colon = tag.rfind(':'); colon != std::string::npos) tag.erase(0, colon + 1);
            std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const bool empty = !closing && gt != std::string_view::npos && line[gt - 1] == '/';
            at = gt == std::string_view::npos ? line.size() : gt + 1;
            if (closing) {
                if (tag == hidden) hidden.clear();
                if (tag == naming) {
                    if (valueShapes::namesCredential(valueShapes::trimmed(named))) awaited = tag == "name" ? "value" : "*";
                    naming = {};
                } else if (tag != "value") {
                    awaited = {};
                }
                if (tag == "th" || tag == "td") heading = hiddenCell = false;
                else if (tag == "tr") endRow();
                else if (tag == "table") endRow(), credentialColumn.clear();
                continue;
            }
            if (tag == "table") {
                endRow();
                credentialColumn.clear();
            } else if (tag == "tr") {
                endRow();
            } else if (tag == "th" || tag == "td") {
                ++column;
                heading = tag == "th" && !rowHasData;
                if (heading) headings.resize(size_t(column) + 1);
                rowHasData |= tag == "td";
                hiddenCell = tag == "td" && size_t(column) < credentialColumn.size() && credentialColumn[size_t(column)];
            } else if (tag == "name" || tag == "key") {
                naming = tag == "name" ? "name" : "key";
                named.clear();
                awaited = {};
            } else if (!awaited.empty() && (awaited == "*" || tag == awaited)) {
                if (!empty) hidden = tag;
                awaited = {};
            }
            if (empty && (tag == "name" || tag == "key")) naming = {};
        }
        if (!ranges.empty()) markup_.emplace_back(k, std::move(ranges));
    }
}

std::vector<Range> NamedPlaces::of(int k, std::string_view line) const
{
    std::vector<Range> out;
    auto table = std::upper_bound(tables_.begin(), tables_.end(), k, [](int line, const Table& t) { return line < t.first; });
    if (table != tables_.begin() && k <= (--table)->last) {
        if (!table->separator) {
            addCells(line, table->columns, out);
        } else {
            const auto continued = std::lower_bound(continued_.begin(), continued_.end(), std::pair{k, 0});
            const bool quoted = continued != continued_.end() && continued->first == k;
            separatedCells(line, table->separator, quoted ? continued->second : 0, quoted, [&](int column, Range cell) {
                if (cell.second > cell.first && std::find(table->columns.begin(), table->columns.end(), column) != table->columns.end())
                    out.push_back(cell);
            });
        }
    }
    const auto markup = std::lower_bound(markup_.begin(), markup_.end(), k, [](const auto& m, int line) { return m.first < line; });
    if (markup != markup_.end() && markup->first == k) out.insert(out.end(), markup->second.begin(), markup->second.end());
    return out;
}

}  // namespace vemra::passwordPlaces
