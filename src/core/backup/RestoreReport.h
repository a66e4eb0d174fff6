#pragma once

#include <QStringList>

namespace vemra {

// What a restore brought back.
struct RestoreReport {
    enum class Rules {
        none,      // the copy holds no agent rules: agents follow the defaults
        restored,  // the copy's rules were put back
        refused,   // the copy's rules could not be read or opened: every agent read is refused
    };

    int entries = 0;        // entry secret files restored into the store
    int metadataFiles = 0;  // metadata files restored into the store
    int quarantined = 0;    // sealed files restored, not counting the quarantine manifest
    Rules agentRules = Rules::none;
    // Files of the copy's unsettled folders the backup key does not open,
    // left out, by their path below the store.
    QStringList notRestored;

    bool operator==(const RestoreReport&) const = default;
};

}  // namespace vemra
