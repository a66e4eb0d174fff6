#include "Masker.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vemra {

namespace {

void append(Bytes& out, const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); }

// Appends with memcpy into a buffer sized ahead; element-wise vector inserts
// are the slowest part of a feed otherwise.
class Output {
public:
    explicit Output(std::size_t expected) { bytes_.resize(expected); }
    void put(const std::uint8_t* data, std::size_t size)
    {
        if (size == 0) return;
        if (length_ + size > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, length_ + size));
        std::memcpy(bytes_.data() + length_, data, size);
        length_ += size;
    }
    void put(const QByteArray& data) { put(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())); }
    Bytes take()
    {
        bytes_.resize(length_);
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::size_t length_ = 0;
};

// Hash of the three bytes ending a window.
std::size_t tripleIndex(const std::uint8_t* at)
{
    return ((std::size_t(at[0]) << 10) ^ (std::size_t(at[1]) << 5) ^ at[2]) & 0xFFFF;
}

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

    // minLength_ is at least 4, so a window always holds the three bytes read.
    const std::size_t window = std::min<std::size_t>(minLength_, 255);
    shift_.assign(65536, std::uint8_t(window - 2));
    for (const Pattern& p : patterns_) {
        for (std::size_t end = 2; end < window; ++end) {
            std::uint8_t& s = shift_[tripleIndex(&p.bytes[end - 2])];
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

Bytes Masker::feed(QByteArrayView data) { return scan(data, false); }

Bytes Masker::scan(QByteArrayView data, bool endOfStream)
{
    const auto* incoming = reinterpret_cast<const std::uint8_t*>(data.data());
    if (patterns_.empty()) return Bytes(incoming, incoming + data.size());

    // Only a held-back tail needs joining to the new data.
    Bytes joined;
    const std::uint8_t* b = incoming;
    std::size_t n = std::size_t(data.size());
    if (!carry_.empty()) {
        joined.swap(carry_);
        append(joined, incoming, n);
        b = joined.data();
        n = joined.size();
    }
    if (n == 0) return {};
    Output out(n);

    // Where every pattern can be compared in full nothing is held back, so the
    // skip table may jump over places where no pattern starts. The result is
    // the same as comparing every pattern at every position.
    std::size_t i = 0;  // first byte not yet written out
    if (n >= maxLength_) {
        const std::size_t last = n - maxLength_;  // last start with room for every pattern
        const std::size_t window = std::min<std::size_t>(minLength_, 255);
        const std::size_t longest = window - 2;  // the largest shift
        const std::uint8_t* ends = b + window - 3;
        std::size_t p = 0;
        while (p <= last) {
            // Four windows a full shift apart are looked up independently, so
            // the common run of full shifts does not wait on each lookup.
            if (p + 3 * longest <= last) {
                const std::uint8_t s0 = shift_[tripleIndex(ends + p)];
                const std::uint8_t s1 = shift_[tripleIndex(ends + p + longest)];
                const std::uint8_t s2 = shift_[tripleIndex(ends + p + 2 * longest)];
                const std::uint8_t s3 = shift_[tripleIndex(ends + p + 3 * longest)];
                if (std::min({s0, s1, s2, s3}) == longest) {
                    p += 4 * longest;
                    continue;
                }
            }
            const std::uint8_t s = shift_[tripleIndex(ends + p)];
            if (s != 0) {
                p += s;
                continue;
            }
            if (const Pattern* m = matchAt(b + p, n - p)) {
                out.put(b + i, p - i);
                out.put(m->replacement);
                p += m->bytes.size();
                i = p;
            } else {
                ++p;
            }
        }
        // A replacement may have carried the position past `last`.
        const std::size_t tailStart = std::max(i, last + 1);
        out.put(b + i, tailStart - i);
        i = tailStart;
    }

    // Fewer than maxLength_ bytes remain: position by position, holding back a
    // tail that begins some longer pattern. It is held back even where a
    // shorter pattern already matches, or the rest of the longer value would
    // follow in the clear once the next chunk brings it.
    while (i < n) {
        if (!endOfStream && n - i < maxLength_ && isPrefixOfAnyPattern(b + i, n - i)) {
            carry_.assign(b + i, b + n);
            break;
        }
        if (const Pattern* m = matchAt(b + i, n - i)) {
            out.put(m->replacement);
            i += m->bytes.size();
            continue;
        }
        out.put(b + i, 1);
        ++i;
    }
    return out.take();
}

// A held-back tail may hold a whole shorter value; with nothing more to come
// it is scanned as the end of the stream.
Bytes Masker::flush() { return scan({}, true); }

}  // namespace vemra
