#pragma once

#include "DetectorParts.h"

#include <utility>
#include <vector>

namespace vemra::Detectors::parts {

// Findings whose context labels are read once every finding of the text is
// known, so that none is taken from inside a found value. What a rule sets
// itself replaces what the context gives.
class Findings {
public:
    // Context labels from `radius` lines around line `around`; none when `around` < 0.
    void add(Detection d, int around, int radius);
    bool empty() const { return detections_.empty(); }
    // `file` tells how its settings are grouped (sections, YAML parents).
    std::vector<Detection> finish(const Lines& lines, const FileTraits& file = {}) &&;

private:
    void addPlaces(const Lines& lines, const FileTraits& file, std::vector<Detection::Span>& found) const;

    std::vector<Detection> detections_;
    std::vector<std::pair<int, int>> around_;
};

}  // namespace vemra::Detectors::parts
