#pragma once

#include "core/scan/results/CandidateKind.h"
#include "core/scan/results/ScanCandidate.h"

#include <QString>

#include <vector>

namespace vemra {

// One finding of the detectors in one text. `value` is the unmasked secret and
// must not be kept beyond the operation that needs it.
struct Detection {
    // Where a piece of the value stands in the text as written, before any
    // unescaping, unquoting or percent-decoding: bytes [begin, end) of the
    // UTF-8 of line `line` (1-based, carriage returns at its ends removed).
    struct Span {
        int line = 1;
        int begin = 0;
        int end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    CandidateKind kind = CandidateKind::password;
    int line = 1;       // 1-based; for a block of recovery codes the first code's line
    int lineCount = 1;  // 1, except for recovery codes: the number of codes
    QString value;      // for recovery codes the codes joined with "\n"
    Labels labels;      // "key", "key_id", "username", "host", "url", "database"
    // One per piece of `value` (per code for recovery codes), in order; a
    // value written again on its line adds where it stands there.
    std::vector<Span> spans;
    // The value is also the user, database or host its labels name, a word a
    // name is made of: hidden where it stands as a value, not wherever the
    // name stands.
    bool alsoName = false;
    // Lines (1-based) beyond its window that its labels were read from (its
    // group of settings'), which its candidate shows too.
    std::vector<int> labelLines;

    friend bool operator==(const Detection&, const Detection&) = default;

    // What a candidate shows of the value: the number of codes of a block,
    // the size of a key, else its mask.
    QString rendering() const;
    // Which finding of its kind on its line each is, counting from 0, as
    // candidate identifiers tell them apart; `found` in the detectors' order.
    static std::vector<int> occurrences(const std::vector<Detection>& found);
};

}  // namespace vemra
