#pragma once

#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::Detectors::parts {

struct FileTraits;

// Which group of settings each line of a text belongs to: the prefix of a
// dotted key ("spring.datasource" of "spring.datasource.url="), an INI or
// TOML section, a YAML key's parents and list item. Groups nest: a section
// holds its keys' prefixes, a YAML parent its children. Lines outside any
// group (plain notes) all belong to the outermost one.
class SettingGroups {
public:
    SettingGroups(const std::vector<std::string_view>& lines, const FileTraits& file);

    // How closely what line `k` says belongs with line `i`: 0 when `k` lies
    // in another group; else 1 + the depth of `k`'s group, which holds `i`'s
    // (is it or one of its parents).
    int affinity(int k, int i) const;

private:
    struct Group {
        int parent;
        int depth;
    };
    int child(int parent, std::string_view name);
    int item(int parent);
    int prefixOf(int group, std::string_view key, bool whole);

    std::vector<Group> groups_{{-1, 0}};
    std::map<std::pair<int, std::string_view>, int> named_;
    std::vector<int> lineGroup_;
};

}  // namespace vemra::Detectors::parts
