#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// An ssh alias as the ssh client resolves it.
struct SSHTarget {
    QString alias;                 // as given
    QString hostname;              // what ssh would connect to
    std::optional<QString> user;   // as ssh reports it
    std::optional<QString> port;   // as text, as ssh printed it
    QStringList identityFiles;     // in ssh's order, only those that exist, as printed

    // The part of `alias` after its last "@".
    QString aliasName() const;

    bool operator==(const SSHTarget&) const = default;
};

}  // namespace vemra
