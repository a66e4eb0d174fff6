#pragma once

#include "Caller.h"
#include "EntryName.h"
#include "Purpose.h"

#include <QString>
#include <QStringList>

namespace vemra {

// The texts shown in the confirmation prompt when a key is used: English, or
// Dutch when the first preferred language starts with "nl".
class Reason {
public:
    static QString text(const EntryName& entry, const Purpose& purpose, const Caller& caller, const QStringList& languages);
    static QString setupCheck(const QStringList& languages);
    static QString quarantineRestore(const QString& file, const QStringList& languages);
    static QString trustedShares(const QStringList& languages);
    static QString keychainRead(const QStringList& languages);
    // The purpose phrase used inside text().
    static QString describe(const Purpose& purpose, bool dutch);

    static bool prefersDutch(const QStringList& languages);
};

}  // namespace vemra
