/*
 * Maps the environment and whether stdout is a terminal to a Caller, and turns each Caller back
 * into the name shown for it.
 */
#include "Caller.h"

namespace vemra {

Caller Caller::detect(const Environment& environment, bool stdoutIsTTY)
{
    if (!environment.value(QStringLiteral("CLAUDECODE")).isEmpty()) return agent(QStringLiteral("claude"));
    const QString named = environment.value(QStringLiteral("VEMRA_AGENT"));
    if (!named.isEmpty()) return agent(named == u"1" ? QStringLiteral("agent") : named);
    return stdoutIsTTY ? human() : pipe();
}

QString Caller::name() const
{
    switch (kind_) {
    case Kind::agent: return agentName_;
    case Kind::human: return QStringLiteral("human");
    case Kind::pipe: return QStringLiteral("pipe");
    }
    // Reached only for a Kind value outside the three enumerators, and gives an empty name.
    return {};
}

}  // namespace vemra
