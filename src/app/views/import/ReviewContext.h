#pragma once

#include "app/AppModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace vemra {
class SSHLookup;
}

namespace vemra::views {

// What the cards of one review read alike, made once for them all rather
// than once per card: the ssh configuration with the answers of ssh, and the
// names of the live entries.
class ReviewContext {
public:
    explicit ReviewContext(AppModel& model);

    const std::shared_ptr<SSHLookup>& sshLookup() const { return sshLookup_; }
    // The full names of the model's entries, built again after they changed.
    const QSet<QString>& entryNames();
    // The name a card offers when its draft suggests `name`, if another:
    // when an earlier candidate of the scan is suggested the same, a later
    // one is offered it numbered, as no candidate and no entry is named.
    std::optional<QString> distinctName(const ScanCandidate& candidate, const QString& name);

private:
    AppModel& model_;
    std::shared_ptr<SSHLookup> sshLookup_;
    AppModel::Entries namedEntries_;
    QSet<QString> entryNames_;
    QList<ScanCandidate> named_;  // the candidates `renamed_` was made for
    QHash<QString, std::pair<QString, QString>> renamed_;  // id: the name suggested, the one offered
};

}  // namespace vemra::views
