#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>

namespace vemra {

// A depth-first walk of one folder on openat/fstatat: symbolic links are never
// followed, a folder that cannot be opened is passed over, names come in byte
// order, and at most a few descriptors are open whatever the depth (parents
// are reopened through ".." and checked by device and inode).
class FolderWalker {
public:
    struct Item {
        int folder;                // descriptor of the folder that holds the item
        const char* name;          // its name in that folder
        const std::string& path;   // the whole path (may exceed PATH_MAX)
        const struct stat& status; // not following a link
        dev_t folderDevice;        // device of the folder that holds the item
    };
    // For a folder: whether to go into it. Ignored for other items.
    using Visit = std::function<bool(const Item&)>;
    using ShouldStop = std::function<bool()>;

    // `root` must name a folder. The stop test is asked before every item;
    // true ends the walk. Returns 0, or the errno of a root that could not be
    // opened (nothing is visited then).
    static int walk(const std::string& root, const Visit& visit, const ShouldStop& shouldStop = {});
};

}  // namespace vemra
