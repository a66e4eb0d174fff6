#include "EnclosingNames.h"

#include "PlaceParts.h"
#include "core/scan/Detectors.h"
#include "core/scan/read/TextExtractor.h"
#include "core/scan/rules/ValueShapes.h"
#include "core/scan/text/Escapes.h"

#include <QSet>

#include <cstring>

namespace vemra::passwordPlaces {

using namespace parts;

Nesting nestingOf(const QString& fileName, bool code)
{
    // A table's columns are named by its header, a page's elements by what they show.
    static const QSet<QString> flat{"csv", "tsv", "html", "htm", "xhtml"};
    if (code || flat.contains(pathExtension(fileName).toLower())) return {};
    switch (escapes::notationOf(fileName)) {
    case escapes::Notation::markup: return {false, false, false, true};
    case escapes::Notation::json: return {false, false, true, false};
    case escapes::Notation::yaml: return {false, true, true, false};
    case escapes::Notation::plain: return {true, true, true, false};
    default: return {};
    }
}

bool namesUserOrHost(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    std::string setting(name);
    setting += "=value";
    try {
        for (const Regex* label : {&Detectors::userLabel(), &Detectors::hostLabel()})
            if (const Regex::Match m = label->match(setting); m && m.begin[1] == 0 && m.end[1] == name.size()) return true;
    } catch (const RegexLimitError&) {
    }
    return false;
}

namespace {

constexpr size_t npos = std::string_view::npos;

std::string_view trimmedBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The name of a section's header ("[name]", "[[name]]", a comment after it),
// or empty; of a dotted one ("[database.passwords]"), its last part, the
// nearest.
std::string_view sectionName(std::string_view content)
{
    const size_t brackets = content.substr(0, 2) == "[[" ? 2 : 1;
    const size_t close = content.find(']', brackets);
    if (close == npos || (brackets == 2 && content.substr(close, 2) != "]]")) return {};
    const size_t rest = skipBlanks(content, close + brackets);
    if (rest < content.size() && content[rest] != '#' && content[rest] != ';') return {};
    std::string_view name = trimmedBlanks(content.substr(brackets, close - brackets));
    if (name.find_first_of("[]{},=\"'") != npos) return {};
    return name.substr(name.rfind('.') + 1);
}

// A key's sign at `k`: a ":" before a blank or the line's end, or with
// `equals` (INI, TOML) an "=".
bool isSign(std::string_view line, size_t k, size_t end, bool equals)
{
    return (line[k] == ':' && (k + 1 == end || isBlank(line[k + 1]))) || (equals && line[k] == '=');
}

// The key a line's entry at `at` begins with ("name: …", "\"name\": …",
// "name = …"), and where its sign stands; none for a plain value.
struct Key {
    std::string_view name;
    size_t sign = npos;
};

Key keyAt(std::string_view line, size_t at, size_t end, bool equals)
{
    if (line[at] == '"' || line[at] == '\'') {
        const size_t close = line.find(line[at], at + 1);
        if (close >= end) return {};
        const size_t sign = skipBlanks(line, close + 1);
        if (sign < end && isSign(line, sign, end, equals)) return {line.substr(at + 1, close - at - 1), sign};
        return {};
    }
    for (size_t k = at; k < end; ++k) {
        if (std::strchr("\"'#[{", line[k])) return {};
        if (!isSign(line, k, end, equals)) continue;
        const std::string_view name = trimmedBlanks(line.substr(at, k - at));
        return name.empty() ? Key{} : Key{name, k};
    }
    return {};
}

// Whether a value begins a block scalar ("|", ">-", "|2"): the lines below
// hold it.
bool opensBlock(std::string_view line, size_t at, size_t end)
{
    if (line[at] != '|' && line[at] != '>') return false;
    size_t k = at + 1;
    while (k < end && (line[k] == '-' || line[k] == '+' || std::isdigit(static_cast<unsigned char>(line[k])))) ++k;
    k = skipBlanks(line, k);
    return k == end || line[k] == '#';
}

// Where a quoted text at `at` closes: a backslash escapes in double quotes,
// a quote doubled stands for one in single quotes; `end` when it does not.
size_t closingQuote(std::string_view line, size_t at, size_t end)
{
    const char quote = line[at];
    for (size_t k = at + 1; k < end; ++k) {
        if (quote == '"' && line[k] == '\\') ++k;
        else if (line[k] == quote && quote == '\'' && k + 1 < end && line[k + 1] == '\'') ++k;
        else if (line[k] == quote) return k;
    }
    return end;
}

}  // namespace

void EnclosingNames::read(std::string_view line, std::vector<Range>& ranges)
{
    const size_t indent = skipBlanks(line, 0);
    size_t end = line.size();
    while (end > indent && (isBlank(line[end - 1]) || line[end - 1] == '\r')) --end;
    if (indent >= end) return;
    const char first = line[indent];
    if (inBrackets()) {
        // Among indented entries, a line no deeper than the one a bracket
        // opened on, which closes none, is no longer inside it.
        if (!nesting_.indentation || first == ']' || first == '}' || indent > frames_.back().indent) {
            brackets(line, indent, end, indent, ranges);
            return;
        }
        while (inBrackets()) frames_.pop_back();
        keyed_ = false;
    }
    if (!frames_.empty() && frames_.back().kind == Frame::block) {
        if (indent > frames_.back().indent) {
            if (frames_.back().credential) ranges.emplace_back(indent, end);
            return;
        }
        frames_.pop_back();
    }
    if (first == '#' || (nesting_.sections && first == ';')) return;
    const std::string_view content = line.substr(indent, end - indent);
    if (nesting_.sections && first == '[') {
        if (const std::string_view name = sectionName(content); !name.empty()) {
            frames_.clear();
            section_ = valueShapes::namesCredential(name);
            return;
        }
    }
    if (nesting_.indentation) {
        if (content == "---" || content.substr(0, 4) == "--- ") {
            frames_.clear();
            return;
        }
        // A list's items may stand as far in as their key ("key:" then "- x").
        const bool item = first == '-' && (indent + 1 == end || isBlank(line[indent + 1]));
        const auto encloses = [&](const Frame& f) { return f.indent < indent || (f.indent == indent && item && f.kind == Frame::key); };
        while (!frames_.empty() && !encloses(frames_.back())) frames_.pop_back();
    }
    entry(line, indent, end, ranges);
}

void EnclosingNames::entry(std::string_view line, size_t at, size_t end, std::vector<Range>& ranges)
{
    if (nesting_.indentation) {
        while (at < end && line[at] == '-' && (at + 1 == end || isBlank(line[at + 1]))) {
            frames_.push_back({Frame::item, at, credential()});
            at = skipBlanks(line, at + 1);
        }
    }
    if (at >= end) return;
    const Key key = keyAt(line, at, end, nesting_.sections);
    if (key.sign == npos) {
        if (nesting_.brackets && (line[at] == '[' || line[at] == '{')) brackets(line, at, end, skipBlanks(line, 0), ranges);
        else if (credential()) addValue(line, at, end, ranges);
        return;
    }
    const size_t value = skipBlanks(line, key.sign + 1);
    if (value >= end || line[value] == '#' || line[value] == '&' || line[value] == '!') {
        // A key whose value is the lines below: a container of its own name.
        if (nesting_.indentation) frames_.push_back({Frame::key, at, valueShapes::namesCredential(key.name)});
        return;
    }
    const bool own = credential() && !namesUserOrHost(key.name);
    if (nesting_.indentation && opensBlock(line, value, end)) {
        frames_.push_back({Frame::block, at, own || valueShapes::namesCredential(key.name)});
        return;
    }
    if (nesting_.brackets && (line[value] == '[' || line[value] == '{')) {
        key_.assign(key.name);
        keyed_ = true;
        brackets(line, value, end, skipBlanks(line, 0), ranges);
        return;
    }
    if (own) addValue(line, value, end, ranges);
}

void EnclosingNames::brackets(std::string_view line, size_t at, size_t end, size_t indent, std::vector<Range>& ranges)
{
    for (size_t k = at; k < end;) {
        const char c = line[k];
        if (isBlank(c) || c == ',') {
            ++k;
            continue;
        }
        // A comment: YAML's and TOML's, or JSON's with comments.
        if ((c == '#' && (k == 0 || isBlank(line[k - 1]))) || line.substr(k, 2) == "//") return;
        if (c == '[' || c == '{') {
            frames_.push_back({Frame::bracket, indent, keyed_ ? valueShapes::namesCredential(key_) : credential()});
            keyed_ = false;
            ++k;
            continue;
        }
        if (c == ']' || c == '}') {
            keyed_ = false;
            if (inBrackets()) frames_.pop_back();
            if (!inBrackets()) return;
            ++k;
            continue;
        }
        // A string or a word: a key where a sign follows, else a value.
        size_t begin = k, stop = k, next = k;
        if (c == '"' || c == '\'') {
            begin = k + 1;
            stop = closingQuote(line, k, end);
            next = std::min(stop + 1, end);
        } else {
            while (next < end && !std::strchr(",]}", line[next]) && !isSign(line, next, end, nesting_.sections) &&
                   !(line[next] == '#' && isBlank(line[next - 1])))
                ++next;
            if (next == k) {
                ++k;
                continue;
            }
            stop = next;
            while (stop > begin && isBlank(line[stop - 1])) --stop;
        }
        // JSON's sign stands before anything ("\"a\":1").
        const size_t sign = skipBlanks(line, next);
        if (sign < end && (line[sign] == ':' || (nesting_.sections && line[sign] == '='))) {
            key_.assign(line.substr(begin, stop - begin));
            keyed_ = true;
            k = sign + 1;
            continue;
        }
        if (inBrackets() && frames_.back().credential && stop > begin && !(keyed_ && namesUserOrHost(key_))) ranges.emplace_back(begin, stop);
        keyed_ = false;
        k = next;
    }
}

void EnclosingNames::addValue(std::string_view line, size_t at, size_t end, std::vector<Range>& ranges) const
{
    if (line[at] == '"' || line[at] == '\'') {
        ranges.emplace_back(at + 1, closingQuote(line, at, end));
        return;
    }
    size_t stop = end;
    for (size_t k = at + 1; k < end; ++k)
        if ((line[k] == '#' || (nesting_.sections && line[k] == ';')) && isBlank(line[k - 1])) {
            stop = k;
            break;
        }
    while (stop > at && isBlank(line[stop - 1])) --stop;
    if (stop > at) ranges.emplace_back(at, stop);
}

}  // namespace vemra::passwordPlaces
