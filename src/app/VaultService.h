#pragma once

#include "core/Bytes.h"
#include "core/EntryName.h"
#include "core/Metadata.h"
#include "core/MetadataIndex.h"
#include "core/Secret.h"
#include "core/Store.h"
#include "core/backup/BackupKeychain.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/MirrorReport.h"
#include "core/backup/RotationReport.h"
#include "core/trusted/TrustedCircle.h"
#include "core/trusted/TrustedShare.h"
#include "core/scan/results/Importer.h"
#include "core/scan/results/Quarantine.h"
#include "core/scan/results/ScanCandidate.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vemra {

// The one road from the application to the vault on disk. It owns the open
// Store and one worker thread that runs the queued jobs one at a time, in the
// order they were submitted, so store work (age runs, the confirmation
// prompt) never blocks the GUI thread and never overlaps.
//
// Jobs call the operations below, each a thin wrapper around one core call;
// the operations refuse to run anywhere but on the worker. Results and errors
// go back to the submitting object's thread, unchanged.
class VaultService {
public:
    struct TrustedState {
        TrustedCircle circle;
        bool current;
    };

    // One mirror run into a folder; the real one (Mirror) unless a test
    // hands in another.
    using MirrorRun = std::function<MirrorReport(const Paths& paths, const QString& destination)>;

    // `importing` is how candidates are read again, and where imports, seals,
    // restores and deletions of sealed files are audited (its audit trail).
    explicit VaultService(Store store, MirrorRun mirror = {}, Importer::Options importing = {});
    // Finishes the jobs already queued, then stops the worker; their results
    // are no longer delivered.
    ~VaultService();
    VaultService(const VaultService&) = delete;
    VaultService& operator=(const VaultService&) = delete;

    // Queues `job(service)` behind every job submitted before it. On
    // `context`'s thread, once the job has ended and only while `context`
    // lives: `done(result)` (or `done()` for a job without one), or
    // `failed(exception)` when it threw. Must be called on the thread this
    // service was made on.
    template <class Job, class Done, class Failed>
    void submit(QObject* context, Job job, Done done, Failed failed);

    bool onWorker() const { return std::this_thread::get_id() == workerId_; }

    // The operations: worker only (std::logic_error elsewhere).
    std::vector<EntryName> list() const;
    MetadataIndex::Map allMetadata(Store::Problems* problems = nullptr,
                                   std::vector<Store::TrashItem>* trash = nullptr) const;
    bool exists(const EntryName& name) const;
    // The secret stays in its wiping buffer.
    Secret readSecret(const EntryName& name, const QString& reason) const;
    void write(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata);
    // Never replaces an existing secret: alreadyExists("entry <name>").
    void create(const EntryName& name, const Secret& secret, const std::optional<Metadata>& metadata);
    // To the trash, never purged.
    void remove(const EntryName& name);
    void restore(const EntryName& name);
    void move(const EntryName& from, const EntryName& to, const QString& reason);
    std::vector<Store::TrashItem> trashItems() const;
    int emptyTrash(int olderThanDays);
    // A scan candidate accepted as the entry `name`; never replaces one.
    EntryName importCandidate(const ScanCandidate& candidate, const QString& name, const Importer::Fields& fields,
                              const std::optional<QString>& description, const std::optional<Bytes>& valueOverride) const;
    // The candidate's value as its file holds it now.
    Bytes candidateValue(const ScanCandidate& candidate) const;
    QuarantineItem seal(const QString& path, const QString& note) const;
    std::vector<QuarantineItem> quarantineItems() const;
    // Back to where it was sealed from; returns that path.
    QString restoreQuarantined(const QuarantineItem& item, const QString& reason) const;
    void deleteQuarantined(const QuarantineItem& item) const;
    std::optional<ScanResult> loadScan() const;
    void saveScan(const ScanResult& result) const;
    // Syncs the mirror folder, then refreshes the program's archive in it
    // from `app` (the folder of the installed programs) when given; a failed
    // archive fails the call although the copy of the vault is complete. An
    // empty `app` (the running program cannot be found) leaves the archive
    // as it is, and the report says so.
    // `step` hears when the archive starts being written, a step that may take
    // a while. None, without waiting and with nothing done, while another run
    // into the folder holds its turn (Mirror::Turn).
    enum class MirrorStep { copyingVault, writingArchive };
    std::optional<MirrorReport> mirror(const QString& destination, const std::optional<QString>& app,
                                       const std::function<void(MirrorStep)>& step = {});
    // Whether a mirror run would change nothing in `destination`.
    bool mirrorUpToDate(const QString& destination) const;
    // None when the vault has no trusted circle.
    std::optional<TrustedState> trustedCircle() const;
    std::vector<TrustedShare> trustedShares(const QString& reason) const;
    std::vector<TrustedShare> createTrusted(const QStringList& people, int threshold, const Bytes& identity) const;
    void updateTrusted(const TrustedCircle& circle) const;
    void removeTrusted() const;
    // `progress` runs on the worker with (done, total). The new identity goes
    // into the replacement's journal sealed to the old key, so a replacement
    // that stops half way can be finished with either key. `beforeRewrite`
    // runs once everything opened, before the first file is rewritten.
    RotationReport rotateBackupKey(const Bytes& oldIdentity, const Bytes& newIdentity, const QString& newRecipient,
                                   const KeyRotator::Progress& progress,
                                   const std::function<void()>& beforeRewrite = {}) const;
    // The replacement that started rewriting the vault and did not finish; a
    // damaged journal counts (with empty recipients).
    std::optional<PendingRotation> unfinishedRotation() const;

    // A new backup key file: the identity sealed with `passphrase` ("age -p").
    struct NewKeyFile {
        QString path;
        QString passphrase;
    };
    struct FinishedRotation {
        RotationReport report;
        Bytes newIdentity;
        std::optional<QString> keyFile;  // written here: finished with the old key
        QByteArray keyFileDigest;        // of that file's bytes (KnownKeyFiles)
    };
    // Finishes the unfinished replacement with `identity`, the old or the new
    // backup key, after removing what a killed staging left (StagedKeyFile).
    // With the new key it just rotates. With the old one it first opens the
    // new identity the journal holds (refused without one: "this replacement
    // can be finished only with the new backup key", nothing changed) and,
    // once every file opened, puts it in `keyFile` (never over an existing
    // file; 0600, checked to open with its passphrase), since the rotation
    // then removes the journal, the only other place that key lives.
    FinishedRotation finishRotation(const Bytes& identity, const std::optional<NewKeyFile>& keyFile,
                                    const KeyRotator::Progress& progress) const;

    // The keyring (BackupKeychain), probed and used only here: the probe can
    // wait for a Secret Service that does not answer.
    std::optional<QString> keychainAccessGroup() const;
    std::vector<BackupKeychain::Item> keychainItems() const;
    std::optional<Bytes> keychainIdentity(const QString& recipient) const;
    void keychainStore(const Bytes& identity, const QString& recipient, const QString& label) const;
    // Refused while a replacement is unfinished: its old key may still be the
    // only one that opens part of the vault.
    void keychainRemove(const QString& recipient) const;
    // The presence prompt before an identity is read from the keyring.
    void authenticate(const QString& reason) const;
    QStringList backupRecipients() const noexcept;
    int backupRecipientCount() const noexcept;

private:
    void enqueue(std::function<void()> job);
    void post(std::function<void()> delivery);
    void checkThread() const;
    void run();

    Quarantine quarantine() const;

    Store store_;
    MirrorRun mirror_;
    Importer::Options importing_;

    // Deliveries are posted to this object, which lives on the GUI thread and
    // dies after the worker has stopped.
    QObject mailbox_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread::id workerId_;
    std::thread worker_;
};

template <class Job, class Done, class Failed>
void VaultService::submit(QObject* context, Job job, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Job&, VaultService&>;
    QPointer<QObject> guard(context);
    auto doneFn = std::make_shared<Done>(std::move(done));
    auto failedFn = std::make_shared<Failed>(std::move(failed));
    auto jobFn = std::make_shared<Job>(std::move(job));
    enqueue([this, guard, jobFn, doneFn, failedFn] {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*jobFn)(*this);
                post([guard, doneFn] {
                    if (guard) (*doneFn)();
                });
            } else {
                auto result = std::make_shared<Result>((*jobFn)(*this));
                post([guard, doneFn, result] {
                    if (guard) (*doneFn)(std::move(*result));
                });
            }
        } catch (...) {
            post([guard, failedFn, error = std::current_exception()] {
                if (guard) (*failedFn)(error);
            });
        }
    });
}

}  // namespace vemra
