/*
 * Keeps every vault operation on one worker thread. The constructor starts the worker, which takes
 * jobs in order from a deque guarded by mutex_ and woken through wake_. submit wraps each job so
 * that its result or exception is posted back through mailbox_. Each operation first checks that
 * it runs on the worker. It then calls the Store, or a short-lived core object built from the
 * store's paths and age. finishRotation and keychainRemove add their own checks of the rotation
 * journal.
 */
#include "VaultService.h"

#include "BackupTexts.h"

#include "core/Environment.h"
#include "core/VemraError.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/KnownKeyFiles.h"
#include "core/MemoryFile.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "core/backup/RotationJournal.h"
#include "core/backup/StagedKeyFile.h"
#include "core/scan/results/ScanStore.h"
#include "core/trusted/TrustedPeople.h"

#include <QMetaObject>

#include <stdexcept>
#include <system_error>

namespace vemra {

VaultService::VaultService(Store store, MirrorRun mirror, Importer::Options importing)
    : store_(std::move(store)), mirror_(std::move(mirror)), importing_(std::move(importing))
{
    // mutex_, wake_ and queue_ are declared before worker_, so they exist before the thread
    // starts.
    worker_ = std::thread([this] { run(); });
    // Set after the thread starts. Jobs can be queued only once the constructor has returned, and
    // the mutex orders that, so every job sees the final id.
    workerId_ = worker_.get_id();
}

VaultService::~VaultService()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot check its predicate and then sleep through the
        // change.
        stopping_ = true;
    }
    wake_.notify_all();
    // run returns only when the queue is empty, so this waits for every queued job. Deliveries
    // still pending for mailbox_ are discarded when it is destroyed after this.
    worker_.join();
}

void VaultService::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    // Notified outside the lock, so the woken worker does not block at once on the mutex.
    wake_.notify_one();
}

void VaultService::post(std::function<void()> delivery)
{
    // A functor with a queued connection runs later in the event loop of mailbox_'s thread, the
    // thread this service was made on.
    QMetaObject::invokeMethod(&mailbox_, std::move(delivery), Qt::QueuedConnection);
}

void VaultService::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wakeups.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // While jobs remain, stopping does not end the loop: queued jobs still run before the
            // worker returns.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock, so enqueue never waits on a long job. The wrapper made by submit
        // catches everything the job throws.
        job();
    }
}

void VaultService::checkThread() const
{
    // Throws before the store is touched, so a call from the GUI thread never reaches disk.
    if (!onWorker()) throw std::logic_error("vault operation called outside the vault worker");
}

std::vector<EntryName> VaultService::list() const
{
    checkThread();
    // Each wrapper below checks the thread, then passes its arguments through unchanged.
    return store_.list();
}

MetadataIndex::Map VaultService::allMetadata(Store::Problems* problems, std::vector<Store::TrashItem>* trash) const
{
    checkThread();
    return store_.allMetadata(problems, trash);
}

bool VaultService::exists(const EntryName& name) const
{
    checkThread();
    return store_.exists(name);
}

Secret VaultService::readSecret(const EntryName& name, const QString& reason) const
{
    checkThread();
    return store_.readSecret(name, reason);
}

void VaultService::write(const EntryName& name, const std::optional<Secret>& secret, const std::optional<Metadata>& metadata)
{
    checkThread();
    store_.write(name, secret, metadata);
}

void VaultService::create(const EntryName& name, const Secret& secret, const std::optional<Metadata>& metadata)
{
    checkThread();
    store_.create(name, secret, metadata);
}

void VaultService::remove(const EntryName& name)
{
    checkThread();
    store_.remove(name, false);
}

void VaultService::restore(const EntryName& name)
{
    checkThread();
    store_.restore(name);
}

void VaultService::move(const EntryName& from, const EntryName& to, const QString& reason)
{
    checkThread();
    store_.move(from, to, reason);
}

std::vector<Store::TrashItem> VaultService::trashItems() const
{
    checkThread();
    return store_.trashItems();
}

int VaultService::emptyTrash(int olderThanDays)
{
    checkThread();
    return store_.emptyTrash(olderThanDays);
}

EntryName VaultService::importCandidate(const ScanCandidate& candidate, const QString& name, const Importer::Fields& fields,
                                        const std::optional<QString>& description,
                                        const std::optional<Bytes>& valueOverride) const
{
    checkThread();
    // A new Importer per call over the store and the import options; nothing is kept between
    // calls.
    return Importer(store_, importing_).accept(candidate, name, fields, description, valueOverride);
}

Bytes VaultService::candidateValue(const ScanCandidate& candidate) const
{
    checkThread();
    return Importer(store_, importing_).value(candidate);
}

// Not checked itself; each caller checks the thread first. A new Quarantine is built each time,
// with the audit trail from importing_.
Quarantine VaultService::quarantine() const { return Quarantine(store_.paths(), store_.age(), {}, importing_.audit); }

QuarantineItem VaultService::seal(const QString& path, const QString& note) const
{
    checkThread();
    return quarantine().seal(path, note);
}

std::vector<QuarantineItem> VaultService::quarantineItems() const
{
    checkThread();
    return quarantine().items();
}

QString VaultService::restoreQuarantined(const QuarantineItem& item, const QString& reason) const
{
    checkThread();
    return quarantine().restore(item, std::nullopt, reason);
}

void VaultService::deleteQuarantined(const QuarantineItem& item) const
{
    checkThread();
    quarantine().remove(item);
}

std::optional<ScanResult> VaultService::loadScan() const
{
    checkThread();
    return ScanStore(store_.paths(), store_.age()).load();
}

void VaultService::saveScan(const ScanResult& result) const
{
    checkThread();
    ScanStore(store_.paths(), store_.age()).save(result);
}

std::optional<MirrorReport> VaultService::mirror(const QString& destination, const std::optional<QString>& app,
                                                 const std::function<void(MirrorStep)>& step)
{
    checkThread();
    const Mirror mirror(store_.paths(), store_.clock(), store_.age().environment());
    // Held to the end of the archive.
    const std::optional<Mirror::Turn> turn = mirror.tryTurn(destination);
    // Returned before step hears anything or any file is copied.
    if (!turn) return std::nullopt;
    if (step) step(MirrorStep::copyingVault);
    MirrorReport report = mirror_ ? mirror_(store_.paths(), destination) : mirror.sync(*turn);
    // Without app there is no archive step, and the report is the sync's. An empty app marks the
    // report. Otherwise a throw from copyApplication fails the whole call.
    if (app && app->isEmpty())
        report.archiveNotWritten = BackupTexts::programGone;
    else if (app)
        Mirror::copyApplication(*app, destination, processEnvironment(), [&step] {
            if (step) step(MirrorStep::writingArchive);
        });
    return report;
}

bool VaultService::mirrorUpToDate(const QString& destination) const
{
    checkThread();
    return Mirror(store_.paths(), {}, store_.age().environment()).upToDate(destination);
}

std::optional<VaultService::TrustedState> VaultService::trustedCircle() const
{
    checkThread();
    const TrustedPeople people(store_.paths(), store_.age());
    const std::optional<TrustedCircle> circle = people.load();
    if (!circle) return std::nullopt;
    // current is whatever isCurrent reports for the loaded circle.
    return TrustedState{*circle, people.isCurrent(*circle)};
}

std::vector<TrustedShare> VaultService::trustedShares(const QString& reason) const
{
    checkThread();
    return TrustedPeople(store_.paths(), store_.age()).shares(reason);
}

std::vector<TrustedShare> VaultService::createTrusted(const QStringList& people, int threshold, const Bytes& identity) const
{
    checkThread();
    return TrustedPeople(store_.paths(), store_.age()).create(people, threshold, identity, store_.age().environment());
}

void VaultService::updateTrusted(const TrustedCircle& circle) const
{
    checkThread();
    TrustedPeople(store_.paths(), store_.age()).update(circle);
}

void VaultService::removeTrusted() const
{
    checkThread();
    TrustedPeople(store_.paths(), store_.age()).remove();
}

RotationReport VaultService::rotateBackupKey(const Bytes& oldIdentity, const Bytes& newIdentity,
                                             const QString& newRecipient, const KeyRotator::Progress& progress,
                                             const std::function<void()>& beforeRewrite) const
{
    checkThread();
    // rotate takes the new recipient and progress before the new identity, so its argument order
    // differs from this method's parameters.
    return KeyRotator(store_.paths(), store_.age().environment())
        .rotate(oldIdentity, newRecipient, progress, newIdentity, beforeRewrite);
}

std::optional<PendingRotation> VaultService::unfinishedRotation() const
{
    checkThread();
    return KeyRotator::unfinishedRotation(store_.paths());
}

VaultService::FinishedRotation VaultService::finishRotation(const Bytes& identity,
                                                            const std::optional<NewKeyFile>& keyFile,
                                                            const KeyRotator::Progress& progress) const
{
    checkThread();
    const Environment& environment = store_.age().environment();
    // Swept before the journal is read, so a killed staging's leftovers are gone on every path,
    // including the refusals below.
    StagedKeyFile::sweep(store_.paths());
    const std::optional<RotationJournal::Record> journal = RotationJournal::read(store_.paths());
    if (!journal) throw VemraError::io(BackupStrings::noUnfinishedRotation);
    const QString& newRecipient = journal->rotation.newRecipient;
    const KeyRotator rotator(store_.paths(), environment);
    const QString given = Restorer::recipient(identity, environment);
    // The case is chosen by the recipient the given identity yields. For the new key it just
    // rotates; the returned identity is the one given, and no key file is written.
    if (given == newRecipient) return {rotator.rotate(identity, newRecipient, progress), identity, std::nullopt};
    // Neither the old nor the new recipient: refused before anything is decrypted.
    if (given != journal->rotation.oldRecipient) throw VemraError::io(BackupStrings::notBackupKey);
    if (journal->newSealedToOld.isEmpty()) throw VemraError::io(BackupStrings::finishOnlyWithNewKey);
    if (!keyFile) throw std::logic_error("finishing with the old backup key needs a new key file");

    // Both identities stay in sealed memory files.
    const MemoryFile old = MemoryFile::sealed("old-identity", identity);
    const MemoryFile sealed = MemoryFile::sealed("sealed", QByteArrayView(journal->newSealedToOld));
    // Decrypts the sealed new identity from the journal with the old identity; both are read from
    // the sealed memory files, not from disk.
    Bytes newIdentity = Age(environment, Age::Terminal::detach)
                            .decrypt({sealed, QStringLiteral("the rotation journal")}, {old, QStringLiteral("identity")},
                                     std::nullopt);
    // Checked before any key file or vault file is written.
    if (Restorer::recipient(newIdentity, environment) != newRecipient) throw VemraError::io(BackupStrings::newKeyUnusable);
    const Bytes file = Bootstrap(store_.paths(), environment).encryptWithPassphrase(newIdentity, keyFile->passphrase);
    // The digest is of the passphrase-sealed file bytes, not of the identity.
    const QByteArray digest = KnownKeyFiles::digest(view(file));
    // In place, and opening, before the rotation removes the journal.
    const auto place = [&] {
        QString staged;
        try {
            staged = StagedKeyFile::stage(store_.paths(), keyFile->path, view(file));
            StagedKeyFile::place(staged, keyFile->path, digest, keyFile->passphrase, newRecipient, store_.paths(),
                                 environment);
        } catch (const std::system_error& e) {
            // A system error becomes an io error carrying its message.
            throw VemraError::io(QString::fromUtf8(e.what()));
        } catch (...) {
            // Any other failure discards the staged copy, when stage returned one, and rethrows
            // unchanged.
            if (!staged.isEmpty()) StagedKeyFile::discard(store_.paths(), staged);
            throw;
        }
    };
    // place runs as rotate's beforeRewrite hook. Braced initialisation evaluates left to right, so
    // rotate reads newIdentity before it is moved into the result.
    return {rotator.rotate(identity, newRecipient, progress, newIdentity, place), std::move(newIdentity), keyFile->path,
            digest};
}

std::optional<QString> VaultService::keychainAccessGroup() const
{
    checkThread();
    // The keychain calls run here, so a slow keyring stalls only the worker queue, never the GUI.
    return BackupKeychain::accessGroup();
}

std::vector<BackupKeychain::Item> VaultService::keychainItems() const
{
    checkThread();
    return BackupKeychain::items();
}

std::optional<Bytes> VaultService::keychainIdentity(const QString& recipient) const
{
    checkThread();
    return BackupKeychain::identity(recipient);
}

void VaultService::keychainStore(const Bytes& identity, const QString& recipient, const QString& label) const
{
    checkThread();
    BackupKeychain::store(identity, recipient, label);
}

void VaultService::keychainRemove(const QString& recipient) const
{
    checkThread();
    // Checked in this job: a rotation, which writes the journal, runs on this
    // worker too, so none can start between the check and the removal.
    if (RotationJournal::exists(store_.paths())) throw VemraError::refused(BackupStrings::unfinishedRotation);
    BackupKeychain::remove(recipient);
}

void VaultService::authenticate(const QString& reason) const
{
    checkThread();
    // The prompt is run with the age environment.
    BackupKeychain::authenticate(reason, store_.age().environment());
}

QStringList VaultService::backupRecipients() const noexcept
{
    // noexcept: off the worker, or on any failure while loading, the answer is an empty list.
    // Callers cannot tell that apart from a vault with no recipients.
    if (!onWorker()) return {};
    try {
        return TrustedPeople(store_.paths(), store_.age()).currentBackupRecipients();
    } catch (...) {
        return {};
    }
}

// 0 in the same cases in which backupRecipients returns empty.
int VaultService::backupRecipientCount() const noexcept { return int(backupRecipients().size()); }

}  // namespace vemra
