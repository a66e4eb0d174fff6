#pragma once

#include "Environment.h"
#include "SSHTarget.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vemra::SSH {

// Asks the installed ssh client ("ssh -G <alias>") what `alias` resolves to.
// `environment` is the child's whole environment and where "ssh" is looked
// up. `configFile`, when given, is read instead of the user's configuration
// ("-F <file>"); ssh reads ~/.ssh/config from the password database's home,
// not $HOME, so this is how a caller points it elsewhere.
//
// Throws VemraError::usage for an alias that looks like an option (nothing is
// run), missingTool("ssh"), ssh when ssh fails or names no host, and io when
// it cannot be started.
SSHTarget resolve(const QString& alias, const Environment& environment,
                  const std::optional<QString>& configFile = std::nullopt);

// The byte the terminal sends for Control plus `key` ("c" gives 3, "]" 29),
// or none for an empty key or one beyond ASCII.
std::optional<std::uint8_t> controlByte(const QString& key);

}  // namespace vemra::SSH
