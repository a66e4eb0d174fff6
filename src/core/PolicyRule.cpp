/*
 * Maps a rule kind to and from its exact word, and writes a rule as one space-separated line: kind
 * deny, pattern *.pem and command ssh give "deny *.pem ssh".
 */
#include "PolicyRule.h"

namespace vemra {

QString PolicyRule::rawValue(Kind kind) { return kind == Kind::allow ? QStringLiteral("allow") : QStringLiteral("deny"); }

std::optional<PolicyRule::Kind> PolicyRule::kindFromRaw(const QString& raw)
{
    if (raw == u"allow") return Kind::allow;
    if (raw == u"deny") return Kind::deny;
    return std::nullopt;
}

QString PolicyRule::line() const
{
    QString text = rawValue(kind) + u' ' + pattern;
    if (command) text += u' ' + *command;
    return text;
}

}  // namespace vemra
