/*
 * Maps each ServerSecret to its stored raw string and its display label through one table.
 */
#include "ServerSecret.h"

namespace vemra::serverSecret {

namespace {

struct Row {
    ServerSecret secret;
    const char* raw;
    const char* label;
};

// rawValue and label index this table by the enum's numeric value, so the rows must stay in enum
// order.
constexpr Row rows[] = {
    {ServerSecret::sudo, "sudo", "Sudo password"},
    {ServerSecret::login, "login", "Login password"},
    {ServerSecret::keyPassphrase, "keyPassphrase", "SSH key passphrase"},
    {ServerSecret::database, "database", "Database password"},
};

}  // namespace

QString rawValue(ServerSecret secret) { return QString::fromLatin1(rows[static_cast<int>(secret)].raw); }

std::optional<ServerSecret> fromRawValue(const QString& raw)
{
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw)) return r.secret;
    return std::nullopt;
}

QString label(ServerSecret secret) { return QString::fromLatin1(rows[static_cast<int>(secret)].label); }

}  // namespace vemra::serverSecret
