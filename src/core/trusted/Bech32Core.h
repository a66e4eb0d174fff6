#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The Qt-free heart of Bech32 (BIP-173, checksum constant 1, no length limit),
// shared by the core and by the age plug-in, which must start fast and so does
// not load Qt. Bech32.h wraps it for QString callers.
namespace vemra::Bech32 {

enum class Failure { mixedCase, malformed, invalidCharacter, checksum };

struct DecodedBytes {
    std::string hrp;  // lower case
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> expand(std::string_view hrp);
std::uint32_t polymod(const std::vector<std::uint8_t>& values);
std::vector<std::uint8_t> createChecksum(std::string_view hrp, const std::vector<std::uint8_t>& data);
// Regroups `from`-bit groups into `to`-bit groups; none when the input cannot be
// regrouped (a value too wide, or without padding, leftover bits that are too
// many or not zero).
std::optional<std::vector<std::uint8_t>> convertBits(const std::vector<std::uint8_t>& data, int from, int to, bool pad);

// Lower-case text for an ASCII hrp and 8-bit data.
std::string encodeBytes(std::string_view hrp, const std::vector<std::uint8_t>& data);

// Decodes UTF-8 text that is already lower case (the case check is the
// caller's, since what counts as a case differs between callers).
std::variant<DecodedBytes, Failure> decodeLowered(std::string_view lowered);

// Decodes ASCII text in all upper or all lower case.
std::variant<DecodedBytes, Failure> decodeAscii(std::string_view text);

}  // namespace vemra::Bech32
