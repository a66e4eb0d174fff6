#pragma once

#include "CandidateKind.h"
#include "ScanCandidate.h"

#include <QString>

namespace vemra {

// One finding of the detectors in one text. `value` is the unmasked secret and
// must not be kept beyond the operation that needs it.
struct Detection {
    CandidateKind kind = CandidateKind::password;
    int line = 1;       // 1-based; for a block of recovery codes the first code's line
    int lineCount = 1;  // 1, except for recovery codes: the number of codes
    QString value;      // for recovery codes the codes joined with "\n"
    Labels labels;      // "key", "key_id", "username", "host", "url"

    friend bool operator==(const Detection&, const Detection&) = default;
};

}  // namespace vemra
