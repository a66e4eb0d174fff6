#pragma once

#include "Bytes.h"
#include "Environment.h"
#include "Masker.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra::Runner {

// Runs `command` (program name, then arguments) with exactly `environment`,
// which is also where the program is looked up, and returns its exit status
// (128 + N when signal N ended it). `stdinPrefix`, when given, is what the
// child reads first; after it comes this process's standard input unless that
// is a terminal. With a non-empty `masking` the child's output passes through
// one Masker per stream before reaching this process's stdout and stderr.
//
// SIGINT and SIGTERM sent to this process go to the child instead; afterwards
// both stay ignored here. Call it before starting other threads, or with both
// signals blocked in them, so no other thread takes those signals.
//
// Throws VemraError::usage for an empty command, missingTool when the program
// is not found, io when it cannot be started.
std::int32_t run(const QStringList& command, const Environment& environment, const std::optional<Bytes>& stdinPrefix,
                 const std::vector<MaskSecret>& masking);

// As above, but runs exactly the file `executable`, with `command` (argv[0]
// first) as its arguments: for a caller that judged that file beforehand.
std::int32_t run(const QString& executable, const QStringList& command, const Environment& environment,
                 const std::optional<Bytes>& stdinPrefix, const std::vector<MaskSecret>& masking);

}  // namespace vemra::Runner
