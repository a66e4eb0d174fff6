#pragma once

#include "AppSettings.h"
#include "RehearsalRoot.h"
#include "EntryFilterKind.h"
#include "FolderGroup.h"
#include "RevealedSecret.h"
#include "Scheduler.h"
#include "SidebarItem.h"
#include "Toast.h"
#include "TrashRow.h"
#include "VaultService.h"
#include "core/Audit.h"
#include "core/AuditRecord.h"
#include "core/Bytes.h"
#include "core/CommandLineTool.h"
#include "core/EntryName.h"
#include "core/Environment.h"
#include "core/Metadata.h"
#include "core/Paths.h"
#include "core/Policy.h"
#include "core/ShellIntegration.h"
#include "core/backup/BackupKeychain.h"
#include "core/trusted/TrustedCircle.h"
#include "core/backup/MirrorReport.h"
#include "core/backup/RotationReport.h"
#include "core/trusted/TrustedShare.h"
#include "core/scan/results/Quarantine.h"
#include "core/scan/results/ScanCandidate.h"
#include "core/scan/Scanner.h"
#include "ScanScope.h"
#include "Suggester.h"
#include "core/scan/read/TextExtractor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vemra {

// The application's one model: everything the windows show and do. It lives
// on the GUI thread; store work goes to its VaultService and comes back as
// callbacks. Operations that take a `done` callback call it once they have
// finished (after any refresh they start), also when they fail or do nothing.
class AppModel : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { needsSetup, loading, ready };
        Kind kind = Kind::loading;
        QString message;  // needsSetup only

        static State needsSetup(QString message) { return {Kind::needsSetup, std::move(message)}; }
        static State loading() { return {Kind::loading, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        bool operator==(const State&) const = default;
    };

    using Entries = QList<EntryName>;
    using MetadataMap = QHash<EntryName, Metadata>;
    using RevealedMap = QHash<EntryName, RevealedSecret>;
    using CopiedMap = QHash<EntryName, QDateTime>;
    using KindSet = QSet<EntryFilterKind>;
    using TrashRows = QList<TrashRow>;
    using AuditRecords = QList<AuditRecord>;
    using QuarantineItems = QList<QuarantineItem>;
    using KeychainItems = QList<BackupKeychain::Item>;
    using Progress = std::optional<std::pair<int, int>>;

    struct GroupCount {
        FolderGroup group;
        int count;
        bool operator==(const GroupCount&) const = default;
    };
    struct KindCount {
        EntryFilterKind kind;
        int count;
        bool operator==(const KindCount&) const = default;
    };

    // Where an operation gets the backup key from.
    struct KeySource {
        enum class Kind { file, keychain };
        Kind kind = Kind::keychain;
        QString file;
        QString passphrase;
    };
    // One scanned file in the import list.
    struct ScanFile {
        QString path;
        int total = 0;
        int pending = 0;
        // Every candidate decided, one imported at least, and the file still
        // at its place holding them in plain text, not kept as it is.
        bool toSeal = false;
        // Still to review or to seal.
        bool toDo() const { return pending > 0 || toSeal; }
        bool operator==(const ScanFile&) const = default;
    };

    // What the model is built from; the defaults are the real application's.
    struct Options {
        QStringList arguments;
        Environment environment = processEnvironment();
        std::shared_ptr<Scheduler> scheduler;                  // the system clock and QTimer
        VaultService::MirrorRun mirror;                        // the real mirror
        std::function<QStringList()> languages;                // QLocale::uiLanguages()
        // Called on the worker before each of the model's store jobs, so tests
        // can see where they run.
        std::function<void()> onWorkerCall;
        // Where the command-line tool's links go, and the program they name.
        QString toolDirectory = CommandLineTool::defaultDirectory();
        std::optional<QString> tool = CommandLineTool::bundledTool();
        // The shell whose start-up file takes the shell block and which is
        // asked where "vemra" is found.
        QString loginShell = userLoginShell();
        // How scans and imports read documents and images.
        TextExtractor::Options extraction;
    };

    using OnError = std::function<void(std::exception_ptr)>;
    using Shares = std::vector<TrustedShare>;

    // A new backup key file written under a temporary name beside its
    // destination (StagedKeyFile), put in place once it opens with its
    // passphrase and before the vault is rewritten to its key. An empty
    // `temporary` means the file already lies at `destination`.
    struct NewKeyFile {
        QString temporary;
        QString destination;
        // Its bytes' KnownKeyFiles digest; empty when it is known already.
        QByteArray digest;
        std::shared_ptr<const QString> passphrase;
    };
    // What became of the new key in the keyring.
    struct KeyringStep {
        enum class Kind { notAsked, stored, refused };
        Kind kind = Kind::notAsked;
        // Why it was not asked, or why it refused.
        QString reason;
        bool operator==(const KeyringStep&) const = default;
    };
    // What a finished replacement did after re-encrypting the vault.
    struct Replacement {
        RotationReport report;
        // The new key's file, when known.
        QString keyFile;
        // Old key files moved to the Trash.
        QStringList trashed;
        // Why old key files were left in place, when they were.
        std::optional<QString> keptBecause;
        KeyringStep keyring;
    };
    struct ReplaceFailure {
        QString message;
        // The rewriting had begun: the vault needs the new key file, which
        // was kept, and the replacement must be finished.
        bool unfinished = false;
    };

    explicit AppModel(QObject* parent = nullptr);
    explicit AppModel(Options options, QObject* parent = nullptr);
    ~AppModel() override;

    // --- state ----------------------------------------------------------
    Q_PROPERTY(vemra::AppModel::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(vemra::AppModel::Entries entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(vemra::AppModel::MetadataMap metadata READ metadata NOTIFY metadataChanged)
    Q_PROPERTY(std::optional<vemra::SidebarItem> sidebar READ sidebar WRITE setSidebar NOTIFY sidebarChanged)
    Q_PROPERTY(std::optional<vemra::EntryName> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(vemra::AppModel::KindSet kindFilter READ kindFilter WRITE setKindFilter NOTIFY kindFilterChanged)
    Q_PROPERTY(bool paletteShown READ paletteShown WRITE setPaletteShown NOTIFY paletteShownChanged)
    Q_PROPERTY(vemra::Policy policy READ policy NOTIFY policyChanged)
    Q_PROPERTY(vemra::AppModel::RevealedMap revealed READ revealed NOTIFY revealedChanged)
    Q_PROPERTY(vemra::AppModel::CopiedMap copiedUntil READ copiedUntil NOTIFY copiedUntilChanged)
    Q_PROPERTY(std::optional<vemra::Toast> toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY creatingChanged)
    Q_PROPERTY(int searchFocusToken READ searchFocusToken WRITE setSearchFocusToken NOTIFY searchFocusTokenChanged)
    Q_PROPERTY(vemra::AppModel::TrashRows trashRows READ trashRows NOTIFY trashRowsChanged)
    Q_PROPERTY(std::optional<QString> trashSelection READ trashSelection WRITE setTrashSelection NOTIFY trashSelectionChanged)
    Q_PROPERTY(vemra::AppModel::AuditRecords auditRecords READ auditRecords NOTIFY auditRecordsChanged)
    Q_PROPERTY(std::optional<int> auditSelection READ auditSelection WRITE setAuditSelection NOTIFY auditSelectionChanged)
    Q_PROPERTY(std::optional<vemra::ScanResult> scanResult READ scanResult NOTIFY scanResultChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(std::optional<vemra::ScanProgress> scanProgress READ scanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(std::optional<QString> candidateSelection READ candidateSelection WRITE setCandidateSelection NOTIFY candidateSelectionChanged)
    Q_PROPERTY(std::optional<QString> importFileSelection READ importFileSelection WRITE setImportFileSelection NOTIFY importFileSelectionChanged)
    Q_PROPERTY(bool showProcessedCandidates READ showProcessedCandidates WRITE setShowProcessedCandidates NOTIFY showProcessedCandidatesChanged)
    Q_PROPERTY(bool scopeSheetShown READ scopeSheetShown WRITE setScopeSheetShown NOTIFY scopeSheetShownChanged)
    Q_PROPERTY(vemra::AppModel::QuarantineItems quarantineItems READ quarantineItems NOTIFY quarantineItemsChanged)
    Q_PROPERTY(std::optional<QDateTime> lastBackup READ lastBackup NOTIFY lastBackupChanged)
    Q_PROPERTY(int lastBackupEntries READ lastBackupEntries NOTIFY lastBackupEntriesChanged)
    Q_PROPERTY(bool backingUp READ backingUp NOTIFY backingUpChanged)
    Q_PROPERTY(QString backupActivity READ backupActivity NOTIFY backupActivityChanged)
    Q_PROPERTY(bool copyUpToDate READ copyUpToDate NOTIFY copyUpToDateChanged)
    Q_PROPERTY(std::optional<QString> backupError READ backupError NOTIFY backupErrorChanged)
    Q_PROPERTY(std::optional<QString> archiveNotWritten READ archiveNotWritten NOTIFY archiveNotWrittenChanged)
    Q_PROPERTY(QStringList keyFilesInMirror READ keyFilesInMirror NOTIFY keyFilesInMirrorChanged)
    Q_PROPERTY(int backupKeyCount READ backupKeyCount NOTIFY backupKeyCountChanged)
    Q_PROPERTY(std::optional<vemra::TrustedCircle> trustedCircle READ trustedCircle NOTIFY trustedCircleChanged)
    Q_PROPERTY(bool trustedCurrent READ trustedCurrent NOTIFY trustedCurrentChanged)
    Q_PROPERTY(vemra::AppModel::Progress rotationProgress READ rotationProgress NOTIFY rotationProgressChanged)
    Q_PROPERTY(vemra::AppModel::KeychainItems keychainItems READ keychainItems NOTIFY keychainItemsChanged)
    Q_PROPERTY(std::optional<vemra::PendingRotation> unfinishedReplacement READ unfinishedReplacement NOTIFY unfinishedReplacementChanged)
    Q_PROPERTY(vemra::CommandLineTool::Status toolStatus READ toolStatus NOTIFY toolStatusChanged)
    Q_PROPERTY(std::optional<QString> toolOnPath READ toolOnPath NOTIFY toolOnPathChanged)
    Q_PROPERTY(bool shellInstalled READ shellInstalled NOTIFY shellInstalledChanged)
    Q_PROPERTY(QStringList currentBackupRecipients READ currentBackupRecipients NOTIFY currentBackupRecipientsChanged)
    Q_PROPERTY(bool mirrorEnabled READ mirrorEnabled WRITE setMirrorEnabled NOTIFY mirrorEnabledChanged)
    Q_PROPERTY(std::optional<QString> mirrorDestination READ mirrorDestination WRITE setMirrorDestination NOTIFY mirrorDestinationChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY sidebarVisibleChanged)

    const State& state() const { return state_; }
    const Entries& entries() const { return entries_; }
    const MetadataMap& metadata() const { return metadata_; }
    const std::optional<SidebarItem>& sidebar() const { return sidebar_; }
    const std::optional<EntryName>& selection() const { return selection_; }
    const QString& searchText() const { return searchText_; }
    const KindSet& kindFilter() const { return kindFilter_; }
    bool paletteShown() const { return paletteShown_; }
    const Policy& policy() const { return policy_; }
    const RevealedMap& revealed() const { return revealed_; }
    const CopiedMap& copiedUntil() const { return copiedUntil_; }
    const std::optional<Toast>& toast() const { return toast_; }
    bool creating() const { return creating_; }
    int searchFocusToken() const { return searchFocusToken_; }
    const TrashRows& trashRows() const { return trashRows_; }
    const std::optional<QString>& trashSelection() const { return trashSelection_; }
    const AuditRecords& auditRecords() const { return auditRecords_; }
    const std::optional<int>& auditSelection() const { return auditSelection_; }
    const std::optional<ScanResult>& scanResult() const { return scanResult_; }
    bool scanning() const { return scanning_; }
    const std::optional<ScanProgress>& scanProgress() const { return scanProgress_; }
    const std::optional<QString>& candidateSelection() const { return candidateSelection_; }
    const std::optional<QString>& importFileSelection() const { return importFileSelection_; }
    bool showProcessedCandidates() const { return showProcessedCandidates_; }
    bool scopeSheetShown() const { return scopeSheetShown_; }
    const QuarantineItems& quarantineItems() const { return quarantineItems_; }
    const std::optional<QDateTime>& lastBackup() const { return lastBackup_; }
    int lastBackupEntries() const { return lastBackupEntries_; }
    bool backingUp() const { return backingUp_; }
    // What the mirror run under way is doing, for the pane; empty between runs.
    const QString& backupActivity() const { return backupActivity_; }
    // Whether the vault copy held the vault's state when last looked at
    // (after every refresh and mirror run).
    bool copyUpToDate() const { return copyUpToDate_; }
    const std::optional<QString>& backupError() const { return backupError_; }
    // Why the last successful run left the program archive as it was.
    const std::optional<QString>& archiveNotWritten() const { return archiveNotWritten_; }
    // The key files beside the vault copy that hold a current backup key of
    // this vault, by name.
    const QStringList& keyFilesInMirror() const { return keyFilesInMirror_; }
    // This vault's key files there whose key was replaced: they open nothing
    // in the copy, never count, and go with the next replacement's old ones.
    const QStringList& retiredKeyFilesInMirror() const { return retiredKeyFilesInMirror_; }
    // The other files named "*.age" there: never counted, offered or moved.
    const QStringList& unknownFilesInMirror() const { return unknownFilesInMirror_; }
    // Why no key file counts: the record of known key files cannot be read.
    const std::optional<QString>& keyFileRecordProblem() const { return keyFileRecordProblem_; }
    int backupKeyCount() const { return backupKeyCount_; }
    const std::optional<TrustedCircle>& trustedCircle() const { return trustedCircle_; }
    bool trustedCurrent() const { return trustedCurrent_; }
    const Progress& rotationProgress() const { return rotationProgress_; }
    const KeychainItems& keychainItems() const { return keychainItems_; }
    // A backup key replacement that started rewriting the vault and did not
    // finish (a damaged journal counts): the replace sheet offers to finish it.
    const std::optional<PendingRotation>& unfinishedReplacement() const { return unfinishedReplacement_; }
    const CommandLineTool::Status& toolStatus() const { return toolStatus_; }
    const std::optional<QString>& toolOnPath() const { return toolOnPath_; }
    bool shellInstalled() const { return shellInstalled_; }
    // The start-up file the shell block goes into, as "~/.bashrc" or "~/.zshrc".
    QString shellFile() const { return ShellIntegration::startupFile(options_.loginShell); }
    const QStringList& currentBackupRecipients() const { return currentBackupRecipients_; }
    bool mirrorEnabled() const { return mirrorEnabled_; }
    const std::optional<QString>& mirrorDestination() const { return mirrorDestination_; }
    bool sidebarVisible() const { return sidebarVisible_; }

    // Assignments from the views. `sidebar` runs its observer; the mirror
    // settings and `sidebarVisible` are stored.
    void setSidebar(const std::optional<SidebarItem>& item);
    void setSelection(const std::optional<EntryName>& name);
    void setSearchText(const QString& text);
    void setKindFilter(const KindSet& kinds);
    void setPaletteShown(bool shown);
    void setCreating(bool creating);
    void setSearchFocusToken(int token);
    void setTrashSelection(const std::optional<QString>& id);
    void setAuditSelection(const std::optional<int>& index);
    void setCandidateSelection(const std::optional<QString>& id);
    void setImportFileSelection(const std::optional<QString>& path);
    void setShowProcessedCandidates(bool show);
    void setScopeSheetShown(bool shown);
    void setMirrorEnabled(bool enabled);
    void setMirrorDestination(const std::optional<QString>& folder);
    void setSidebarVisible(bool visible);

    // Live views of the settings, read at every use.
    int clipboardSeconds() const { return settings_.clipboardSeconds(); }
    void setClipboardSeconds(int seconds) { settings_.setClipboardSeconds(seconds); }
    int revealSeconds() const { return settings_.revealSeconds(); }
    void setRevealSeconds(int seconds) { settings_.setRevealSeconds(seconds); }

    const Paths& paths() const { return paths_; }
    // The model's clock and delays, for views that count down.
    const std::shared_ptr<Scheduler>& scheduler() const { return scheduler_; }
    const Audit& audit() const { return audit_; }
    bool isDryRun() const { return isDryRun_; }
    const QStringList& arguments() const { return options_.arguments; }
    // The environment of child processes: the prompt program beside us.
    Environment childEnvironment() const;
    const Suggester& suggester() const { return suggester_; }
    // The user's home folder: where a home scan starts, and what "~" stands for.
    QString homeFolder() const;
    // None while setup is needed.
    VaultService* service() const { return service_.get(); }
    QStringList preferredLanguages() const;

    // --- start-up, connection, refresh ------------------------------------
    // Opens the store and makes it the model's service, or puts the model in
    // needsSetup with the error's message.
    void connect();
    void refresh(std::function<void()> done = {});
    void refreshKeyFiles();
    // Reads the audit log's tail again, off the GUI thread, for the audit
    // view: other programs append to it too. `done` runs once published.
    void reloadAudit(std::function<void()> done = {});
    void refreshTrusted(std::function<void()> done = {});
    // The keyring is probed and read on the worker: the probe can wait seconds.
    void refreshKeychain(std::function<void()> done = {});
    // Reads `unfinishedReplacement` again on the worker; run after every
    // replacement attempt.
    void refreshUnfinishedReplacement(std::function<void()> done = {});
    // The tool's status, the shell switch and where the tool is on PATH.
    void refreshTerminal(std::function<void()> done = {});
    void refreshToolStatus();

    // --- failures, toasts, mirror -----------------------------------------
    // An error's text as the user sees it: a VemraError's description, else what().
    static QString describe(std::exception_ptr error);
    // The usual failure continuation: the error toast, then `done`.
    OnError failThen(std::function<void()> done);
    void fail(std::exception_ptr error);
    void fail(const std::exception& error);
    // Clears the toast after `seconds` if it is still the one shown now;
    // replaces the dismissal asked for before.
    void scheduleToastDismiss(int seconds);
    void dismissToast();
    void scheduleMirror(double seconds);
    void runMirror(const QString& destination, bool announce, std::function<void()> done = {});

    // --- backup: mirror and key files -----------------------------------------
    // An announced mirror run into the mirror folder, automatic mirror or not.
    void backupNow(std::function<void()> done = {});
    // Copies the key file `picked` next to the vault copy and records it,
    // once its bytes have opened here with `passphrase` and hold a current
    // backup key of this vault; never over a file there: the same bytes at
    // its name are only recorded, other bytes are refused naming the file.
    // `done` after the toast; `failed` says why not.
    void copyKeyFileToMirror(const QString& picked, const QString& passphrase, std::function<void()> done,
                             OnError failed);
    // The folder picked in the pane. The first choice also turns the
    // automatic copy on unless the user turned it off before; true when it did.
    bool chooseMirrorFolder(const QString& folder);
    // The "vault copy" check: the last run succeeded, the copy holds the
    // agent rules as they were last written here, and either the copy holds
    // the vault as it is or the automatic copy keeps it so.
    bool vaultCopyCurrent() const;
    // Looks again whether the copy holds the vault as it is (off the GUI thread).
    void refreshCopyState(std::function<void()> done = {});
    // A vault copy was written and a key file of a current backup key lies beside it.
    bool backupReady() const;
    // Moves every key file of this vault's keys (current or replaced) beside
    // the vault copy except `keeping` (and copies of it) to the Trash, each
    // only while its bytes are still those recorded; the names moved. Nothing
    // moves while a replacement is unfinished.
    QStringList trashOldKeyFiles(const QString& keeping);
    // `path` is one of this vault's key files beside the vault copy, current or replaced.
    bool isKeyFileInMirror(const QString& path) const;

    // --- trusted people and key replacement ------------------------------------
    void createTrustedCircle(const QStringList& names, int threshold, const KeySource& source,
                             std::function<void(Shares)> done, OnError failed);
    // The stored shares, read after the confirmation prompt.
    void trustedShares(std::function<void(Shares)> done, OnError failed);
    void removeTrustedCircle(std::function<void()> done = {});
    void setLegacyContactConfirmed(bool confirmed, std::function<void()> done = {});
    // Writes a new key file's bytes (0600, flushed) under a temporary name
    // beside `destination`, noted in the vault `paths` (StagedKeyFile).
    // Throws std::system_error.
    static NewKeyFile stageKeyFile(const Paths& paths, const QString& destination, const QByteArray& contents,
                                   std::shared_ptr<const QString> passphrase);
    // Re-encrypts the vault from the old backup key (from `source`) to the new
    // one, the new key file put in place, checked, before the first file is
    // rewritten; then audit, keyring (new item before the old one goes),
    // counts and circle, a mirror run, and the old key files to the Trash once
    // the vault copy holds the new key. Calling it again after an unfinished
    // failure with the same new key finishes it.
    void replaceBackupKey(const KeySource& source, const Bytes& newIdentity, const QString& newRecipient,
                          const NewKeyFile& keyFile, std::function<void(Replacement)> done,
                          std::function<void(ReplaceFailure)> failed);

    // Finishes the replacement `unfinishedReplacement` names with the old or
    // the new backup key (from `source`). With the old key the new one, from
    // the journal, is first written to `keyFile` under its passphrase. Then
    // the same end steps as replaceBackupKey. Both operations read
    // `unfinishedReplacement` again before `done` or `failed` runs.
    void finishBackupKeyReplacement(const KeySource& source, const std::optional<VaultService::NewKeyFile>& keyFile,
                                    std::function<void(Replacement)> done, std::function<void(ReplaceFailure)> failed);

    // --- terminal and keyring ---------------------------------------------------
    void installTool(std::function<void()> done = {});
    void removeTool(std::function<void()> done = {});
    void setShellIntegration(bool on, std::function<void()> done = {});
    // The recipient of the first keyring item that is a current backup key.
    std::optional<QString> keychainCurrentRecipient() const;
    void copyKeyToKeychain(const QString& keyFile, const QString& passphrase, std::function<void()> done, OnError failed);
    void removeKeyFromKeychain(std::function<void()> done = {});

    // --- navigation, filtering, search -----------------------------------
    QList<GroupCount> groups() const;
    QList<EntryFilterKind> availableKinds() const;
    Entries filteredEntries() const;
    void select(const FolderGroup& group, std::optional<EntryFilterKind> kind);
    void selectFirstIfNeeded();
    Entries search(const QString& query, int limit) const;
    QList<KindCount> kinds(const FolderGroup& group) const;

    // --- reveal and copy ---------------------------------------------------
    void reveal(const EntryName& entry, std::function<void()> done = {});
    void copy(const EntryName& entry, std::function<void()> done = {});
    // A copy made where the entry's own countdown does not show (the list,
    // the palette): a toast names what was copied and when it clears.
    void copyAnnounced(const EntryName& entry);
    // What a copy made away from the entry's detail says.
    QString copiedNotice(const EntryName& entry) const;
    void copyText(const QString& text, const EntryName& entry);
    // A secret being typed, not yet any entry's: concealed and cleared after
    // the clipboard delay like every copy, with no audit line (nothing was
    // read) and a toast that says so; no entry's copy is on the clipboard any more.
    void copyTyped(const QString& text);
    // Stops showing the entry's secret now; its pending hide finds nothing.
    void hide(const EntryName& entry);

    // --- entry changes -----------------------------------------------------
    void updateSecretQuietly(const EntryName& entry, const QString& text, std::function<void()> done = {});
    void saveSecret(const EntryName& entry, const QString& text, std::function<void()> done = {});
    void saveMetadata(const EntryName& entry, const Metadata& metadata, std::function<void()> done = {});
    // `done(true)` when the entry was written.
    void create(const QString& name, const Bytes& secret, const std::vector<std::pair<QString, QString>>& fields,
                std::function<void(bool)> done = {});
    // `refused`, when given, takes the reason a rename was refused or failed
    // in place of the error toast, so the caller can show it by the name.
    void rename(const EntryName& entry, const QString& name, std::function<void()> done = {},
                std::function<void(const QString&)> refused = {});
    void trash(const EntryName& entry, std::function<void()> done = {});
    void restore(const EntryName& entry, std::function<void()> done = {});
    void emptyTrash(std::function<void()> done = {});
    // Sealed files: written back where they were (after the confirmation
    // prompt), or their sealed copy removed for good.
    void restoreQuarantined(const QuarantineItem& item, std::function<void()> done = {});
    void deleteQuarantined(const QuarantineItem& item, std::function<void()> done = {});
    // How a save of the rules ended.
    struct PolicySave {
        // Why the rules were not written (also shown as an error toast); none
        // once they are.
        std::optional<QString> failure;
        // The file was no longer as read: nothing was written, and `policy()`
        // is the file as it is now.
        bool changed = false;
        // Once written: the file as written, for the next save to be made over.
        Policy written;
    };
    // Writes `policy`, its bad lines and comments in their places, over the
    // rules file as `over` was loaded from it, and only over that: a file
    // changed since is left as it is (Policy::saveOver). A rules file the
    // reader refuses is not written over, since what it holds was never
    // read, unless `replaceRefused`: the user's word that it goes, good only
    // while it is refused for the same reason. A failure before anything was
    // written leaves `policy()` as the file has it.
    PolicySave savePolicy(const Policy& policy, const Policy& over, bool replaceRefused);
    // Over the file as the model last read it.
    std::optional<QString> savePolicy(const std::vector<PolicyRule>& rules);
    // Reads the rules file again, as it may have been edited meanwhile.
    void reloadPolicy();

    // --- import ------------------------------------------------------------
    // The files of the scan result that hold candidates, in the order their
    // first candidate was found; fully decided ones only while
    // `showProcessedCandidates`, or while they are to be sealed.
    QList<ScanFile> scanFiles() const;
    // The files left to do in the import: ones with candidates to review and
    // ones that wait for their seal. It follows the scan result and the
    // quarantine, since a seal may change only what is on disk.
    int importToDo() const;
    // Whether `path` is a file to seal (ScanFile::toSeal).
    bool toSeal(const QString& path) const;
    // No longer offers `path` for sealing: the user keeps it as it is. Stored
    // with the scan result.
    void keepFile(const QString& path);
    // The candidates found in `path`, decided ones included, in scan order.
    QList<ScanCandidate> candidates(const QString& path) const;
    // Keeps a selection that `scanFiles` still lists, else selects its first
    // file with candidates to review, or its first file.
    void selectNextFileIfNeeded();
    // Walks the scope on a worker thread (never into the vault or its mirror),
    // publishing progress at most every 200 files; a finished scan replaces
    // `scanResult`, is audited and saved. A root that does not exist or cannot
    // be read ends it in an error toast naming it, and nothing else changes.
    // Supersedes a scan that is running.
    void startScan(const ScanScope& scope, bool readImages);
    // Stops the running scan at once: it publishes, audits and saves nothing.
    void stopScan();
    // Records the decision in `scanResult` and saves it, behind every save before it.
    void decide(const ScanCandidate& candidate, const CandidateDecision& decision);
    // Imports the candidate as the entry `name` (the import is audited by the
    // vault service), decides it, refreshes and confirms with a toast;
    // `done(true)` once imported, `done(false)` after the error toast.
    void importCandidate(const ScanCandidate& candidate, const QString& name, const Importer::Fields& fields,
                         const QString& description, const std::optional<QString>& valueOverride,
                         std::function<void(bool)> done = {});
    // The candidate's value as its file holds it now, read again on the
    // worker; none when it cannot be read. Never shown in a message.
    void candidateValue(const ScanCandidate& candidate, std::function<void(std::optional<QString>)> done);
    // Seals the file into the quarantine; once it is gone from its place the
    // file's undecided candidates are skipped. `done(true)` after a seal.
    void sealFile(const QString& path, std::function<void(bool)> done = {});

    // --- rehearsals and counts ---------------------------------------------
    // Start a second copy of this program on a throwaway vault; errors are dropped.
    static void launchDryRun();
    static void launchDryRunRestore(bool trusted);
    static QStringList dryRunArguments(bool restore, bool trusted);
    // What starts this program again, detached, with the given arguments;
    // tests put their own in. An empty one restores the real start.
    using Launcher = std::function<void(const QStringList&)>;
    static void setLauncher(Launcher launcher);
    bool toolAvailable() const;
    // Where the command-line tool's links go.
    const QString& toolDirectory() const { return options_.toolDirectory; }

    static inline const QString dryRunPrefix = RehearsalRoot::prefix;

Q_SIGNALS:
    void stateChanged();
    void entriesChanged();
    void metadataChanged();
    void sidebarChanged();
    void selectionChanged();
    void searchTextChanged();
    void kindFilterChanged();
    void paletteShownChanged();
    void policyChanged();
    void revealedChanged();
    void copiedUntilChanged();
    void toastChanged();
    void creatingChanged();
    void searchFocusTokenChanged();
    void trashRowsChanged();
    void trashSelectionChanged();
    void auditRecordsChanged();
    void auditSelectionChanged();
    void scanResultChanged();
    void scanningChanged();
    void scanProgressChanged();
    void candidateSelectionChanged();
    void importFileSelectionChanged();
    void showProcessedCandidatesChanged();
    void scopeSheetShownChanged();
    void quarantineItemsChanged();
    void lastBackupChanged();
    void lastBackupEntriesChanged();
    void backingUpChanged();
    void backupActivityChanged();
    void copyUpToDateChanged();
    void backupErrorChanged();
    void archiveNotWrittenChanged();
    void keyFilesInMirrorChanged();
    void backupKeyCountChanged();
    void trustedCircleChanged();
    void trustedCurrentChanged();
    void rotationProgressChanged();
    void keychainItemsChanged();
    void unfinishedReplacementChanged();
    void toolStatusChanged();
    void toolOnPathChanged();
    void shellInstalledChanged();
    void currentBackupRecipientsChanged();
    void mirrorEnabledChanged();
    void mirrorDestinationChanged();
    void sidebarVisibleChanged();
    // A complete refresh has run to its end.
    void refreshFinished();

private:
    template <class T, class Signal>
    void assign(T& field, T value, Signal signal);

    // Runs `job` on the worker of the current connection; `done` or `failed`
    // afterwards on this thread. Without a connection `orElse` runs instead.
    template <class Job, class Done, class Failed>
    void onWorker(Job job, Done done, Failed failed, std::function<void()> orElse = {});

    // `seconds` 0: shown until dismissed or replaced. `name`: the name `text`
    // holds, which a narrow toast shortens rather than the sentence.
    void showToast(const QString& text, bool isError, int seconds, std::optional<Toast::Action> action = {},
                   const QString& name = {});
    void copySecret(const EntryName& entry, std::function<void()> done, bool announce);
    bool inSidebarScope(const EntryName& name) const;
    static QStringView firstComponent(const EntryName& name);
    // Entries of each kind below each first folder, counted in one pass
    // whenever the entries change: the sidebar asks for them per group.
    using KindCounts = std::array<int, entryFilterKind::allCases.size()>;
    struct CodePointLess {
        bool operator()(const QString& a, const QString& b) const;
    };
    using FolderKinds = std::map<QString, KindCounts, CodePointLess>;
    static FolderKinds countKinds(const Entries& entries);
    QList<KindCount> kindsIn(const std::function<bool(const QString& folder)>& inScope) const;
    void setState(const State& state);
    void setToast(const std::optional<Toast>& toast);
    void setRevealed(const RevealedMap& revealed);
    void setCopiedUntil(const CopiedMap& copied);
    // The copy's change count, or none after an error toast: the clipboard
    // stayed with another program, and nothing may say it was copied.
    std::optional<int> putOnClipboard(const QString& text);
    // A copy that took the clipboard: audited with `result`, marked on the
    // entry and cleared after the clipboard delay.
    void markCopied(int changeCount, const EntryName& entry, const QString& result);
    void startClearing(int changeCount, const EntryName& entry, const QDateTime& until);
    void record(const QString& verb, const EntryName& entry, const QString& command, const QString& result);
    // Appends to the audit log; a lost line shows one error toast, and
    // another only after an append has worked again.
    void audited(const QString& verb, const QString& entry, const QString& command, const QString& result);
    // After the entries: audit records, quarantine and the stored scan, then the tail.
    void refreshActivity(std::function<void()> done);
    // Publishes the records of read number `read` unless a later read was
    // published first.
    void publishAudit(quint64 read, const std::vector<AuditRecord>& records);
    void refreshTail(std::function<void()> done);
    void finishScan(ScanResult result);
    // A scan that met a root it could not read: reported, and nothing else changes.
    void failScan(const QList<Scanner::UnreadableRoot>& unreadable);
    void saveScanResult(const ScanResult& result);
    // The toast of an import; once the file has nothing left to review, it
    // says the file still holds the value in clear, and offers to seal it.
    void showImported(const EntryName& entry, const QString& path);
    // After the last decision of a file that still holds imported values:
    // a toast that stays until dismissed, offering the seal. `lead` opens it.
    void offerSeal(const QString& path, const QString& lead);
    void setScanResult(std::optional<ScanResult> result);
    // One mirror run; `finished` gets the error text of a failed run, none
    // after a successful one, and is not called when the run was dropped.
    void mirrorRun(const QString& destination, bool announce, std::function<void(std::optional<QString>)> finished,
                   std::function<void()> dropped);
    // One try of a mirror run under way: it runs, or waits for another run
    // into the folder to end and tries again.
    void mirrorTry(const QString& destination, bool announce, std::function<void(std::optional<QString>)> finished,
                   std::function<void()> dropped);
    // A mirror run that waits for a running one instead of being dropped.
    void mirrorRunAfterCurrent(const QString& destination, std::function<void(std::optional<QString>)> finished);
    // The automatic run, due now; after the run under way, if there is one.
    void scheduledMirror(const QString& destination);
    // A run or a check that began after `writes` writes of the rules found
    // them in the copy.
    void rulesFoundInCopy(quint64 writes);
    // A key file opened with its passphrase becomes known once its key is
    // one of the vault's current backup keys.
    void backupIdentity(const KeySource& source, std::function<void(Bytes)> done, OnError failed);
    // Records a key file with the recipient of its key and lists the key
    // files again; a failure is an error toast naming the file. False then.
    bool noteKeyFile(const QByteArray& digest, const QString& recipient, const QString& name);
    KeyRotator::Progress rotationProgressReporter();
    // Reads `unfinishedReplacement` again, then reports a failed finishing.
    void refreshThenFail(const QString& message, const std::function<void(ReplaceFailure)>& failed);
    void replacementEnd(const RotationReport& report, const Bytes& newIdentity, const QString& keyFile,
                        std::function<void(Replacement)> done);

    // Lower-cased texts of every entry, in the order of `entries`, for the
    // search and the list filter; rebuilt after the entries or their
    // metadata change.
    struct SearchRow {
        QString name, leaf, username, host, url, description;
        bool hasMetadata = false;
    };
    const std::vector<SearchRow>& searchRows() const;
    static std::vector<SearchRow> makeSearchRows(const Entries& entries, const MetadataMap& metadata);

    Options options_;
    std::shared_ptr<Scheduler> scheduler_;
    AppSettings settings_;
    bool isDryRun_ = false;
    // A rehearsal's root, removed with the model; none otherwise.
    std::unique_ptr<RehearsalRoot> rehearsal_;
    Paths paths_;
    Audit audit_;
    bool auditLossShown_ = false;
    Suggester suggester_;
    // The running scan's stop flag (shared with its worker) and generation:
    // only the latest scan's reports and result are taken.
    std::shared_ptr<std::atomic<bool>> scanStop_;
    quint64 scanGeneration_ = 0;
    std::unique_ptr<VaultService> service_;
    mutable std::optional<std::vector<SearchRow>> searchRows_;
    std::shared_ptr<Scheduler::Handle> toastTask_;
    std::shared_ptr<Scheduler::Handle> mirrorTask_;

    State state_;
    Entries entries_;
    FolderKinds folderKinds_;
    MetadataMap metadata_;
    std::optional<SidebarItem> sidebar_;
    std::optional<EntryName> selection_;
    QString searchText_;
    KindSet kindFilter_;
    bool paletteShown_ = false;
    Policy policy_;
    RevealedMap revealed_;
    CopiedMap copiedUntil_;
    // The change count of the copy `copiedUntil_` marks.
    int markedCopy_ = 0;
    std::optional<Toast> toast_;
    // The toast that offers to seal a file, while it may be the one shown.
    struct SealOffer {
        QUuid toast;
        QString path;
    };
    std::optional<SealOffer> sealOffer_;
    bool creating_ = false;
    int searchFocusToken_ = 0;
    TrashRows trashRows_;
    std::optional<QString> trashSelection_;
    AuditRecords auditRecords_;
    std::optional<int> auditSelection_;
    quint64 auditReads_ = 0;
    quint64 auditPublished_ = 0;
    std::optional<ScanResult> scanResult_;
    bool scanning_ = false;
    std::optional<ScanProgress> scanProgress_;
    std::optional<QString> candidateSelection_;
    std::optional<QString> importFileSelection_;
    bool showProcessedCandidates_ = false;
    bool scopeSheetShown_ = false;
    QuarantineItems quarantineItems_;
    std::optional<QDateTime> lastBackup_;
    int lastBackupEntries_ = 0;
    bool backingUp_ = false;
    QString backupActivity_;
    bool copyUpToDate_ = false;
    // Writes of the rules file by this program, and how many of them the copy
    // is known to hold. A run or a check that began before a write cannot
    // vouch for the rules it wrote.
    quint64 rulesWrites_ = 0;
    quint64 rulesWritesInCopy_ = 0;
    std::optional<QString> backupError_;
    std::optional<QString> archiveNotWritten_;
    QStringList keyFilesInMirror_;
    QStringList retiredKeyFilesInMirror_;
    QStringList unknownFilesInMirror_;
    std::optional<QString> keyFileRecordProblem_;
    int backupKeyCount_ = 0;
    std::optional<TrustedCircle> trustedCircle_;
    bool trustedCurrent_ = true;
    Progress rotationProgress_;
    KeychainItems keychainItems_;
    std::optional<PendingRotation> unfinishedReplacement_;
    CommandLineTool::Status toolStatus_;
    std::optional<QString> toolOnPath_;
    bool toolLookedUp_ = false;
    bool shellInstalled_ = false;
    QStringList currentBackupRecipients_;
    bool mirrorEnabled_ = false;
    std::optional<QString> mirrorDestination_;
    bool sidebarVisible_ = true;
};

}  // namespace vemra
