#pragma once

#include "Bytes.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vemra {

// One secret to hide in a command's output, and the name shown instead of it.
struct MaskSecret {
    QString value;
    QString label;
};

// A streaming filter that replaces every known secret value in a byte stream
// by "[secret:<label>]", also when a value is split across chunks. One masker
// serves one stream; it is not safe for concurrent use.
class Masker final {
public:
    // Values shorter than this many UTF-8 bytes are never masked: they would
    // hide ordinary words.
    static constexpr std::size_t minimumLength = 4;

    explicit Masker(const std::vector<MaskSecret>& secrets);
    Masker(const Masker&) = delete;
    Masker& operator=(const Masker&) = delete;

    bool isEmpty() const { return patterns_.empty(); }

    // The bytes of `data` (after what an earlier call held back) that can be
    // written now, with secrets replaced. A tail that may still become a secret
    // is held back for the next call.
    Bytes feed(QByteArrayView data);

    // At the end of the stream: the bytes held back, with the secrets among
    // them replaced.
    Bytes flush();

private:
    struct Pattern {
        Bytes bytes;
        QByteArray replacement;
    };

    // feed, or at the end of the stream (nothing held back) flush.
    Bytes scan(QByteArrayView data, bool endOfStream);
    bool matchesAt(const Pattern& p, const std::uint8_t* at, std::size_t remaining) const;
    // The first pattern (longest first) that matches at `at`, or null.
    const Pattern* matchAt(const std::uint8_t* at, std::size_t remaining) const;
    bool isPrefixOfAnyPattern(const std::uint8_t* at, std::size_t remaining) const;

    std::vector<Pattern> patterns_;  // longest first, stable
    std::size_t maxLength_ = 0;
    std::size_t minLength_ = 0;
    Bytes carry_;

    // Candidates by first byte, in pattern order, so a position is compared
    // only with the patterns that can start there.
    std::array<std::vector<std::uint32_t>, 256> byFirstByte_;
    // Wu-Manber skip table over (a hash of) the last three bytes of a window
    // as long as the shortest pattern: how far the window may move without
    // passing a place where the first minLength_ bytes of a pattern could start.
    std::vector<std::uint8_t> shift_;
};

}  // namespace vemra
