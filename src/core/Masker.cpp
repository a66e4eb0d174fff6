#include "Masker.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vemra {

namespace {

void append(Bytes& out, const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); }

std::size_t pairIndex(const std::uint8_t* at) { return std::size_t(at[0]) << 8 | at[1]; }

}  // namespace

Masker::Masker(const std::vector<MaskSecret>& secrets)
{
    std::set<Bytes> seen;
    for (const MaskSecret& s : secrets) {
        Bytes bytes = toBytes(s.value);
        if (bytes.size() < minimumLength || !seen.insert(bytes).second) continue;
        patterns_.push_back({std::move(bytes), QStringLiteral("[secret:%1]").arg(s.label).toUtf8()});
    }
    std::stable_sort(patterns_.begin(), patterns_.end(),
                     [](const Pattern& a, const Pattern& b) { return a.bytes.size() > b.bytes.size(); });
    if (patterns_.empty()) return;

    maxLength_ = patterns_.front().bytes.size();
    minLength_ = patterns_.back().bytes.size();
    for (std::uint32_t i = 0; i < patterns_.size(); ++i) byFirstByte_[patterns_[i].bytes[0]].push_back(i);

    // minLength_ is at least 4, so a window always holds the two bytes read.
    const std::size_t window = std::min<std::size_t>(minLength_, 255);
    shift_.assign(65536, std::uint8_t(window - 1));
    for (const Pattern& p : patterns_) {
        for (std::size_t end = 1; end < window; ++end) {
            std::uint8_t& s = shift_[pairIndex(&p.bytes[end - 1])];
            s = std::min<std::uint8_t>(s, std::uint8_t(window - 1 - end));
        }
    }
}

bool Masker::matchesAt(const Pattern& p, const std::uint8_t* at, std::size_t remaining) const
{
    return p.bytes.size() <= remaining && std::memcmp(at, p.bytes.data(), p.bytes.size()) == 0;
}

const Masker::Pattern* Masker::matchAt(const std::uint8_t* at, std::size_t remaining) const
{
    for (std::uint32_t i : byFirstByte_[*at]) {
        if (matchesAt(patterns_[i], at, remaining)) return &patterns_[i];
    }
    return nullptr;
}

bool Masker::isPrefixOfAnyPattern(const std::uint8_t* at, std::size_t remaining) const
{
    for (std::uint32_t i : byFirstByte_[*at]) {
        const Bytes& b = patterns_[i].bytes;
        if (b.size() > remaining && std::memcmp(at, b.data(), remaining) == 0) return true;
    }
    return false;
}

Bytes Masker::feed(QByteArrayView data)
{
    const auto* incoming = reinterpret_cast<const std::uint8_t*>(data.data());
    if (patterns_.empty()) return Bytes(incoming, incoming + data.size());

    Bytes buffer;
    buffer.swap(carry_);
    append(buffer, incoming, std::size_t(data.size()));
    const std::size_t n = buffer.size();
    Bytes out;
    if (n == 0) return out;
    out.reserve(n);
    const std::uint8_t* b = buffer.data();

    // Where every pattern can be compared in full nothing is held back, so the
    // skip table may jump over places where no pattern starts. The result is
    // the same as comparing every pattern at every position.
    std::size_t i = 0;  // first byte not yet written out
    if (n >= maxLength_) {
        const std::size_t last = n - maxLength_;  // last start with room for every pattern
        const std::size_t window = std::min<std::size_t>(minLength_, 255);
        std::size_t p = 0;
        while (p <= last) {
            const std::uint8_t s = shift_[pairIndex(b + p + window - 2)];
            if (s != 0) {
                p += s;
                continue;
            }
            if (const Pattern* m = matchAt(b + p, n - p)) {
                append(out, b + i, p - i);
                append(out, reinterpret_cast<const std::uint8_t*>(m->replacement.constData()),
                       std::size_t(m->replacement.size()));
                p += m->bytes.size();
                i = p;
            } else {
                ++p;
            }
        }
        // A replacement may have carried the position past `last`.
        const std::size_t tailStart = std::max(i, last + 1);
        append(out, b + i, tailStart - i);
        i = tailStart;
    }

    // Fewer than maxLength_ bytes remain: position by position, holding back a
    // tail that begins some longer pattern.
    while (i < n) {
        if (const Pattern* m = matchAt(b + i, n - i)) {
            append(out, reinterpret_cast<const std::uint8_t*>(m->replacement.constData()),
                   std::size_t(m->replacement.size()));
            i += m->bytes.size();
            continue;
        }
        if (n - i < maxLength_ && isPrefixOfAnyPattern(b + i, n - i)) {
            carry_.assign(b + i, b + n);
            break;
        }
        out.push_back(b[i]);
        ++i;
    }
    return out;
}

Bytes Masker::flush()
{
    Bytes out;
    out.swap(carry_);
    return out;
}

}  // namespace vemra
