#pragma once

#include "core/EntryName.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace vemra {

// The ten kinds by which entry lists are filtered and counted, told from the
// name alone. Declaration order is display order.
enum class EntryFilterKind { sudo, login, keyPassphrase, database, account, accessKey, recovery, note, file, other };

namespace entryFilterKind {

inline constexpr std::array<EntryFilterKind, 10> allCases{
    EntryFilterKind::sudo,      EntryFilterKind::login,    EntryFilterKind::keyPassphrase, EntryFilterKind::database,
    EntryFilterKind::account,   EntryFilterKind::accessKey, EntryFilterKind::recovery,     EntryFilterKind::note,
    EntryFilterKind::file,      EntryFilterKind::other};

EntryFilterKind of(const EntryName& name);
QString rawValue(EntryFilterKind kind);
std::optional<EntryFilterKind> fromRawValue(const QString& raw);
QString label(EntryFilterKind kind);

}  // namespace entryFilterKind

inline size_t qHash(EntryFilterKind kind, size_t seed = 0) { return qHash(entryFilterKind::rawValue(kind), seed); }

}  // namespace vemra
