#pragma once

#include "EntryName.h"
#include "SSHTarget.h"
#include "Store.h"

#include <QString>

#include <optional>

namespace vemra::Resolver {

// Which entry holds a secret a terminal program needs, when the user names
// none: the vault's conventional names first, then a search of the metadata.
// Never decrypts a secret. Fails only as Store::search does.

std::optional<EntryName> sudoEntry(const SSHTarget& target, const Store& store);
std::optional<EntryName> keyPassphraseEntry(const QString& keyPath, const Store& store);
std::optional<EntryName> passwordEntry(const std::optional<QString>& user, const QString& host, const Store& store);

}  // namespace vemra::Resolver
