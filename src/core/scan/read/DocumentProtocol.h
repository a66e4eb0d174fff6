#pragma once

#include <cstdint>

// The pipe protocol between the scanner and its document helper
// (`vemra-extract`): one request, one reply, over the helper's stdin/stdout,
// both on one machine so fields are in native byte order.
namespace vemra::documentProtocol {

inline constexpr uint32_t requestMagic = 0x31515856;  // "VXQ1"
inline constexpr uint32_t replyMagic = 0x31415856;    // "VXA1"
inline constexpr uint64_t maximumPayload = 64ull << 20;

enum class Type : uint32_t { image = 1, pdf = 2 };

struct RequestHeader {
    uint32_t magic = requestMagic;
    Type type = Type::image;
    uint32_t readImages = 0;
    uint32_t reserved = 0;
    uint64_t length = 0;  // the file's bytes follow
};

struct ReplyHeader {
    uint32_t magic = replyMagic;
    uint32_t hasText = 0;
    uint32_t fromImage = 0;
    uint32_t reserved = 0;
    uint64_t length = 0;  // UTF-8 text follows
};

}  // namespace vemra::documentProtocol
