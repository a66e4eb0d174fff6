#include "ScanSeam.h"

namespace vemra::seam {

std::vector<ScanCandidate> ScanResult::pending() const
{
    std::vector<ScanCandidate> out;
    for (const ScanCandidate& c : candidates)
        if (!decided.contains(c.id)) out.push_back(c);
    return out;
}

namespace {

class NoScanner final : public ScanSeam {
public:
    std::vector<QuarantineItem> quarantineItems(const Paths&, const Age&) const override { return {}; }
    std::optional<ScanResult> loadScan(const Paths&, const Age&) const override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<const ScanSeam> noScanner() { return std::make_shared<NoScanner>(); }

}  // namespace vemra::seam
