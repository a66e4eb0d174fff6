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

// The option letter that gives a command its password ("mysql -pX",
// "sshpass -p X", "docker login -p X", "sqlcmd -P X", "redis-cli -a X").
char passwordLetterOf(std::string_view command)
{
    // A command glued to what ends the one before it ("cd /srv&&mysql", a
    // zsh history's ": 1733811230:0;mysql").
    if (const size_t end = command.find_last_of(";&|("); end != std::string_view::npos) command.remove_prefix(end + 1);
    if (const size_t slash = command.rfind('/'); slash != std::string_view::npos) command.remove_prefix(slash + 1);
    static constexpr std::array<std::string_view, 24> withP{
        "mysql",   "mysqldump", "mysqladmin", "mysqlimport", "mysqlshow",     "mysqlcheck",    "mysqlpump",    "mysqlsh",
        "mysqlslap", "mariadb", "mariadb-dump", "mariadb-admin", "mariadb-import", "mariadb-check", "mongo",       "mongosh",
        "mongodump", "mongorestore", "mongoexport", "mongoimport", "mongostat", "mongotop", "sshpass", "login"};
    if (std::find(withP.begin(), withP.end(), command) != withP.end()) return 'p';
    if (command == "sqlcmd" || command == "bcp") return 'P';
    if (command == "redis-cli" || command == "keydb-cli") return 'a';
    return 0;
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

}  // namespace

size_t indentOf(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return i;
}

void addOptionValues(std::string_view line, std::vector<Range>& ranges)
{
    if (line.find('-') == std::string_view::npos && line.find("pass") == std::string_view::npos) return;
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
    char letter = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = word(k);
        if (const char l = passwordLetterOf(w)) {
            letter = l;
            continue;
        }
        if (w.size() < 2 || w[0] != '-') continue;
        const size_t sign = w.find('=');
        const std::string_view name = w.substr(0, sign);
        if (isPasswordOption(name)) {
            if (sign == std::string_view::npos) next(k);
            else ranges.push_back(valueOf(line, words[k].first + sign + 1, words[k].second));
            continue;
        }
        if (letter && w[1] == letter) {
            if (w.size() == 2) next(k);
            else ranges.push_back(valueOf(line, words[k].first + 2, words[k].second));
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

void addElementValues(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t open = line.find('<'); open != std::string_view::npos; open = line.find('<', open + 1)) {
        size_t name = open + 1;
        while (name < line.size() && (std::isalnum(static_cast<unsigned char>(line[name])) || (line[name] && std::strchr("_:.-", line[name]))))
            ++name;
        const size_t close = line.find('>', name);
        if (close == std::string_view::npos) return;
        if (name == open + 1 || (line[name] != '>' && !isBlank(line[name])) || line[close - 1] == '/') continue;
        std::string_view tag = line.substr(open + 1, name - open - 1);
        if (const size_t colon = tag.rfind(':'); colon != std::string_view::npos) tag.remove_prefix(colon + 1);
        if (!valueShapes::namesCredential(tag)) continue;
        const size_t begin = close + 1;
        const size_t end = std::min(line.find('<', begin), line.size());
        if (end > begin) ranges.emplace_back(begin, end);
    }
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
        if (valueShapes::namesCredential(line.substr(c.first, c.second - c.first))) columns.push_back(int(k));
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

// The header is the row above the rule that starts the table's body.
std::vector<Range> credentialCells(const LineOf& lineOf, int k)
{
    std::vector<Range> cells;
    for (int above = k - 1; above >= std::max(1, k - 500); --above) {
        const std::string_view line = lineOf(above);
        if (line.find('|') == std::string_view::npos) break;
        if (!isTableRule(line)) continue;
        if (above > 1) addCells(lineOf(k), credentialColumns(lineOf(above - 1)), cells);
        break;
    }
    return cells;
}

}  // namespace vemra::passwordPlaces
