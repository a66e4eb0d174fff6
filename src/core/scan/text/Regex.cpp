// Compiles each pattern once with PCRE2 in UTF and Unicode-property mode, JIT-compiles it, and
// matches it against byte strings through one match block per thread. The constructor aborts on a
// pattern that fails to compile or captures more than maxGroups groups, so match can always copy
// offsets into Match's fixed arrays. match returns an empty Match for no match and turns any other
// engine failure into RegexLimitError.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "Regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace vemra {

namespace {

// One match block per thread, large enough for every pattern's groups.
pcre2_match_data* threadMatchData()
{
    struct Holder {
        // One pair more than maxGroups, because pair 0 holds the whole match.
        pcre2_match_data* data = pcre2_match_data_create(Regex::maxGroups + 1, nullptr);
        ~Holder() { pcre2_match_data_free(data); }
    };
    // Each thread gets its own block on first use, freed when that thread ends; match copies the
    // offsets out before returning, so the next call can reuse it.
    thread_local Holder holder;
    return holder.data;
}

}  // namespace

Regex::Regex(const char* pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // NEWLINE_ANY: "$" also matches before a final line terminator of any kind,
    // as the ICU engine the patterns were written for does.
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                               PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        std::fprintf(stderr, "vemra: pattern %s does not compile at %zu: %s\n", pattern, size_t(offset),
                     reinterpret_cast<const char*>(message));
        std::abort();
    }
    // The capture count is read into error; a pattern with more groups than Match has slots stops
    // the process.
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &error) == 0 && error > maxGroups) std::abort();
    // The result is not checked: without JIT code, pcre2_match interprets the pattern instead.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    code_ = code;
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

Regex::Match Regex::match(std::string_view subject, size_t from) const
{
    Match m;
    pcre2_match_data* data = threadMatchData();
    const int rc = pcre2_match(static_cast<pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               from, PCRE2_NO_UTF_CHECK, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return m;
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw RegexLimitError(reinterpret_cast<const char*>(message));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const uint32_t pairs = pcre2_get_ovector_count(data);
    m.found = true;
    for (uint32_t i = 0; i <= uint32_t(maxGroups); ++i) {
        // rc is one more than the highest group set, so groups from rc up stay npos, as do unset
        // groups below it.
        if (i < pairs && i < uint32_t(rc) && ovector[2 * i] != PCRE2_UNSET) {
            m.begin[i] = ovector[2 * i];
            m.end[i] = ovector[2 * i + 1];
        } else {
            m.begin[i] = m.end[i] = npos;
        }
    }
    return m;
}

}  // namespace vemra
