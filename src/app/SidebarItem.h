#pragma once

#include "FolderGroup.h"

#include <QHashFunctions>

namespace vemra {

// What the sidebar has chosen.
struct SidebarItem {
    enum class Kind { all, group, trash, audit, importer };

    Kind kind = Kind::all;
    FolderGroup group;  // for `group` only

    static SidebarItem all() { return {Kind::all, {}}; }
    static SidebarItem forGroup(FolderGroup group) { return {Kind::group, std::move(group)}; }
    static SidebarItem trash() { return {Kind::trash, {}}; }
    static SidebarItem audit() { return {Kind::audit, {}}; }
    static SidebarItem importer() { return {Kind::importer, {}}; }

    // Views of entries (all or a group) against the trash, audit and import views.
    bool showsEntries() const { return kind == Kind::all || kind == Kind::group; }

    bool operator==(const SidebarItem& other) const
    {
        return kind == other.kind && (kind != Kind::group || group == other.group);
    }
};

inline size_t qHash(const SidebarItem& item, size_t seed = 0)
{
    return item.kind == SidebarItem::Kind::group ? qHashMulti(seed, int(item.kind), item.group)
                                                 : qHashMulti(seed, int(item.kind));
}

}  // namespace vemra
