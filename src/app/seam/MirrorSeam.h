#pragma once

// Stand-in for the encrypted mirror until it lands: the one call the model's
// automatic mirror run makes, and the synced-folder default.

#include "core/Paths.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vemra::seam {

struct MirrorReport {
    int copied = 0;
    int removed = 0;
    int entries = 0;
    QDateTime finishedAt;
    bool operator==(const MirrorReport&) const = default;
};

class MirrorSeam {
public:
    virtual ~MirrorSeam() = default;
    // Brings the copy of the vault in `destination` up to date; runs on the
    // vault worker; throws on failure.
    virtual MirrorReport sync(const Paths& paths, const QString& destination) = 0;
};

// The macOS synced folder below `home`, when it exists; absent on Linux as a
// rule, which leaves the mirror off by default.
std::optional<QString> iCloudDrive(const QString& home);

}  // namespace vemra::seam
