#pragma once

#include "core/scan/results/CandidateKind.h"

#include <QString>

namespace vemra::Mask {

// What the user may see of a found value: tokens of 20 characters or more
// keep their first and last four characters, everything else only its length.
QString value(const QString& value, CandidateKind kind);

}  // namespace vemra::Mask
