#pragma once

#include "Escapes.h"

#include <optional>
#include <string_view>

// What the decoders of a file's notation and the readings of a line in every
// notation share: the decoded line as it is built, and the escapes' parts.
namespace vemra::escapes::parts {

// Unicode noncharacters: never part of text that is interchanged. Markup's
// "&lt;" stands in for a "<" that ends no value.
constexpr char32_t doubleStandIn = 0xFDD0, singleStandIn = 0xFDD1, dollarStandIn = 0xFDD2, lessThanStandIn = 0xFDD3;

inline bool isHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

class Builder {
public:
    explicit Builder(std::string_view line) : line_(line) { out_.text.reserve(line.size()); }

    void copy(size_t at, size_t n = 1)
    {
        for (size_t k = 0; k < n; ++k) put(line_[at + k], at + k);
    }
    // The escape at `at` stands for `c`.
    void scalar(char32_t c, size_t at)
    {
        if (c == U'"') c = doubleStandIn;
        else if (c == U'\'') c = singleStandIn;
        else if (c == U'$') c = dollarStandIn;
        literal(c, at);
    }
    // The escape at `at` stands for `c` itself, a quote a quote.
    void literal(char32_t c, size_t at)
    {
        char bytes[4];
        size_t n;
        if (c < 0x80) { bytes[0] = char(c); n = 1; }
        else if (c < 0x800) { bytes[0] = char(0xC0 | (c >> 6)); bytes[1] = char(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000) { bytes[0] = char(0xE0 | (c >> 12)); bytes[1] = char(0x80 | ((c >> 6) & 0x3F)); bytes[2] = char(0x80 | (c & 0x3F)); n = 3; }
        else { bytes[0] = char(0xF0 | (c >> 18)); bytes[1] = char(0x80 | ((c >> 12) & 0x3F)); bytes[2] = char(0x80 | ((c >> 6) & 0x3F)); bytes[3] = char(0x80 | (c & 0x3F)); n = 4; }
        for (size_t k = 0; k < n; ++k) put(bytes[k], at);
        changed_ = true;
    }
    std::optional<DecodedLine> finish() &&
    {
        if (!changed_) return std::nullopt;
        out_.from.push_back(int(line_.size()));
        return std::move(out_);
    }
    void put(char c, size_t from)
    {
        out_.text.push_back(c);
        out_.from.push_back(int(from));
    }
    void markChanged() { changed_ = true; }
    const DecodedLine& sofar() const { return out_; }

private:
    std::string_view line_;
    DecodedLine out_;
    bool changed_ = false;
};

// A scalar that may replace its escape: no control character, no line break,
// no surrogate.
bool decodable(char32_t c);
// `digits` hexadecimal digits at `at`; nothing when they are not all there.
std::optional<char32_t> hexAt(std::string_view line, size_t at, size_t digits);
// The scalar a "\uXXXX" escape at `at` stands for, with a following low
// surrogate's escape when it is a high one; `length` is the escape's length.
std::optional<char32_t> unicodeEscape(std::string_view line, size_t at, size_t& length);
// The octal escape at `at` ("\\101") as a language reads it: its length and
// the number it writes, or a length of 0. Three digits write at most 0377,
// but in Python.
size_t octalEscape(std::string_view line, size_t at, Octal octal, unsigned& value);
// Octal escapes from `at` as the language reads them: one character, or a
// run of bytes, as UTF-8 when they make it and else each a Latin-1 letter;
// with `literal`, quotes as themselves. Returns the raw length consumed, 0
// when they stand for no character that may replace them (a NUL, a control
// character).
size_t octalEscapes(std::string_view line, size_t at, Octal octal, Builder& out, bool literal = false);
// Markup's entities undone; `literal`: the characters as themselves, quotes
// without stand-ins.
std::optional<DecodedLine> decodeEntities(std::string_view line, bool literal = false);

}  // namespace vemra::escapes::parts
