#pragma once

#include "PluginProtocol.h"

#include <string>

namespace vemra::plugin {

// Runs the presence prompt program `path` (AGE_PLUGIN_SE_PROMPT) with the
// reason as its one argument: exit 0 approves; any other exit, a signal, a
// failure to start or the time limit declines. No path: unavailable. The
// program gets /dev/null for stdin and stdout, which is the protocol pipe,
// and is killed when this process ends.
PromptOutcome runPromptProgram(const char* path, const std::string& reason, int timeoutMilliseconds = 120000);

}  // namespace vemra::plugin
