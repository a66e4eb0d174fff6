#include "SettingGroups.h"

#include "DetectorParts.h"

#include <algorithm>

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

}  // namespace

int SettingGroups::child(int parent, std::string_view name)
{
    const auto [it, added] = named_.try_emplace({parent, name}, int(groups_.size()));
    if (added) groups_.push_back(Group{parent, groups_[size_t(parent)].depth + 1});
    return it->second;
}

int SettingGroups::item(int parent)
{
    groups_.push_back(Group{parent, groups_[size_t(parent)].depth + 1});
    return int(groups_.size()) - 1;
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

int SettingGroups::affinity(int k, int i) const
{
    const int own = lineGroup_[size_t(k)];
    const int depth = groups_[size_t(own)].depth;
    int g = lineGroup_[size_t(i)];
    while (groups_[size_t(g)].depth > depth) g = groups_[size_t(g)].parent;
    return g == own ? 1 + depth : 0;
}

}  // namespace vemra::Detectors::parts
