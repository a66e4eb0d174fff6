#pragma once

#include "Bech32Core.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra::Bech32 {

// BIP-173 Bech32 (checksum constant 1, not Bech32m) without the 90-character
// limit: age keys and recipients are longer.

struct Decoded {
    QString hrp;
    std::vector<std::uint8_t> data;
};

// Lower-case text: hrp, "1", the data in 5-bit groups, six checksum characters.
QString encode(const QString& hrp, const std::vector<std::uint8_t>& data);

// Throws VemraError::io with "mixed case in the key", "malformed key",
// "invalid character in the key" or "the key checksum does not match".
Decoded decode(const QString& text);

std::vector<std::uint8_t> expand(const QByteArray& hrp);
std::vector<std::uint8_t> createChecksum(const QByteArray& hrp, const std::vector<std::uint8_t>& data);

// The error text of a decoding failure.
QString failureText(Failure failure);

}  // namespace vemra::Bech32
