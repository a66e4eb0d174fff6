#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vemra {

// The result of one mirror run.
struct MirrorReport {
    int copied = 0;   // files written into the copy
    int removed = 0;  // files deleted from it, plus one per whole folder deleted
    int entries = 0;  // entries in the vault's store at the end of the run
    QDateTime finishedAt;  // UTC, whole seconds; also the manifest's "updated"
    // Why the program archive beside the copy was not brought up to date;
    // none when it was, or already was.
    std::optional<QString> archiveNotWritten;

    bool operator==(const MirrorReport&) const = default;
};

}  // namespace vemra
