#pragma once

#include "app/AppModel.h"

#include <QSet>
#include <QString>

#include <memory>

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

private:
    AppModel& model_;
    std::shared_ptr<SSHLookup> sshLookup_;
    AppModel::Entries namedEntries_;
    QSet<QString> entryNames_;
};

}  // namespace vemra::views
