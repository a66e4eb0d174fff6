#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vemra {

// Which secret of a server a server entry holds.
enum class ServerSecret { sudo, login, keyPassphrase, database };

namespace serverSecret {

inline constexpr std::array<ServerSecret, 4> allCases{ServerSecret::sudo, ServerSecret::login,
                                                      ServerSecret::keyPassphrase, ServerSecret::database};

QString rawValue(ServerSecret secret);
std::optional<ServerSecret> fromRawValue(const QString& raw);
QString label(ServerSecret secret);

}  // namespace serverSecret

}  // namespace vemra
