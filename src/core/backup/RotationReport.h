#pragma once

#include <QString>

namespace vemra {

// The result of a backup key replacement.
struct RotationReport {
    int files = 0;  // files re-encrypted, store and quarantine together
    QString oldRecipient;
    QString newRecipient;  // as passed in

    bool operator==(const RotationReport&) const = default;
};

}  // namespace vemra
