#include "Findings.h"

#include "SettingGroups.h"

#include <algorithm>
#include <optional>

namespace vemra::Detectors::parts {

void Findings::add(Detection d, int around, int radius)
{
    detections_.push_back(std::move(d));
    around_.emplace_back(around, radius);
}

std::vector<Detection> Findings::finish(const Lines& lines, const FileTraits& file) &&
{
    std::optional<SettingGroups> groups;
    std::vector<Detection::Span> spans;
    for (const Detection& d : detections_) spans.insert(spans.end(), d.spans.begin(), d.spans.end());
    const FoundSpans found(std::move(spans));
    for (size_t k = 0; k < detections_.size(); ++k) {
        const auto [around, radius] = around_[k];
        if (around < 0) continue;
        if (!groups) groups.emplace(lines, file);
        Labels labels = contextLabelsBeside(around, lines, radius, found, &detections_[k], &*groups);
        for (auto it = detections_[k].labels.cbegin(); it != detections_[k].labels.cend(); ++it) labels.insert(it.key(), it.value());
        detections_[k].labels = std::move(labels);
    }
    return std::move(detections_);
}

}  // namespace vemra::Detectors::parts
