#pragma once

#include "core/Environment.h"
#include "core/SSHConfig.h"
#include "core/SSHTarget.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace vemra {

// The ssh configuration of one home and what ssh makes of the servers asked
// about, for every form that shares them (all the cards of one import review):
// the configuration is read once and each server is asked of ssh once, until
// a file of the configuration changes. GUI thread only; ssh runs on the
// thread pool.
class SSHLookup : public std::enable_shared_from_this<SSHLookup> {
public:
    using Answer = std::function<void(const std::optional<SSHTarget>&)>;

    // `home` is the one whose ~/.ssh/config is read and handed to ssh (ssh
    // itself would read the password database's home, not $HOME); empty for
    // ssh's own choice. `environment` is where ssh is looked up and what it
    // runs with, the process's by default.
    static std::shared_ptr<SSHLookup> make(const QString& home, const std::optional<Environment>& environment = std::nullopt);

    const QString& home() const { return home_; }
    // The configuration's hosts and key files.
    const SSHConfig& config();
    // Calls `answer` later on the GUI thread, unless `receiver` is gone by
    // then, with ssh's answer for `server`: none when ssh failed or refused it.
    // Whoever asks while ssh runs for that server waits for the same answer.
    void resolve(const QString& server, QObject* receiver, Answer answer);

private:
    SSHLookup(const QString& home, const std::optional<Environment>& environment);
    // Reads the configuration again, and forgets every answer, when a file of
    // it changed since it was read.
    void reloadIfChanged();
    QByteArray stamp() const;

    QString home_;
    QString configHome_;  // the home whose configuration is read: `home_`, else the user's
    QString configPath_;
    Environment environment_;
    SSHConfig config_;
    QByteArray stamp_;
    bool loaded_ = false;
    std::optional<QString> configFile_;  // handed to ssh
    // Answers belong to one reading of the configuration.
    quint64 generation_ = 0;
    QHash<QString, std::optional<SSHTarget>> answers_;
    QHash<QString, std::shared_ptr<std::vector<Answer>>> waiting_;
};

}  // namespace vemra
