#pragma once

#include "core/Paths.h"

#include <QString>

#include <optional>

namespace vemra::KeyFilePlace {

// Why a new backup key file may not be saved at `path`, asked before its key
// is made so that nothing starts; none when it may. Refused: a place inside
// the vault's own folder (a restore replaces what lies there, the vault's
// sweeps clear it, the store takes it for an entry, and the key would go
// down with the vault it must bring back); a place that a run into the vault
// copy at `mirror` writes or clears (Mirror::ownedPlace); and a name that
// something bears already, since a new key file never replaces a file.
// Places are compared as they really are, links and ".." resolved.
std::optional<QString> problem(const Paths& paths, const std::optional<QString>& mirror, const QString& path);

}  // namespace vemra::KeyFilePlace
