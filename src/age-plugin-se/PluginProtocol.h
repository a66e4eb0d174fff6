#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace vemra::plugin {

// What the presence prompt program said; `unavailable` when none is set, so
// age's own yes/no question on the terminal is tried next.
enum class PromptOutcome { approved, declined, unavailable };
using PromptProgram = std::function<PromptOutcome(const std::string& reason)>;

inline constexpr const char* declinedMessage = "presence check declined";

// The two state machines age drives over the plug-in's stdin and stdout.
// Return the process exit status; protocol failures travel to age as "error"
// commands, since age discards the plug-in's stderr.
int runRecipientV1(std::istream& in, std::ostream& out);

// `reason` is shown by the presence check of keys whose access control asks
// for one; it runs at most once, and only for a stanza that carries the key's tag.
int runIdentityV1(std::istream& in, std::ostream& out, const PromptProgram& prompt, const std::string& reason);

}  // namespace vemra::plugin
