#pragma once

#include "TrustedPerson.h"

#include <QString>
#include <QStringList>

namespace vemra {

// One person's recovery-page words; held in memory only.
struct TrustedShare {
    TrustedPerson person;
    // The SLIP-39 words separated by single spaces.
    QString mnemonic;

    // The mnemonic split at " ", empty pieces dropped.
    QStringList words() const { return mnemonic.split(u' ', Qt::SkipEmptyParts); }

    bool operator==(const TrustedShare&) const = default;
};

}  // namespace vemra
