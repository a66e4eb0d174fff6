#pragma once

#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vemra::Detectors::parts {

struct FileTraits;

// Which group of settings each line of a text belongs to: the prefix of a
// dotted key ("spring.datasource" of "spring.datasource.url="), an INI or
// TOML section, a YAML key's parents and list item. Groups nest: a section
// holds its keys' prefixes, a YAML parent its children. Lines outside any
// group (plain notes) all belong to the outermost one.
// Some groups are closed: what they say is theirs alone. In a shell's
// history each command is one; in markup each list item, table row and
// paragraph, which may begin and end inside a line, so a line may have
// parts in several groups.
class SettingGroups {
public:
    SettingGroups(const std::vector<std::string_view>& lines, const FileTraits& file);

    // A part of a line from byte `begin` to the next part or the line's end.
    struct Part {
        size_t begin;
        int group;
    };
    // The parts of line `k` that bytes [begin, end) lie in, in order; most
    // lines have one, from 0.
    std::vector<Part> parts(int k, size_t begin, size_t end) const;
    // The group of line `k` at byte `at`.
    int groupAt(int k, size_t at) const;

    // How closely what group `g` says belongs with group `of`: 0 when `g`
    // is another group; else 1 + the depth of `g`, which holds `of` (is it or
    // one of its parents).
    int affinity(int g, int of) const;
    // Whether `g` lies in a closed group, or is one.
    bool closed(int g) const { return groups_[size_t(g)].closed; }

private:
    struct Group {
        int parent;
        int depth;
        bool closed = false;
    };
    int child(int parent, std::string_view name);
    int item(int parent, bool closed = false);
    int prefixOf(int group, std::string_view key, bool whole);
    void commands(const std::vector<std::string_view>& lines);
    void markupItems(const std::vector<std::string_view>& lines);

    std::vector<Group> groups_{{-1, 0}};
    std::map<std::pair<int, std::string_view>, int> named_;
    std::vector<int> lineGroup_;  // at each line's start
    std::unordered_map<int, std::vector<Part>> inner_;  // the parts of lines whose group changes inside them
};

}  // namespace vemra::Detectors::parts
