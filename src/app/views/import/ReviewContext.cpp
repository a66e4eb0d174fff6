#include "ReviewContext.h"

#include "app/SSHLookup.h"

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

}  // namespace vemra::views
