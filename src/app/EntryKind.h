#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vemra {

// The kinds of entry the new-entry form offers.
enum class EntryKind { server, account, accessKey, recovery, note, file };

namespace entryKind {

inline constexpr std::array<EntryKind, 6> allCases{EntryKind::server,   EntryKind::account, EntryKind::accessKey,
                                                   EntryKind::recovery, EntryKind::note,    EntryKind::file};

QString rawValue(EntryKind kind);
// Exact, case-sensitive.
std::optional<EntryKind> fromRawValue(const QString& raw);
QString label(EntryKind kind);
// The symbol of the kind's sidebar group.
QString symbol(EntryKind kind);
// Recovery codes and notes are edited as multi-line text.
bool isMultiline(EntryKind kind);

}  // namespace entryKind

}  // namespace vemra
