#pragma once

#include <QString>
#include <QStringList>

namespace vemra {

// The result of a backup key replacement.
struct RotationReport {
    int files = 0;  // files re-encrypted, store and quarantine together
    QString oldRecipient;
    QString newRecipient;  // as passed in
    // Files of the store's unsettled folders the old key does not open, left
    // as they were, by their path below the store.
    QStringList left;

    bool operator==(const RotationReport&) const = default;
};

}  // namespace vemra
