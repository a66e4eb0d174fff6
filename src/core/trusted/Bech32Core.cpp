/*
 * Encodes and decodes Bech32 over std::string and byte vectors. Encoding regroups 8-bit data into
 * 5-bit groups with convertBits, maps each group through the 32-character alphabet and appends six
 * checksum characters from createChecksum. Decoding splits at the last '1' and maps characters
 * back to 5-bit values. It then requires polymod over the expanded hrp and all values to equal 1,
 * drops the checksum and regroups the rest to bytes. Both directions share expand and polymod, so
 * the checksum made and the one checked agree.
 */
#include "Bech32Core.h"

namespace vemra::Bech32 {

namespace {

constexpr char alphabet[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Linear search; -1 for any other byte, including upper-case letters and every byte of a
// multi-byte UTF-8 character.
int alphabetIndex(char c)
{
    for (int i = 0; i < 32; ++i)
        if (alphabet[i] == c) return i;
    return -1;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, so skipping them counts characters
// rather than bytes.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// High three bits of each hrp byte, a zero, then the low five bits: hrp "ab" (0x61, 0x62) gives 3,
// 3, 0, 1, 2.
std::vector<std::uint8_t> expand(std::string_view hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp) out.push_back(std::uint8_t(c) >> 5);
    out.push_back(0);
    for (char c : hrp) out.push_back(std::uint8_t(c) & 31);
    return out;
}

std::uint32_t polymod(const std::vector<std::uint8_t>& values)
{
    static constexpr std::uint32_t generator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        // The five bits about to leave the 30-bit state select which generator values are folded
        // back in.
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1) chk ^= generator[i];
    }
    return chk;
}

std::vector<std::uint8_t> createChecksum(std::string_view hrp, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> values = expand(hrp);
    values.insert(values.end(), data.begin(), data.end());
    // Six zero placeholders stand where the checksum goes; the XOR with 1 makes polymod over hrp,
    // data and checksum come out as 1, the test decodeLowered applies.
    values.insert(values.end(), 6, 0);
    const std::uint32_t mod = polymod(values) ^ 1;
    std::vector<std::uint8_t> out(6);
    // Splits the 30-bit value into six 5-bit groups, most significant first.
    for (int i = 0; i < 6; ++i) out[size_t(i)] = (mod >> (5 * (5 - i))) & 31;
    return out;
}

// acc holds the pending bits at its low end and each time bits reaches `to` the top `to` of them
// are emitted; for 8 to 5 on the single byte 0xFF, group 31 leaves 3 bits, and padding shifts them
// left by 2 to give 28.
std::optional<std::vector<std::uint8_t>> convertBits(const std::vector<std::uint8_t>& data, int from, int to, bool pad)
{
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    std::vector<std::uint8_t> out;
    out.reserve(data.size() * size_t(from) / size_t(to) + 1);
    for (std::uint8_t value : data) {
        if ((value >> from) != 0) return std::nullopt;
        acc = (acc << from) | value;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back((acc >> bits) & maxv);
        }
    }
    if (pad) {
        if (bits > 0) out.push_back((acc << (to - bits)) & maxv);
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return std::nullopt;
    }
    return out;
}

std::string encodeBytes(std::string_view hrp, const std::vector<std::uint8_t>& data)
{
    const std::vector<std::uint8_t> groups = convertBits(data, 8, 5, true).value_or(std::vector<std::uint8_t> {});
    std::string out(hrp);
    out += '1';
    for (std::uint8_t g : groups) out += alphabet[g];
    for (std::uint8_t g : createChecksum(hrp, groups)) out += alphabet[g];
    return out;
}

std::variant<DecodedBytes, Failure> decodeLowered(std::string_view lowered)
{
    // The data alphabet has no '1', so the last '1' is the separator even when the hrp contains
    // one; an empty hrp is malformed.
    const size_t separator = lowered.rfind('1');
    if (separator == std::string_view::npos || separator == 0) return Failure::malformed;
    const std::string_view hrp = lowered.substr(0, separator);
    const std::string_view dataPart = lowered.substr(separator + 1);
    size_t characters = 0;
    for (char c : dataPart)
        if (!isContinuationByte(c)) ++characters;
    // The data part must at least hold the six checksum characters.
    if (characters < 6) return Failure::malformed;

    std::vector<std::uint8_t> values;
    values.reserve(dataPart.size());
    for (char c : dataPart) {
        const int index = alphabetIndex(c);
        // Non-ASCII bytes fail here, so past this loop every byte of dataPart is one character and
        // values has at least six entries.
        if (index < 0) return Failure::invalidCharacter;
        values.push_back(std::uint8_t(index));
    }
    std::vector<std::uint8_t> all = expand(hrp);
    all.insert(all.end(), values.begin(), values.end());
    if (polymod(all) != 1) return Failure::checksum;

    // The checksum was verified over all values, so its six groups are dropped before regrouping
    // to bytes.
    values.resize(values.size() - 6);
    auto bytes = convertBits(values, 5, 8, false);
    if (!bytes) return Failure::malformed;
    return DecodedBytes {std::string(hrp), std::move(*bytes)};
}

std::variant<DecodedBytes, Failure> decodeAscii(std::string_view text)
{
    // Only ASCII letters count for the case check and are folded; other bytes stay as they are for
    // decodeLowered to judge.
    bool lower = false, upper = false;
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= 'A' && c <= 'Z') {
            upper = true;
            c = char(c - 'A' + 'a');
        }
    }
    if (lower && upper) return Failure::mixedCase;
    return decodeLowered(lowered);
}

}  // namespace vemra::Bech32
