#pragma once

#include <QDateTime>

namespace vemra {

// The result of one mirror run.
struct MirrorReport {
    int copied = 0;   // files written into the copy
    int removed = 0;  // files deleted from it, plus one per whole folder deleted
    int entries = 0;  // entries in the vault's store at the end of the run
    QDateTime finishedAt;  // UTC, whole seconds; also the manifest's "updated"

    bool operator==(const MirrorReport&) const = default;
};

}  // namespace vemra
