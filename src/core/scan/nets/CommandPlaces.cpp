#include "CommandPlaces.h"

#include "PlaceParts.h"
#include "core/scan/rules/ValueShapes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace vemra::passwordPlaces {

using namespace parts;

namespace {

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

// An option that tools document as taking their password, besides any
// option named by a credential word.
struct ToolOption {
    enum Value { gluedOrApart, gluedOnly, apartOnly };
    std::string_view tool, option;
    // A letter's value glued to it ("mysql -pX") or in the next word; 7z's
    // only glued ("-p" alone asks for it); openssl's only apart ("-keyform").
    Value value = gluedOrApart;
};

constexpr ToolOption toolOptions[] = {
    {"mysql", "-p"}, {"mysqldump", "-p"}, {"mysqladmin", "-p"}, {"mysqlimport", "-p"}, {"mysqlshow", "-p"}, {"mysqlcheck", "-p"},
    {"mysqlpump", "-p"}, {"mysqlsh", "-p"}, {"mysqlslap", "-p"}, {"mariadb", "-p"}, {"mariadb-dump", "-p"}, {"mariadb-admin", "-p"},
    {"mariadb-import", "-p"}, {"mariadb-check", "-p"}, {"mongo", "-p"}, {"mongosh", "-p"}, {"mongodump", "-p"}, {"mongorestore", "-p"},
    {"mongoexport", "-p"}, {"mongoimport", "-p"}, {"mongostat", "-p"}, {"mongotop", "-p"}, {"sshpass", "-p"}, {"login", "-p"},
    {"rdesktop", "-p"}, {"sqlcmd", "-P"}, {"bcp", "-P"}, {"zip", "-P"}, {"unzip", "-P"}, {"ipmitool", "-P"}, {"mosquitto_pub", "-P"},
    {"mosquitto_sub", "-P"}, {"mosquitto_rr", "-P"}, {"redis-cli", "-a"}, {"keydb-cli", "-a"},
    {"7z", "-p", ToolOption::gluedOnly}, {"7za", "-p", ToolOption::gluedOnly}, {"7zr", "-p", ToolOption::gluedOnly},
    {"7zz", "-p", ToolOption::gluedOnly}, {"ldapsearch", "-w"}, {"ldapmodify", "-w"}, {"ldapadd", "-w"}, {"ldapdelete", "-w"},
    {"ldapcompare", "-w"}, {"ldapmodrdn", "-w"}, {"ldapwhoami", "-w"}, {"ldapexop", "-w"}, {"ldappasswd", "-w"}, {"ldappasswd", "-s"},
    {"ldappasswd", "-a"}, {"kadmin", "-w"}, {"ssh-keygen", "-P"}, {"ssh-keygen", "-N"}, {"openssl", "-k", ToolOption::apartOnly},
    {"openssl", "-passin", ToolOption::apartOnly}, {"openssl", "-passout", ToolOption::apartOnly},
};

}  // namespace

namespace parts {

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

std::string commandName(std::string_view word)
{
    if (const size_t end = word.find_last_of(";&|("); end != std::string_view::npos) word.remove_prefix(end + 1);
    if (const size_t slash = word.find_last_of("/\\"); slash != std::string_view::npos) word.remove_prefix(slash + 1);
    std::string name(word);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

bool isTool(std::string_view command)
{
    return std::any_of(std::begin(toolOptions), std::end(toolOptions), [&](const ToolOption& o) { return o.tool == command; });
}

ToolValue toolValue(std::string_view tool, std::string_view word)
{
    for (const ToolOption& o : toolOptions) {
        if (o.tool != tool) continue;
        if (word == o.option) return o.value == ToolOption::gluedOnly ? ToolValue::asks : ToolValue::next;
        if (o.value != ToolOption::apartOnly && o.option.size() == 2 && word.size() > 2 && startsWith(word, o.option))
            return ToolValue::glued;
    }
    return ToolValue::none;
}

bool namesCredentialFrom(std::string_view name, size_t from)
{
    for (size_t at = from; at < name.size(); ++at)
        if (valueShapes::namesCredential(name.substr(at))) return true;
    return false;
}

bool namesStandardInput(std::string_view value)
{
    for (const std::string_view input : {"-", "0", "stdin", "fd:0", "/dev/stdin", "/dev/fd/0"})
        if (value == input) return true;
    return false;
}

}  // namespace parts

namespace {

// A long option that takes a password or token: the last part of its name
// (after its last "-", "_" or ".") holds a credential word, glued to other
// letters or not ("--password", "--new-password", "--dbpass", "-storepass",
// "--dbPassword", "--api-key", "--client-secret"); not a switch that asks for
// one or names where to read it ("--ask-pass", "--no-password",
// "--password-file", "--password-stdin").
bool isPasswordOption(std::string_view name)
{
    const size_t dashes = startsWith(name, "--") ? 2 : startsWith(name, "-") ? 1 : 0;
    if (dashes == 0 || name.size() < dashes + 3) return false;
    std::string lower(name.substr(dashes));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view asks : {"no-", "ask-", "prompt", "with-", "show-"})
        if (startsWith(lower, asks)) return false;
    return namesCredentialFrom(name, name.find_last_of("-_."));
}

// A tool's command whose argument at `position` (from 1, after the command,
// options aside) is a password; "*" there asks for it.
struct ToolArgument {
    std::string_view tool, command;
    size_t position;
    char optionMark;
};

constexpr ToolArgument toolArguments[] = {
    {"net", "user", 2, '/'},
    {"rabbitmqctl", "add_user", 2, '-'},
    {"rabbitmqctl", "change_password", 2, '-'},
    {"mysqladmin", "password", 1, '-'},
};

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

// A word's value as its command takes it: what its quotes hold, without a
// ";", "&" or "|" that ends the command ("add_user alice x;").
Range argumentOf(std::string_view line, Range word)
{
    if (endsCommand(line, word)) --word.second;
    return valueOf(line, word.first, word.second);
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
    if (batch && end >= k + 2) ranges.push_back(argumentOf(line, words[end - 1]));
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
    if (positional.size() >= 2 && word(positional[1]) != "*") ranges.push_back(argumentOf(line, words[positional[1]]));
}

// The password a tool's command takes as an argument ("net user NAME x",
// "rabbitmqctl add_user NAME x"), the tool's word at `k`.
void addToolArgument(std::string_view line, const std::vector<Range>& words, size_t k, std::string_view tool, std::vector<Range>& ranges)
{
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    for (const ToolArgument& a : toolArguments) {
        if (a.tool != tool) continue;
        const size_t end = commandEnd(line, words, k + 1);
        size_t at = k + 1;
        while (at < end && !equalsNoCase(word(at), a.command)) ++at;
        for (size_t position = 0; ++at < end;) {
            if (word(at)[0] == a.optionMark || ++position < a.position) continue;
            if (word(at) != "*") ranges.push_back(argumentOf(line, words[at]));
            break;
        }
    }
}

}  // namespace

void addOptionValues(std::string_view line, std::vector<Range>& ranges)
{
    addStatementValues(line, ranges);
    addSecureStringValues(line, ranges);
    addInputValues(line, ranges);
    const auto namesTool = [&](const ToolArgument& a) { return findWord(line, a.tool) != std::string_view::npos; };
    if (line.find('-') == std::string_view::npos && line.find("pass") == std::string_view::npos &&
        std::none_of(std::begin(toolArguments), std::end(toolArguments), namesTool))
        return;
    const std::vector<Range> words = wordsOf(line);
    const auto word = [&](size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
    addNetrcPasswords(line, words, ranges);
    // The next word, unless it is another option or names the standard
    // input, where the password is read from.
    const auto next = [&](size_t k) {
        if (k + 1 >= words.size()) return;
        const std::string_view w = word(k + 1);
        if ((w.size() > 1 && w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1]))) || namesStandardInput(w)) return;
        ranges.push_back(valueOf(line, words[k + 1].first, words[k + 1].second));
    };
    // The last tool of the table named: its options hold its password.
    std::string tool;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = word(k);
        const std::string command = w.size() <= 26 ? commandName(w) : std::string();
        addToolArgument(line, words, k, command, ranges);
        if (isTool(command)) {
            tool = command;
            continue;
        }
        if (command == "htpasswd") addHtpasswdValue(line, words, k, ranges);
        else if (command == "net" && k + 1 < words.size() && equalsNoCase(word(k + 1), "use")) addNetUseValue(line, words, k, ranges);
        if (w.size() < 2 || w[0] != '-') continue;
        const size_t sign = w.find('=');
        const std::string_view name = w.substr(0, sign);
        if (isPasswordOption(name)) {
            if (sign == std::string_view::npos) next(k);
            else if (!namesStandardInput(w.substr(sign + 1))) ranges.push_back(valueOf(line, words[k].first + sign + 1, words[k].second));
            continue;
        }
        if (const ToolValue value = toolValue(tool, w); value != ToolValue::none) {
            if (value == ToolValue::glued) ranges.push_back(valueOf(line, words[k].first + 2, words[k].second));
            else if (value == ToolValue::next) next(k);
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

}  // namespace vemra::passwordPlaces
