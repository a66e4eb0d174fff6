#include "KeyFilePlace.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"

namespace vemra::KeyFilePlace {

namespace S = BackupStrings;

std::optional<QString> problem(const Paths& paths, const std::optional<QString>& mirror, const QString& path)
{
    const QString target = FileTree::realPath(path);
    if (const QString root = FileTree::realPath(paths.root()); FileTree::within(target, root))
        return S::keyFileInVault.arg(path, paths.root());
    if (mirror)
        if (const std::optional<QString> owned = Mirror::ownedPlace(*mirror, path))
            return S::keyFileInCopy.arg(path, *owned, *mirror);
    // A link at the name counts as a file there, whatever it points to.
    if (FileTree::exists(path)) return S::keyFileExists.arg(path);
    return std::nullopt;
}

}  // namespace vemra::KeyFilePlace
