#pragma once

#include "P256Tag.h"

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::plugin {

// A key or recipient text that cannot be used; the message says why.
struct KeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class AccessControl : std::uint8_t { none = 0x00, anyBiometry = 0x01 };
std::optional<AccessControl> accessControlNamed(std::string_view name);
const char* nameOf(AccessControl access);

// age runs age-plugin-NAME for a recipient "age1NAME1…".
enum class RecipientType { se, tag };
std::optional<RecipientType> recipientTypeNamed(std::string_view name);

inline constexpr std::string_view identityPrefix = "AGE-PLUGIN-SE-1";

struct Identity {
    AccessControl access = AccessControl::anyBiometry;
    SecretBytes scalar;  // 32 bytes, 1 <= d < n

    static Identity generate(AccessControl access);
    CompressedPoint publicKey() const;
};

// "AGE-PLUGIN-SE-1…": version 1, access control, scalar; upper case.
std::string encodeIdentity(const Identity& identity);
// Throws KeyError.
Identity parseIdentity(std::string_view text);

std::string encodeRecipient(const CompressedPoint& point, RecipientType type);
// Accepts "age1tag1…" and "age1se1…". Throws KeyError.
CompressedPoint parseRecipient(std::string_view text);

// The identity file: comment lines with the creation time, access control and
// recipient, then the identity line.
std::string identityFile(const Identity& identity, RecipientType type, std::time_t created);
// Every identity line of an identity file ("#" and empty lines skipped). Throws
// KeyError for any other line.
std::vector<Identity> parseIdentityFile(std::string_view contents);

}  // namespace vemra::plugin
