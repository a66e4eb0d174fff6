#pragma once

namespace vemra {

// What a restore brought back.
struct RestoreReport {
    int entries = 0;        // entry secret files restored into the store
    int metadataFiles = 0;  // metadata files restored into the store
    int quarantined = 0;    // sealed files restored, not counting the quarantine manifest
    bool agentRules = false;  // the copy held agent rules and they were put back

    bool operator==(const RestoreReport&) const = default;
};

}  // namespace vemra
