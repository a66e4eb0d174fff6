#pragma once

#include "EntryKind.h"
#include "ServerSecret.h"
#include "Suggestion.h"
#include "core/Environment.h"
#include "core/SSHConfig.h"
#include "core/SSHTarget.h"
#include "core/scan/results/CandidateKind.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vemra {

class ScanCandidate;
class SSHLookup;

// What a form that creates an entry holds, and what follows from it: the
// stored name by the naming scheme, its problem, the open questions, the
// metadata fields and a plain description. Derived values are computed at
// every read. GUI thread only; the ssh lookup alone runs elsewhere.
class EntryDraft : public QObject {
    Q_OBJECT
    Q_PROPERTY(vemra::EntryKind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(vemra::ServerSecret serverSecret READ serverSecret WRITE setServerSecret NOTIFY serverSecretChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(bool customServer READ customServer WRITE setCustomServer NOTIFY customServerChanged)
    Q_PROPERTY(QString keyFile READ keyFile WRITE setKeyFile NOTIFY keyFileChanged)
    Q_PROPERTY(QString service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString website READ website WRITE setWebsite NOTIFY websiteChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString keyID READ keyID WRITE setKeyID NOTIFY keyIDChanged)
    Q_PROPERTY(QString database READ database WRITE setDatabase NOTIFY databaseChanged)
    Q_PROPERTY(QString databaseUser READ databaseUser WRITE setDatabaseUser NOTIFY databaseUserChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(bool customName READ customName WRITE setCustomName NOTIFY customNameChanged)
    Q_PROPERTY(QString customNameText READ customNameText WRITE setCustomNameText NOTIFY customNameTextChanged)
    Q_PROPERTY(std::optional<vemra::SSHTarget> resolved READ resolved WRITE setResolved NOTIFY resolvedChanged)
    Q_PROPERTY(vemra::SSHConfig sshConfig READ sshConfig WRITE setSshConfig NOTIFY sshConfigChanged)

public:
    using Fields = std::vector<std::pair<QString, QString>>;

    explicit EntryDraft(QObject* parent = nullptr);

    EntryKind kind() const { return kind_; }
    ServerSecret serverSecret() const { return serverSecret_; }
    const QString& server() const { return server_; }
    bool customServer() const { return customServer_; }
    const QString& keyFile() const { return keyFile_; }
    const QString& service() const { return service_; }
    const QString& username() const { return username_; }
    const QString& website() const { return website_; }
    const QString& title() const { return title_; }
    const QString& keyID() const { return keyID_; }
    const QString& database() const { return database_; }
    const QString& databaseUser() const { return databaseUser_; }
    const QString& description() const { return description_; }
    bool customName() const { return customName_; }
    const QString& customNameText() const { return customNameText_; }
    const std::optional<SSHTarget>& resolved() const { return resolved_; }
    const SSHConfig& sshConfig() const { return sshConfig_; }

    void setKind(EntryKind v);
    void setServerSecret(ServerSecret v);
    void setServer(const QString& v);
    void setCustomServer(bool v);
    void setKeyFile(const QString& v);
    void setService(const QString& v);
    void setUsername(const QString& v);
    void setWebsite(const QString& v);
    void setTitle(const QString& v);
    void setKeyID(const QString& v);
    void setDatabase(const QString& v);
    void setDatabaseUser(const QString& v);
    void setDescription(const QString& v);
    void setCustomName(bool v);
    void setCustomNameText(const QString& v);
    void setResolved(const std::optional<SSHTarget>& v);
    void setSshConfig(const SSHConfig& v);

    // Reads the ssh configuration of `home` into `sshConfig` and makes `home`
    // the one the ssh lookup and the "~" of key paths refer to. ssh itself
    // reads the configuration of the password database's home, not $HOME, so
    // the lookup is handed this file.
    void loadSSHConfig(const QString& home);
    // The same from a lookup that other drafts share, so that each reads the
    // configuration and asks ssh about a server once for them all.
    void useSSHLookup(std::shared_ptr<SSHLookup> lookup);
    const QString& home() const { return home_; }
    // The environment the ssh lookup starts from (the process's by default).
    void setLookupEnvironment(Environment environment);

    // --- derived -----------------------------------------------------------
    QString suggestedName() const;
    // `customNameText` when `customName`, else `suggestedName`.
    QString nameInUse() const;
    std::optional<QString> nameProblem() const;
    QStringList missing() const;
    Fields fields() const;
    QString factualDescription() const;
    // The user stored with a server's secret: the one the scan found beside
    // it, else the one ssh logs in as; none when neither is known.
    std::optional<QString> serverUser() const;

    // --- filling -----------------------------------------------------------
    void prefill(const ScanCandidate& candidate);
    // The name a draft prefilled from `candidate` suggests, its server not looked up.
    static QString prefilledName(const ScanCandidate& candidate, const SSHConfig& sshConfig);
    // True when any of the seven values a suggestion speaks to changed.
    bool apply(const Suggestion& suggestion, CandidateKind candidateKind);
    // Clears `resolved` and looks `server` up through ssh on a worker; the
    // answer is dropped when `server` changed meanwhile or the draft is gone.
    void resolveServer();

    static QString guessService(const QString& name);
    static QString databaseGuess(const QString& name);
    // `path` with a leading "<home>/" written as "~/"; any other path whole.
    static QString tildePath(const QString& path, const QString& home);

Q_SIGNALS:
    void kindChanged();
    void serverSecretChanged();
    void serverChanged();
    void customServerChanged();
    void keyFileChanged();
    void serviceChanged();
    void usernameChanged();
    void websiteChanged();
    void titleChanged();
    void keyIDChanged();
    void databaseChanged();
    void databaseUserChanged();
    void descriptionChanged();
    void customNameChanged();
    void customNameTextChanged();
    void resolvedChanged();
    void sshConfigChanged();
    // After any of the above.
    void changed();
    // A lookup started by resolveServer() has ended, applied or dropped.
    void lookupFinished();

private:
    template <class T, class Signal>
    void assign(T& field, const T& value, Signal signal);
    std::array<QString, 7> snapshot() const;
    void applyLookup(const QString& server, const std::optional<SSHTarget>& target);
    // `prefill` without the lookup.
    void fill(const ScanCandidate& candidate);

    EntryKind kind_ = EntryKind::server;
    ServerSecret serverSecret_ = ServerSecret::sudo;
    QString server_;
    bool customServer_ = false;
    QString keyFile_;
    QString service_;
    QString username_;
    QString website_;
    QString title_;
    QString keyID_;
    QString database_;
    QString databaseUser_;
    QString description_;
    bool customName_ = false;
    QString customNameText_;
    std::optional<SSHTarget> resolved_;
    SSHConfig sshConfig_;

    // The user a prefilled server finding named.
    QString foundUser_;

    QString home_;
    std::optional<Environment> lookupEnvironment_;
    std::shared_ptr<SSHLookup> lookup_;
};

}  // namespace vemra
