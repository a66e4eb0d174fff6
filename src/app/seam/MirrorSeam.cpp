/*
 * Returns the synced-documents folder under a home directory, but only when that path is a
 * directory.
 */
#include "MirrorSeam.h"

#include <QFileInfo>

namespace vemra::seam {

std::optional<QString> iCloudDrive(const QString& home)
{
    const QString folder = home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    if (QFileInfo(folder).isDir()) return folder;
    return std::nullopt;
}

}  // namespace vemra::seam
