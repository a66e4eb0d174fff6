#pragma once

#include "../Bytes.h"

namespace vemra::AgeIdentity {

// The 32 raw key bytes of the first "AGE-SECRET-KEY-1" line in an identity
// file's contents. Throws VemraError::io.
Bytes rawKey(const Bytes& fileContents);

// An identity file for a raw key: the upper-case key line and "\n" (75 bytes).
// Throws VemraError::io when the key is not 32 bytes.
Bytes identity(const Bytes& rawKey);

}  // namespace vemra::AgeIdentity
