#pragma once

namespace vemra::seam {

// Stand-in for the on-device suggestion model: there is none on this
// platform, so it reports itself unavailable.
class Suggester {
public:
    bool isAvailable() const { return false; }
};

}  // namespace vemra::seam
