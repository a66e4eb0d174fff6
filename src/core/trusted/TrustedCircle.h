#pragma once

#include "TrustedPerson.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vemra {

// Who holds a recovery page, how many pages are needed, and for which backup key.
struct TrustedCircle {
    std::vector<TrustedPerson> people;
    int threshold = 1;
    QDateTime created;
    QString backupRecipient;
    bool legacyContactConfirmed = false;

    // "Ann alone", "any one of 3 people", "all 3 people together", "any 3 of 5 people".
    QString summary() const;

    bool operator==(const TrustedCircle&) const = default;
};

}  // namespace vemra
