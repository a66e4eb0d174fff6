#pragma once

#include "core/Bootstrap.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "core/backup/RestoreReport.h"
#include "core/backup/Restorer.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>


namespace vemra::views {

// The model of the first-run window: makes the keys, the backup key file and
// the store of a new vault, or restores one from its vault copy. It lives on
// the GUI thread; the work (age, the prompt, the keyring, files) runs on the
// thread pool and every change of state is made back here. It never calls
// the application model: the window hands over.
class OnboardingFlow : public QObject {
    Q_OBJECT

public:
    enum class Step { welcome = 0, keys = 1, backup = 2, finish = 3, restore = 4 };
    using Progress = std::optional<std::pair<int, int>>;

    struct ShareStatus {
        QString text;
        bool complete = false;
        bool operator==(const ShareStatus&) const = default;
    };

    struct Options {
        QStringList arguments;
        // For the tools, the prompt program included.
        Environment environment = processEnvironment();
        std::function<QStringList()> languages;
        std::function<int()> clipboardSeconds;
        // The vault copy the user keeps: offered for a restore when it looks
        // like one, and no place for a new key file.
        std::optional<QString> mirrorDestination;
    };

    OnboardingFlow(const Paths& paths, Options options, QObject* parent = nullptr);
    ~OnboardingFlow() override;

    // Where panels are shown from.
    void setPanelParent(QWidget* parent) { panelParent_ = parent; }

    // --- published state ---------------------------------------------------
    Step step() const { return step_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    bool keysDone() const { return keysDone_; }
    const QString& passphrase() const { return passphrase_; }
    const QString& passphraseRepeat() const { return passphraseRepeat_; }
    const std::optional<QString>& backupSavedTo() const { return backupSavedTo_; }
    const std::optional<QString>& backupRecipient() const { return backupRecipient_; }
    bool storeDone() const { return storeDone_; }
    bool touchIDConfirmed() const { return touchIDConfirmed_; }
    const QString& generatedPassphrase() const { return generatedPassphrase_; }
    bool ownPassphrase() const { return ownPassphrase_; }
    const std::optional<QString>& restoreFolder() const { return restoreFolder_; }
    const std::optional<QString>& keychainRecipient() const { return keychainRecipient_; }
    bool keychainSaved() const { return keychainSaved_; }
    const std::optional<QString>& keychainError() const { return keychainError_; }
    const std::optional<QString>& restoreKeyFile() const { return restoreKeyFile_; }
    const QString& restorePassphrase() const { return restorePassphrase_; }
    const Progress& restoreProgress() const { return restoreProgress_; }
    const std::optional<RestoreReport>& restoreReport() const { return restoreReport_; }
    bool restoreAsTrusted() const { return restoreAsTrusted_; }
    // What an earlier restore that did not finish left in the vault folder.
    // While it is there no new vault is set up beside it.
    const std::optional<Restorer::Unfinished>& unfinishedRestore() const { return unfinishedRestore_; }
    const QString& shareText() const { return shareText_; }

    bool isDryRun() const { return isDryRun_; }
    const Bootstrap& bootstrap() const { return bootstrap_; }
    // Whether the keyring answered when the backup key was saved.
    bool keyringAvailable() const { return keyringAvailable_; }

    // Writes from the window. Entering `finish` from another step while the
    // store is not done starts its creation.
    void setStep(Step step);
    void setPassphrase(const QString& text);
    void setPassphraseRepeat(const QString& text);
    void setOwnPassphrase(bool own);
    void setGeneratedPassphrase(const QString& text);
    void setRestoreFolder(const std::optional<QString>& folder);
    void setRestoreKeyFile(const std::optional<QString>& file);
    void setRestorePassphrase(const QString& text);
    void setRestoreAsTrusted(bool trusted);
    void setShareText(const QString& text);
    // The window's own failures (a hand-over that could not connect).
    void setError(const std::optional<QString>& text);

    // --- computed -------------------------------------------------------------
    std::optional<QString> passphraseProblem() const;
    bool passphraseReady() const;
    QString effectivePassphrase() const;
    QStringList shareLines() const;
    ShareStatus shareStatus() const;
    bool restoreReady() const;
    // Why the finished vault must not be handed over: the store does not name
    // the backup key just saved (a store left by an earlier attempt).
    std::optional<QString> handOverProblem() const;

    // --- operations -----------------------------------------------------------
    void next();
    void createKeys();
    void saveBackup();
    void createStore();
    void confirmTouchID();
    // Copies the generated passphrase, concealed, and clears it again after
    // the clipboard delay unless something else was copied meanwhile. False,
    // with the error set, when the clipboard could not be taken.
    bool copyGeneratedPassphrase();

    void chooseRestoreFolder();
    void chooseRestoreKey();
    void addSharesFromPhoto();
    void restoreWithKeychain();
    // With no identity: from the pages when `trusted`, else from the key file.
    void restore(std::optional<Bytes> identity, bool trusted);
    // The two ways on from an unfinished restore: to the restore form (a
    // restore finishes or redoes what is there), or away with what it made.
    void restartRestore();
    void discardUnfinishedRestore();

    // Grapheme clusters, as a person counts characters.
    static int characters(const QString& text);
    static QString describe(std::exception_ptr error);

Q_SIGNALS:
    void stepChanged();
    void busyChanged();
    void errorChanged();
    void keysDoneChanged();
    void passphraseChanged();
    void passphraseRepeatChanged();
    void backupSavedToChanged();
    void backupRecipientChanged();
    void storeDoneChanged();
    void touchIDConfirmedChanged();
    void generatedPassphraseChanged();
    void ownPassphraseChanged();
    void restoreFolderChanged();
    void keychainRecipientChanged();
    void keychainSavedChanged();
    void keychainErrorChanged();
    void restoreKeyFileChanged();
    void restorePassphraseChanged();
    void restoreProgressChanged();
    void restoreReportChanged();
    void restoreAsTrustedChanged();
    void shareTextChanged();
    void unfinishedRestoreChanged();

private:
    template <class T, class Signal>
    void assign(T& field, T value, Signal signal);
    // The same for a secret text: the one it replaces is wiped.
    template <class Signal>
    void assignSecret(QString& field, const QString& value, Signal signal);
    // Busy, the work off the GUI thread, then `apply(result)` here; a failure
    // puts its text in `error`. Busy ends after either.
    template <class Work, class Apply>
    void perform(Work work, Apply apply);
    void setBusy(bool busy);
    void updateKeychainMatch();
    void setRestoreProgress(const Progress& progress);
    // A key file beside the chosen copy, unless one is chosen already.
    void findKeyFile();
    // Refuses (with the reason in `error`) while an unfinished restore is there.
    bool leftoverBlocksSetup();
    QStringList languages() const;

    Options options_;
    bool isDryRun_;
    Bootstrap bootstrap_;
    QPointer<QWidget> panelParent_;
    bool keyringAvailable_ = false;
    int keychainMatchGeneration_ = 0;

    Step step_ = Step::welcome;
    bool busy_ = false;
    std::optional<QString> error_;
    bool keysDone_ = false;
    QString passphrase_;
    QString passphraseRepeat_;
    std::optional<QString> backupSavedTo_;
    std::optional<QString> backupRecipient_;
    // The digest of the key file saved last (KnownKeyFiles).
    QByteArray backupDigest_;
    bool storeDone_ = false;
    bool touchIDConfirmed_ = false;
    QString generatedPassphrase_;
    bool ownPassphrase_ = false;
    std::optional<QString> restoreFolder_;
    std::optional<QString> keychainRecipient_;
    bool keychainSaved_ = false;
    std::optional<QString> keychainError_;
    std::optional<QString> restoreKeyFile_;
    QString restorePassphrase_;
    Progress restoreProgress_;
    std::optional<RestoreReport> restoreReport_;
    bool restoreAsTrusted_ = false;
    QString shareText_;
    std::optional<Restorer::Unfinished> unfinishedRestore_;
};

}  // namespace vemra::views
