#include "ReviewContext.h"

#include "app/EntryDraft.h"
#include "app/SSHLookup.h"
#include "core/scan/Scanner.h"

namespace vemra::views {

ReviewContext::ReviewContext(AppModel& model) : model_(model), sshLookup_(SSHLookup::make(model.homeFolder())) {}

const QSet<QString>& ReviewContext::entryNames()
{
    // The model replaces its list rather than edit it, and a list edited while
    // shared with this copy moves to new storage: either way the data differs.
    const AppModel::Entries& entries = model_.entries();
    if (entries.constData() == namedEntries_.constData() && entries.size() == namedEntries_.size()) return entryNames_;
    namedEntries_ = entries;
    entryNames_.clear();
    entryNames_.reserve(entries.size());
    for (const EntryName& entry : entries) entryNames_.insert(entry.value());
    return entryNames_;
}

std::optional<QString> ReviewContext::distinctName(const ScanCandidate& candidate, const QString& name)
{
    const std::optional<ScanResult>& result = model_.scanResult();
    if (!result) return std::nullopt;
    const QList<ScanCandidate>& candidates = result->candidates;
    if (candidates.constData() != named_.constData() || candidates.size() != named_.size()) {
        named_ = candidates;
        renamed_.clear();
        QStringList suggested;
        for (const ScanCandidate& c : candidates) suggested.append(EntryDraft::prefilledName(c, sshLookup_->config()));
        const QStringList offered = Scanner::distinctNames(suggested, entryNames());
        for (qsizetype k = 0; k < candidates.size(); ++k)
            if (offered[k] != suggested[k]) renamed_.insert(candidates[k].id(), {suggested[k], offered[k]});
    }
    const auto it = renamed_.constFind(candidate.id());
    if (it == renamed_.cend() || it->first != name) return std::nullopt;
    return it->second;
}

}  // namespace vemra::views
