#include "SettingGroups.h"

#include "DetectorParts.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

namespace vemra::Detectors::parts {

namespace {

std::string_view trimmedSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// The key of a setting ("a.b.c = v"; with `colon`, "a.b.c: v" too), or empty.
std::string_view settingKey(std::string_view line, bool colon)
{
    line = trimmedSpaces(line);
    size_t end = 0;
    while (end < line.size() && isKeyCharacter(line[end])) ++end;
    size_t sign = end;
    while (sign < line.size() && (line[sign] == ' ' || line[sign] == '\t')) ++sign;
    if (end == 0 || sign == line.size() || !(line[sign] == '=' || (colon && line[sign] == ':'))) return {};
    return line.substr(0, end);
}

// The name of an INI or TOML section header ("[name]", "[[name]]" for an
// item of an array of tables), or empty.
std::string_view sectionName(std::string_view line, bool& item)
{
    line = trimmedSpaces(line);
    item = line.size() > 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]";
    const size_t brackets = item ? 2 : 1;
    if (line.size() < 2 * brackets + 1 || line.front() != '[' || line.back() != ']') return {};
    const std::string_view name = trimmedSpaces(line.substr(brackets, line.size() - 2 * brackets));
    // A list or array written on one line is no header.
    if (name.empty() || name.find_first_of("[],{}=") != std::string_view::npos) return {};
    return name;
}

// A YAML mapping key at the start of `s`, without quotes: up to the first
// ":" that ends the text or stands before white space. Empty when `s` holds
// no key (a plain value, a flow collection).
std::string_view yamlKey(std::string_view s)
{
    if (s.empty() || s.front() == '{' || s.front() == '[' || s.front() == '#') return {};
    if (s.front() == '"' || s.front() == '\'') {
        const size_t close = s.find(s.front(), 1);
        if (close == std::string_view::npos) return {};
        const std::string_view rest = trimmedSpaces(s.substr(close + 1));
        if (rest.empty() || rest.front() != ':' || (rest.size() > 1 && rest[1] != ' ' && rest[1] != '\t')) return {};
        return s.substr(1, close - 1);
    }
    for (size_t at = s.find(':'); at != std::string_view::npos; at = s.find(':', at + 1)) {
        if (at + 1 < s.size() && s[at + 1] != ' ' && s[at + 1] != '\t') continue;
        const std::string_view key = trimmedSpaces(s.substr(0, at));
        // " #" starts a comment before any colon of it counts.
        if (key.find(" #") != std::string_view::npos) return {};
        return key;
    }
    return {};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What markup's elements are to its groups: lists and tables hold items,
// rows and paragraphs, which are groups; other blocks end a paragraph.
enum class Element { list, table, item, row, paragraph, block, other };

Element elementNamed(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) c = char(c | 0x20);
    if (lower == "li") return Element::item;
    if (lower == "tr") return Element::row;
    if (lower == "p") return Element::paragraph;
    if (lower == "ul" || lower == "ol" || lower == "dl" || lower == "menu") return Element::list;
    if (lower == "table") return Element::table;
    static constexpr std::string_view blocks[] = {"div",     "h1",     "h2",     "h3",      "h4",   "h5",     "h6",   "pre",
                                                  "section", "article", "header", "footer", "nav",  "aside",  "form", "hr",
                                                  "blockquote", "address", "fieldset", "figure", "main", "td", "th", "body"};
    return std::find(std::begin(blocks), std::end(blocks), lower) != std::end(blocks) ? Element::block : Element::other;
}

bool isGroup(Element e) { return e == Element::item || e == Element::row || e == Element::paragraph; }

}  // namespace

int SettingGroups::child(int parent, std::string_view name)
{
    const auto [it, added] = named_.try_emplace({parent, name}, int(groups_.size()));
    if (added) groups_.push_back(Group{parent, groups_[size_t(parent)].depth + 1});
    return it->second;
}

int SettingGroups::item(int parent, bool closed)
{
    groups_.push_back(Group{parent, groups_[size_t(parent)].depth + 1, closed || groups_[size_t(parent)].closed});
    return int(groups_.size()) - 1;
}

// A command goes on in the next line when it ends in an odd number of backslashes.
void SettingGroups::commands(const std::vector<std::string_view>& lines)
{
    bool continued = false;
    int command = 0;
    for (const std::string_view line : lines) {
        if (!continued) command = item(0, true);
        lineGroup_.push_back(command);
        size_t backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
        continued = backslashes % 2 == 1;
    }
}

// Items, rows and paragraphs by their tags, closed also where the markup
// leaves their end tags out: by the next of theirs, or the end of their list,
// table or paragraph's block.
void SettingGroups::markupItems(const std::vector<std::string_view>& lines)
{
    struct Open {
        Element element;
        int group;  // 0 for a list or table
    };
    std::vector<Open> open;
    const auto current = [&] {
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (it->group > 0) return it->group;
        return 0;
    };
    // Pops the nearest open `e` and all above it; an item, row or paragraph
    // only inside its own list or table.
    const auto closeThrough = [&](Element e) {
        for (size_t i = open.size(); i-- > 0;) {
            if (open[i].element == e) {
                open.resize(i);
                return;
            }
            if (isGroup(e) && !isGroup(open[i].element)) return;
        }
    };
    const auto closeWhile = [&](std::initializer_list<Element> those) {
        while (!open.empty() && std::find(those.begin(), those.end(), open.back().element) != those.end()) open.pop_back();
    };
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        std::vector<Part> parts{{0, current()}};
        for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
            size_t from = at + 1;
            const bool closing = from < line.size() && line[from] == '/';
            if (closing) ++from;
            size_t to = from;
            while (to < line.size() && isNameCharacter(line[to])) ++to;
            if (to == from || (to < line.size() && line[to] != '>' && line[to] != '/' && !isBlank(line[to]))) continue;
            const Element e = elementNamed(line.substr(from, to - from));
            if (e == Element::other) continue;
            if (closing) {
                if (e == Element::block) closeWhile({Element::paragraph});
                else closeThrough(e);
            } else {
                if (e == Element::item) closeWhile({Element::paragraph, Element::item});
                else if (e == Element::row) closeWhile({Element::paragraph, Element::item, Element::row});
                else closeWhile({Element::paragraph});
                if (e != Element::block) open.push_back(Open{e, isGroup(e) ? item(current(), true) : 0});
            }
            // A group begins with its start tag and ends with its end tag.
            const size_t end = line.find('>', to);
            const size_t begin = closing ? (end == std::string_view::npos ? line.size() : end + 1) : at;
            const int now = current();
            if (now == parts.back().group) continue;
            if (parts.back().begin == begin) parts.back().group = now;
            else parts.push_back(Part{begin, now});
        }
        lineGroup_.push_back(parts.front().group);
        if (parts.size() > 1) inner_.emplace(int(k), std::move(parts));
    }
}

// The group of a dotted key's prefix under `group`; with `whole`, of the key
// itself, which holds what lies below it.
int SettingGroups::prefixOf(int group, std::string_view key, bool whole)
{
    for (size_t from = 0; from <= key.size();) {
        const size_t dot = key.find('.', from);
        if (dot == std::string_view::npos && !whole) break;
        const std::string_view part = key.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (!part.empty()) group = child(group, part);
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return group;
}

SettingGroups::SettingGroups(const std::vector<std::string_view>& lines, const FileTraits& file)
{
    lineGroup_.reserve(lines.size());
    if (file.history) {
        commands(lines);
        return;
    }
    if (file.markup) {
        markupItems(lines);
        return;
    }
    if (file.yaml) {
        // The keys and list items that hold the line, by their indentation.
        struct Open {
            size_t indent;
            int group;
        };
        std::vector<Open> open;
        for (const std::string_view line : lines) {
            const size_t indent = std::min(line.find_first_not_of(' '), line.size());
            const std::string_view content = trimmedSpaces(line);
            if (content.empty() || content.front() == '#') {
                lineGroup_.push_back(open.empty() ? 0 : open.back().group);
                continue;
            }
            if (content == "---" || content.substr(0, 4) == "--- " || content == "...") {
                open.clear();
                lineGroup_.push_back(0);
                continue;
            }
            while (!open.empty() && open.back().indent >= indent) open.pop_back();
            int container = open.empty() ? 0 : open.back().group;
            size_t at = indent;
            while (at < line.size() && line[at] == '-' && (at + 1 == line.size() || line[at + 1] == ' ' || line[at + 1] == '\t')) {
                container = item(container);
                open.push_back(Open{at, container});
                at = std::min(line.find_first_not_of(" \t", at + 1), line.size());
            }
            const std::string_view key = yamlKey(trimmedSpaces(line.substr(at)));
            if (key.empty()) {
                lineGroup_.push_back(container);
                continue;
            }
            lineGroup_.push_back(prefixOf(container, key, false));
            open.push_back(Open{at, prefixOf(container, key, true)});
        }
        return;
    }
    const bool sections = !file.code;
    int section = 0;
    for (const std::string_view line : lines) {
        bool arrayItem = false;
        if (const std::string_view name = sections ? sectionName(line, arrayItem) : std::string_view(); !name.empty()) {
            section = prefixOf(0, name, true);
            if (arrayItem) section = item(section);
            lineGroup_.push_back(section);
            continue;
        }
        const std::string_view key = settingKey(line, file.properties);
        lineGroup_.push_back(key.empty() ? section : prefixOf(section, key, false));
    }
}

std::vector<SettingGroups::Part> SettingGroups::parts(int k, size_t begin, size_t end) const
{
    const auto it = inner_.find(k);
    if (it == inner_.end()) return {Part{0, lineGroup_[size_t(k)]}};
    const std::vector<Part>& all = it->second;
    auto from = std::upper_bound(all.begin(), all.end(), begin, [](size_t at, const Part& p) { return at < p.begin; });
    if (from != all.begin()) --from;
    auto to = from;
    while (to != all.end() && to->begin < end) ++to;
    return std::vector<Part>(from, to == from ? from + 1 : to);
}

int SettingGroups::groupAt(int k, size_t at) const
{
    const auto it = inner_.find(k);
    if (it == inner_.end()) return lineGroup_[size_t(k)];
    const auto after = std::upper_bound(it->second.begin(), it->second.end(), at, [](size_t a, const Part& p) { return a < p.begin; });
    return after == it->second.begin() ? lineGroup_[size_t(k)] : std::prev(after)->group;
}

int SettingGroups::affinity(int g, int of) const
{
    const int depth = groups_[size_t(g)].depth;
    while (groups_[size_t(of)].depth > depth) of = groups_[size_t(of)].parent;
    return of == g ? 1 + depth : 0;
}

}  // namespace vemra::Detectors::parts
