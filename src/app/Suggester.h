#pragma once

#include "Suggestion.h"
#include "core/scan/results/ScanCandidate.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// Naming proposals for scan candidates from an on-device language model. This
// platform has none, so the suggester is never available and proposes
// nothing; the grounding check that every answer would pass stays, so the
// cards work the same once a model exists.
class Suggester {
public:
    // Decided once, when the suggester is made.
    bool available() const { return available_; }

    // The validated suggestion for the candidate: the cached one when there
    // is one, else none while no model is available. A suggestion is cached
    // only once a model has answered.
    std::optional<Suggestion> suggest(const ScanCandidate& candidate, const QStringList& aliases) const;

    // The grounding check: a copy of `suggestion` with every field the
    // candidate's path, context and label values do not support emptied.
    static Suggestion validated(const Suggestion& suggestion, const ScanCandidate& candidate, const QStringList& aliases);

private:
    bool available_ = false;
    QHash<QString, Suggestion> cache_;
};

}  // namespace vemra
