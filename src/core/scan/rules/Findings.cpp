#include "Findings.h"

#include "SettingGroups.h"
#include "core/scan/nets/PasswordPlaces.h"

#include <algorithm>
#include <optional>

namespace vemra::Detectors::parts {

// What credential-named places hold on the lines labels are read from
// (their radius and a line more), as found values: a password, whatever it
// looks like, names no user, host or web address.
void Findings::addPlaces(const Lines& lines, const FileTraits& file, std::vector<Detection::Span>& found) const
{
    std::optional<passwordPlaces::NamedPlaces> places;
    std::vector<bool> done;
    const int n = int(lines.size());
    for (const auto& [around, radius] : around_) {
        if (around < 0) continue;
        if (!places) {
            places.emplace([&](int k) { return lines[size_t(k - 1)]; }, n, file.separatedValues, file.nesting);
            done.assign(lines.size(), false);
        }
        for (int k = std::max(0, around - radius); k <= std::min(n - 1, around + radius + 1); ++k) {
            if (done[size_t(k)]) continue;
            done[size_t(k)] = true;
            std::vector<passwordPlaces::Range> ranges = places->of(k + 1, lines[size_t(k)]);
            passwordPlaces::addOptionValues(lines[size_t(k)], ranges);
            passwordPlaces::addElementValues(lines[size_t(k)], ranges);
            for (const auto& [begin, end] : ranges) found.push_back(Detection::Span{k + 1, int(begin), int(end)});
        }
    }
}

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
    addPlaces(lines, file, spans);
    const FoundSpans found(std::move(spans));
    for (size_t k = 0; k < detections_.size(); ++k) {
        const auto [around, radius] = around_[k];
        if (around < 0) continue;
        if (!groups) groups.emplace(lines, file);
        // In program text a name's parts are objects', no settings' group.
        Labels labels = contextLabelsBeside(around, lines, radius, found, &detections_[k], &*groups,
                                            file.code ? nullptr : &detections_[k].labelLines);
        for (auto it = detections_[k].labels.cbegin(); it != detections_[k].labels.cend(); ++it) labels.insert(it.key(), it.value());
        detections_[k].labels = std::move(labels);
    }
    return std::move(detections_);
}

}  // namespace vemra::Detectors::parts
