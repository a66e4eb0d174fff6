#pragma once

#include <stdexcept>
#include <string_view>

// PCRE2 (8-bit, UTF + Unicode properties, JIT) behind a tiny interface: the
// detectors match one line of valid UTF-8 at a time.
namespace vemra {

// PCRE2 gave up on a subject (its match limit or JIT stack limit): the text was
// not searched through, so it cannot be taken to hold no match.
class RegexLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Regex {
public:
    static constexpr int maxGroups = 4;

    struct Match {
        bool found = false;
        size_t begin[maxGroups + 1] = {};
        size_t end[maxGroups + 1] = {};
        // Text of a group; empty when the group took no part in the match.
        std::string_view group(std::string_view subject, int n) const
        {
            return begin[n] == npos ? std::string_view{} : subject.substr(begin[n], end[n] - begin[n]);
        }
        explicit operator bool() const { return found; }
    };
    static constexpr size_t npos = size_t(-1);

    // A pattern that fails to compile is a programming error: the process stops.
    explicit Regex(const char* pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Leftmost match in `subject`, which must be valid UTF-8. Throws
    // RegexLimitError when the engine gives up.
    Match match(std::string_view subject, size_t from = 0) const;
    bool matches(std::string_view subject) const { return match(subject).found; }
    // Every non-overlapping match, left to right.
    template <class F>
    void forEach(std::string_view subject, F&& f) const
    {
        size_t from = 0;
        while (from <= subject.size()) {
            Match m = match(subject, from);
            if (!m) return;
            f(m);
            from = m.end[0] > m.begin[0] ? m.end[0] : m.end[0] + 1;
            while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
        }
    }

private:
    void* code_ = nullptr;
};

}  // namespace vemra
