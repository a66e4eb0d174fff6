#pragma once

#include "core/Secret.h"
#include "core/Text.h"

#include <QDateTime>
#include <QString>

namespace vemra {

// A secret shown in clear until `until`. The bytes stay in the secret's
// wiping buffer; the text is decoded only when a view asks for it.
struct RevealedSecret {
    RevealedSecret() : secret(Bytes{}) {}
    RevealedSecret(Secret secret, QDateTime until) : secret(std::move(secret)), until(std::move(until)) {}

    Secret secret;
    QDateTime until;

    // UTF-8 with every invalid sequence as U+FFFD.
    QString text() const { return text::decodeLossy(view(secret.bytes())); }

    bool operator==(const RevealedSecret& other) const
    {
        return until == other.until && secret.bytes() == other.secret.bytes();
    }
};

}  // namespace vemra
