#pragma once

#include "Environment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra::Tool {

// Searched after PATH and ~/.local/bin, in this order.
const QStringList& systemDirectories();

// An executable file named `name` on the environment's PATH (or `name` itself
// when it holds a "/"); none when there is no such file.
std::optional<QString> find(const QString& name, const Environment& environment);

// A copy of `environment` whose PATH also holds, when missing, ~/.local/bin, the
// system directories and the folder of the running executable, so tools from a
// package manager are found even under a desktop's minimal PATH. Idempotent.
// `systemDirectories` is a parameter only so tests can leave the system out.
Environment augmentedEnvironment(const Environment& environment,
                                 const QStringList& systemDirectories = Tool::systemDirectories());

}  // namespace vemra::Tool
