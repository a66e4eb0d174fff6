#pragma once

#include "Secure.h"

#include <array>
#include <optional>
#include <stdexcept>

namespace vemra::plugin {

using Point = std::array<std::uint8_t, 65>;            // uncompressed: 04 | X | Y
using CompressedPoint = std::array<std::uint8_t, 33>;  // 02|03 | X

struct CryptoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// P-256 arithmetic for the stand-in keys. Scalars are 32 big-endian bytes.
namespace P256 {

// A uniformly random scalar 1 <= d < n.
SecretBytes generateScalar();
bool isValidScalar(const SecretBytes& scalar);
// d·G. Throws CryptoError for an invalid scalar.
Point publicKey(const SecretBytes& scalar);
CompressedPoint compress(const Point& point);
// None when the bytes are not a point on the curve.
std::optional<Point> decompress(const CompressedPoint& point);

}  // namespace P256

// The age "p256tag" recipient stanza: HPKE base mode with DHKEM(P-256,
// HKDF-SHA256), HKDF-SHA256 and ChaCha20-Poly1305, info "age-encryption.org/p256tag".
namespace P256Tag {

inline constexpr const char* stanzaType = "p256tag";
inline constexpr std::size_t tagSize = 4, encSize = 65, bodySize = 32;

struct Wrapped {
    std::array<std::uint8_t, tagSize> tag;
    Point enc;
    Bytes body;
};

// Seals `fileKey` to the recipient; `ephemeral` fixes the ephemeral scalar
// (known-answer tests only), otherwise a fresh one is drawn.
Wrapped wrap(const SecretBytes& fileKey, const CompressedPoint& recipient, const SecretBytes* ephemeral = nullptr);

// The 4-byte hint that tells a key's own stanzas from others without any
// private-key operation.
std::array<std::uint8_t, tagSize> tag(const Point& enc, const CompressedPoint& recipient);

// The file key, or none when the body does not open with this key.
std::optional<SecretBytes> unwrap(const Point& enc, const Bytes& body, const SecretBytes& scalar);

}  // namespace P256Tag

}  // namespace vemra::plugin
