// The model's mirror, key-file, terminal and keyring operations.
#include "AppModel.h"
#include "AppModelTemplates.h"
#include "BackupTexts.h"
#include "Detached.h"

#include "core/Bootstrap.h"
#include "core/Caller.h"
#include "core/FileIO.h"
#include "core/KnownKeyFiles.h"
#include "core/ShellIntegration.h"
#include "core/VemraError.h"
#include "core/backup/Restorer.h"
#include "core/backup/RotationJournal.h"
#include "core/Text.h"
#include "core/Trash.h"
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <system_error>

namespace vemra {

namespace T = BackupTexts;

namespace {

// How often a mirror run that waits for another run into its folder asks again.
constexpr double mirrorRetrySeconds = 1.0;

// The same file, also through links or a different spelling of the path.
bool sameFile(const QString& a, const QString& b)
{
    // When both files exist their canonical paths are compared, which resolves links. Otherwise
    // only the cleaned absolute spellings are compared, so "/m/./k.age" and "/m/k.age" match even
    // before either file exists.
    const QFileInfo x(a), y(b);
    if (x.exists() && y.exists()) return x.canonicalFilePath() == y.canonicalFilePath();
    return QDir::cleanPath(x.absoluteFilePath()) == QDir::cleanPath(y.absoluteFilePath());
}

}  // namespace

// --- mirror and key files ----------------------------------------------------

void AppModel::backupNow(std::function<void()> done)
{
    // With no folder chosen there is nothing to copy, but done is still called so the caller's
    // continuation always runs.
    if (!mirrorDestination_) {
        call(done);
        return;
    }
    if (isDryRun_) {
        showToast(T::rehearsalNoCopy, true, 8);
        call(done);
        return;
    }
    // announce is true, so the outcome shows as a toast. runMirror calls done whether the run
    // finishes or is dropped.
    runMirror(*mirrorDestination_, true, std::move(done));
}

// finished gets nullopt on success and the error text on failure. When the run is dropped
// (rehearsal, no service) it gets T::keptRehearsal.
void AppModel::mirrorRunAfterCurrent(const QString& destination, std::function<void(std::optional<QString>)> finished)
{
    if (backingUp_) {
        // Wait for the run under way to end, then run again: it may have
        // copied the vault before the change that asks for this one.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(this, &AppModel::backingUpChanged, this, [this, connection, destination, finished] {
            // backingUpChanged fires both when a run starts and when it ends; only the change to
            // false goes on.
            if (backingUp_) return;
            // The connection is disconnected before running again, so the handler acts once. It is
            // held in a shared_ptr that the lambda captures.
            QObject::disconnect(*connection);
            // This re-enters instead of calling mirrorRun directly, so backingUp_ is checked again
            // and another run begun meanwhile is also waited for.
            mirrorRunAfterCurrent(destination, finished);
        });
        return;
    }
    // announce is false, so no toast appears. A dropped request still reaches finished with a
    // text, so the caller always hears back.
    mirrorRun(destination, false, finished, [finished] { finished(T::keptRehearsal); });
}

void AppModel::copyKeyFileToMirror(const QString& picked, const QString& passphrase, std::function<void()> done,
                                   OnError failed)
{
    if (isDryRun_) {
        failed(std::make_exception_ptr(VemraError::refused(T::rehearsalNoCopy)));
        return;
    }
    if (!mirrorDestination_) {
        failed(std::make_exception_ptr(VemraError::io(T::keptNoFolder)));
        return;
    }
    // These are copied into locals so the lambdas below capture values rather than reading the
    // model's members later.
    const QString name = QFileInfo(picked).fileName();
    const QString destination = *mirrorDestination_;
    const Paths paths = paths_;
    const Environment environment = childEnvironment();
    struct Opened {
        QByteArray bytes, digest;
        QString recipient;
    };
    // Opening the file drives age on a terminal of its own: seconds, and
    // never on the vault's worker.
    runDetached(
        this,
        [picked, name, passphrase, paths, environment] {
            Opened opened;
            // notAKeyFile yields a reason when the bytes are not a key file; the error names both
            // the file and that reason.
            opened.bytes = KnownKeyFiles::readKeyFile(picked);
            if (const std::optional<QString> why = KnownKeyFiles::notAKeyFile(opened.bytes))
                throw VemraError::io(T::notAKeyFile.arg(name, *why));
            // What opens is the very bytes read, and only they are copied.
            const Bytes identity = Bootstrap(paths, environment).decryptBytesWithPassphrase(opened.bytes, passphrase);
            // The bytes decrypted with the passphrase may still not be an identity. Any failure to
            // derive a recipient from them is reported as holding no key.
            try {
                opened.recipient = Restorer::recipient(identity, environment);
            } catch (...) {
                throw VemraError::io(T::holdsNoKey.arg(name));
            }
            // The digest is of the encrypted bytes as read. It is recorded later so
            // refreshKeyFiles can recognise the file by its content.
            opened.digest = KnownKeyFiles::digest(opened.bytes);
            return opened;
        },
        [this, picked, name, destination, paths, done, failed](Opened opened) {
            struct Placed {
                QString target;
                bool written = false;
                std::optional<QString> notNoted;
            };
            onWorker(
                [picked, name, destination, paths, opened](VaultService& s) {
                    // Checked where replacements run, so none changes the keys meanwhile.
                    if (!s.backupRecipients().contains(opened.recipient)) {
                        // The recipient is not a current backup key. The record tells a replaced
                        // key of this vault from an unrelated one, and an unreadable record counts
                        // as not earlier.
                        bool earlier = false;
                        try {
                            const KnownKeyFiles::Record record = KnownKeyFiles::read(paths);
                            earlier = std::find(record.cbegin(), record.cend(), opened.recipient) != record.cend();
                        } catch (...) {
                        }
                        throw VemraError::io((earlier ? T::earlierKeyFile : T::otherKeyFile).arg(name));
                    }
                    // The target is destination/name. It starts as not written and noted, unless a
                    // step below changes that.
                    Placed placed{destination + u'/' + name};
                    // The very file already beside the copy stays as it is.
                    if (!sameFile(picked, placed.target)) {
                        try {
                            // The file is created with mode 0600, readable and writable by the
                            // owner only.
                            FileIO::makeFolders(destination);
                            // Never over a file there, whatever appears meanwhile.
                            FileIO::createFile(placed.target, opened.bytes, 0600);
                            placed.written = true;
                        } catch (const std::system_error& e) {
                            // Errors other than an existing file become I/O errors. An existing
                            // file is accepted only if it reads whole within maxKeyFileSize and
                            // matches byte for byte, so copying the same key twice is not an
                            // error.
                            if (e.code() != std::errc::file_exists) throw VemraError::io(QString::fromUtf8(e.what()));
                            const FileIO::SmallFile there =
                                FileIO::readSmallFile(placed.target, KnownKeyFiles::maxKeyFileSize);
                            if (there.state != FileIO::SmallFile::read || there.bytes != opened.bytes)
                                throw VemraError::io(T::otherFileInTheWay.arg(name));
                        }
                    }
                    // A failure to record the digest does not undo the copy. Its text is carried
                    // back so the GUI side reports it after refreshing the lists.
                    try {
                        KnownKeyFiles::add(paths, opened.digest, opened.recipient);
                    } catch (...) {
                        placed.notNoted = describe(std::current_exception());
                    }
                    return placed;
                },
                [this, name, done, failed](Placed placed) {
                    // The audit is written only when a file was actually created; an identical
                    // file already there is not logged.
                    if (placed.written) audited(QStringLiteral("backup"), {}, placed.target, QStringLiteral("key file copied"));
                    // The lists are refreshed before any outcome is reported, so the folder view
                    // matches what is on disk even when noting failed.
                    refreshKeyFiles();
                    // Even a written copy is reported through failed when it was not noted. done
                    // is then not called.
                    if (placed.notNoted) {
                        failed(std::make_exception_ptr(VemraError::io(T::keyFileNotNoted.arg(name, *placed.notNoted))));
                        return;
                    }
                    showToast((placed.written ? T::copiedKeyFile : T::keyFileAlreadyThere).arg(name), false, 6, {}, name);
                    call(done);
                },
                failed, [failed] { failed(std::make_exception_ptr(VemraError::io(T::vaultNotOpen))); });
        },
        failed);
}

// Returns true when the digest and recipient were recorded. The key file lists are refreshed
// either way, and a failure is shown as a toast naming the file.
bool AppModel::noteKeyFile(const QByteArray& digest, const QString& recipient, const QString& name)
{
    std::optional<QString> problem;
    try {
        KnownKeyFiles::add(paths_, digest, recipient);
    } catch (...) {
        problem = describe(std::current_exception());
    }
    refreshKeyFiles();
    if (problem) showToast(T::keyFileNotNoted.arg(name, *problem), true, 8, {}, name);
    return !problem;
}

bool AppModel::chooseMirrorFolder(const QString& folder)
{
    // "first" holds only when there is no folder, the copy is off, and the setting was never
    // stored. So a user who switched the copy off keeps it off when picking a folder again.
    const bool first = !mirrorDestination_ && !mirrorEnabled_ && !settings_.mirrorEnabled().has_value();
    setMirrorDestination(folder);
    if (first) setMirrorEnabled(true);
    return first;
}

bool AppModel::vaultCopyCurrent() const
{
    // This needs a successful last copy with no error, and the copy must have seen every rules
    // write so far. It also needs either the check to have found it current or the automatic copy
    // to be on.
    return lastBackup_ && !backupError_ && rulesWritesInCopy_ == rulesWrites_ && (copyUpToDate_ || mirrorEnabled_);
}

void AppModel::rulesFoundInCopy(quint64 writes)
{
    // rulesWritesInCopy_ only grows: if it is 5, a late answer of 3 is ignored and nothing is
    // emitted.
    if (writes <= rulesWritesInCopy_) return;
    rulesWritesInCopy_ = writes;
    Q_EMIT copyUpToDateChanged();
}

void AppModel::refreshCopyState(std::function<void()> done)
{
    // Without a folder or an open vault the copy cannot be current.
    if (!mirrorDestination_ || !service_) {
        assign(copyUpToDate_, false, &AppModel::copyUpToDateChanged);
        call(done);
        return;
    }
    // With the automatic copy on the check decides nothing (every change is
    // copied), so a refresh spares the walk of the store and the copy.
    if (mirrorEnabled_) {
        call(done);
        return;
    }
    // rulesWrites_ is captured when the check starts, so a rules change during the walk is not
    // credited. On an error copyUpToDate_ stays as it was, and every path ends by calling done.
    onWorker([destination = *mirrorDestination_](VaultService& s) { return s.mirrorUpToDate(destination); },
             [this, done, rules = rulesWrites_](bool current) {
                 assign(copyUpToDate_, current, &AppModel::copyUpToDateChanged);
                 if (current) rulesFoundInCopy(rules);
                 call(done);
             },
             [done](std::exception_ptr) { call(done); }, done);
}

// Beyond a clean last copy, the mirror must also hold at least one key file for a current backup
// key.
bool AppModel::backupReady() const { return lastBackup_ && !backupError_ && !keyFilesInMirror_.isEmpty(); }

bool AppModel::isKeyFileInMirror(const QString& path) const
{
    // Both current and retired files match, each compared through sameFile.
    const auto same = [&](const QString& file) { return sameFile(file, path); };
    return std::any_of(keyFilesInMirror_.cbegin(), keyFilesInMirror_.cend(), same) ||
           std::any_of(retiredKeyFilesInMirror_.cbegin(), retiredKeyFilesInMirror_.cend(), same);
}

// Returns the file names moved to the trash, in list order.
QStringList AppModel::trashOldKeyFiles(const QString& keeping)
{
    QStringList moved;
    // The old key still opens part of the vault while a replacement is unfinished.
    if (isDryRun_ || RotationJournal::exists(paths_)) return moved;
    // If the record cannot be read, known stays empty, and the check below then skips every file.
    KnownKeyFiles::Record known;
    try {
        known = KnownKeyFiles::read(paths_);
    } catch (...) {
        // Nothing is known to be ours: nothing moves.
    }
    // Nothing goes while the new key has no file at its name.
    const std::optional<QByteArray> kept = KnownKeyFiles::digestOf(keeping);
    // This vault's key files, current or replaced: never a file whose key is not known.
    for (const QString& file : kept ? keyFilesInMirror_ + retiredKeyFilesInMirror_ : QStringList()) {
        // The new key's own file is never moved.
        if (sameFile(file, keeping)) continue;
        // Looked at again right before it moves, and only the bytes looked at
        // move: a file changed or put at the name since is not the one known.
        const std::optional<QByteArray> digest = KnownKeyFiles::digestOf(file);
        // A file is skipped if it is unreadable, its digest is not recorded with a recipient, or
        // it holds the same bytes as the kept file, such as a copy of the new key under another
        // name.
        if (!digest || known.value(*digest).isEmpty() || digest == kept) continue;
        try {
            Trash::move(file, *digest);
            // A name is added only after the move succeeds.
            moved << QFileInfo(file).fileName();
        } catch (const std::exception&) {
            // It stays, and is not named.
        }
    }
    // The moved files no longer exist, so the lists must drop them.
    refreshKeyFiles();
    return moved;
}

// --- terminal ------------------------------------------------------------------

void AppModel::installTool(std::function<void()> done)
{
    // In a rehearsal the terminal is not touched; a toast says so and done is still called.
    if (isDryRun_) {
        showToast(T::rehearsalNoTerminal, true, 8);
        call(done);
        return;
    }
    const Environment environment = options_.environment;
    const QString directory = options_.toolDirectory;
    const std::optional<QString> tool = options_.tool;
    // Installing runs off the GUI thread. On success an audit is written, then the terminal state
    // is refreshed before the toast. On failure the error is shown and done is called.
    runDetached(
        this, [environment, directory, tool] { CommandLineTool::install(environment, directory, tool); },
        [this, directory, done] {
            audited(QStringLiteral("terminal"), {}, {}, T::toolLinked.arg(directory));
            // The toast waits for the refresh, so the status on screen already reflects the new
            // link when it appears.
            refreshTerminal([this, directory, done] {
                showToast(T::toolInstalled.arg(directory), false, 6, {}, directory);
                call(done);
            });
        },
        [this, done](std::exception_ptr e) {
            fail(e);
            call(done);
        });
}

// Mirrors installTool, removing the tool from the same directory instead.
void AppModel::removeTool(std::function<void()> done)
{
    if (isDryRun_) {
        showToast(T::rehearsalNoTerminal, true, 8);
        call(done);
        return;
    }
    const Environment environment = options_.environment;
    const QString directory = options_.toolDirectory;
    runDetached(
        this, [environment, directory] { CommandLineTool::remove(environment, directory); },
        [this, directory, done] {
            audited(QStringLiteral("terminal"), {}, {}, T::toolUnlinked.arg(directory));
            refreshTerminal([this, directory, done] {
                showToast(T::toolRemoved.arg(directory), false, 6, {}, directory);
                call(done);
            });
        },
        [this, done](std::exception_ptr e) {
            fail(e);
            call(done);
        });
}

// Unlike the tool, the shell file is changed synchronously on the calling thread.
void AppModel::setShellIntegration(bool on, std::function<void()> done)
{
    if (isDryRun_) {
        showToast(T::rehearsalNoTerminal, true, 8);
        call(done);
        return;
    }
    const ShellIntegration shell(std::nullopt, options_.loginShell);
    try {
        if (on)
            shell.install();
        else
            shell.remove();
    } catch (const std::exception& e) {
        // On failure nothing is audited and shellInstalled_ is left as it was.
        fail(e);
        call(done);
        return;
    }
    // The state is read back from the shell file rather than taken from on.
    assign(shellInstalled_, shell.isInstalled(), &AppModel::shellInstalledChanged);
    const QString file = shellFile();
    audited(QStringLiteral("terminal"), {}, {}, (on ? T::shellAdded : T::shellRemoved).arg(file));
    showToast((on ? T::shellAddedToast : T::shellRemovedToast).arg(file), false, 6, {}, file);
    call(done);
}

// --- keyring ---------------------------------------------------------------------

std::optional<QString> AppModel::keychainCurrentRecipient() const
{
    // Returns the first keyring item, in keychainItems_ order, whose recipient is one of the
    // vault's current backup keys.
    for (const BackupKeychain::Item& item : keychainItems_)
        if (currentBackupRecipients_.contains(item.recipient)) return item.recipient;
    return std::nullopt;
}

// backupIdentity decrypts the key file with the passphrase. The vault worker then derives its
// recipient, checks it belongs to this vault and stores it in the keyring.
void AppModel::copyKeyToKeychain(const QString& keyFile, const QString& passphrase, std::function<void()> done, OnError failed)
{
    if (isDryRun_) {
        failed(std::make_exception_ptr(VemraError::refused(T::rehearsalNoKeyring)));
        return;
    }
    KeySource source{KeySource::Kind::file, keyFile, passphrase};
    const Environment environment = childEnvironment();
    backupIdentity(
        source,
        [this, environment, done, failed](Bytes identity) {
            // The recipients are copied on the GUI thread and handed to the worker by value.
            const QStringList current = currentBackupRecipients_;
            onWorker(
                [identity = std::move(identity), environment, current](VaultService& s) {
                    const QString recipient = Restorer::recipient(identity, environment);
                    if (!current.contains(recipient)) throw VemraError::io(T::keyFileNotOfVault);
                    s.keychainStore(identity, recipient, T::keyringLabel);
                },
                [this, done] {
                    audited(QStringLiteral("backup"), {}, {}, T::keyCopiedToKeyring);
                    refreshKeychain(done);
                },
                failed, [failed] { failed(std::make_exception_ptr(VemraError::io(T::vaultNotOpen))); });
        },
        failed);
}

// With no current key in the keyring this returns at once, before the rehearsal check, so no toast
// appears.
void AppModel::removeKeyFromKeychain(std::function<void()> done)
{
    const std::optional<QString> recipient = keychainCurrentRecipient();
    if (!recipient) {
        call(done);
        return;
    }
    if (isDryRun_) {
        showToast(T::rehearsalNoKeyring, true, 8);
        call(done);
        return;
    }
    onWorker(
        // Refused while a replacement is unfinished: the key may still open part of the vault.
        [recipient = *recipient](VaultService& s) { s.keychainRemove(recipient); },
        [this, done] {
            audited(QStringLiteral("backup"), {}, {}, T::keyRemovedFromKeyring);
            refreshKeychain([this, done] {
                showToast(T::removedFromKeyringToast, false, 6);
                call(done);
            });
        },
        [this, done](std::exception_ptr e) {
            fail(e);
            call(done);
        },
        done);
}

// --- mirror -------------------------------------------------------------

void AppModel::scheduleMirror(double seconds)
{
    // A rehearsal's throwaway vault must never overwrite the user's mirror.
    if (isDryRun_) return;
    // The previous schedule is cancelled as well as skipped.
    if (!mirrorEnabled_ || !mirrorDestination_) {
        // Switched off or no folder: a run scheduled before must not copy anyway.
        if (mirrorTask_) mirrorTask_->cancel();
        return;
    }
    const QString destination = *mirrorDestination_;
    // While the vault is not ready only an immediate request (0 seconds) is scheduled; delayed
    // ones are dropped.
    if (state_.kind != State::Kind::ready && seconds != 0) return;
    // Cancelling first makes repeated requests collapse into one run: calls asking for 2 s, one
    // second apart, give a single run 2 s after the last call.
    if (mirrorTask_) mirrorTask_->cancel();
    mirrorTask_ = scheduler_->after(seconds, this, [this, destination] { scheduledMirror(destination); });
}

// The retry is kept in mirrorTask_, so scheduleMirror's cancel also stops a waiting retry.
void AppModel::scheduledMirror(const QString& destination)
{
    // The run under way may have copied the vault before the change that
    // asked for this one: this one asks again until it has ended, and can
    // still be called off.
    if (backingUp_) {
        mirrorTask_ = scheduler_->after(mirrorRetrySeconds, this, [this, destination] { scheduledMirror(destination); });
        return;
    }
    // Scheduled runs are silent: announce is false and nothing waits for the outcome.
    runMirror(destination, false);
}

void AppModel::runMirror(const QString& destination, bool announce, std::function<void()> done)
{
    // The same done serves as both the finish and the dropped callback, so it runs exactly once
    // either way.
    mirrorRun(destination, announce, [done](std::optional<QString>) { call(done); }, done);
}

void AppModel::mirrorRun(const QString& destination, bool announce, std::function<void(std::optional<QString>)> finished,
                         std::function<void()> dropped)
{
    // A rehearsal's throwaway vault never reaches the user's mirror; a run in
    // progress drops the request.
    if (isDryRun_ || !service_ || backingUp_) {
        call(dropped);
        return;
    }
    // backingUp_ stays true across mirrorTry's retries. It is cleared only by ended or by the
    // dropped callback, so a run waiting for the folder still counts as under way.
    assign(backingUp_, true, &AppModel::backingUpChanged);
    mirrorTry(destination, announce, std::move(finished), std::move(dropped));
}

void AppModel::mirrorTry(const QString& destination, bool announce, std::function<void(std::optional<QString>)> finished,
                         std::function<void()> dropped)
{
    // Empty when the running program's file is gone: the run says so.
    const std::optional<QString> app = Bundle::executableFolder();
    // show is called on the worker; the text is queued to the model's thread. It checks backingUp_
    // so a step arriving after the run ended does not bring back a cleared activity.
    const auto show = [this](VaultService::MirrorStep step) {
        const QString text = step == VaultService::MirrorStep::copyingVault ? T::copyingVault : T::writingArchive;
        QMetaObject::invokeMethod(
            this, [this, text] { if (backingUp_) assign(backupActivity_, text, &AppModel::backupActivityChanged); },
            Qt::QueuedConnection);
    };
    // Clears the activity and flag, then re-checks the copy. With the automatic copy on that check
    // returns at once.
    const auto ended = [this] {
        assign(backupActivity_, QString(), &AppModel::backupActivityChanged);
        assign(backingUp_, false, &AppModel::backingUpChanged);
        refreshCopyState();
    };
    onWorker([destination, app, show](VaultService& s) { return s.mirror(destination, app, show); },
             [this, destination, announce, finished, dropped, ended, rules = rulesWrites_](std::optional<MirrorReport> report) {
                 // A missing report means the folder was busy.
                 if (!report) {
                     // Another run into the folder (another Vemra, say) has
                     // it: this one asks again, never holding the worker.
                     assign(backupActivity_, T::waitingForOtherCopy, &AppModel::backupActivityChanged);
                     // This retry is not kept in mirrorTask_, so scheduleMirror cannot cancel it;
                     // backingUp_ stays true while it waits.
                     scheduler_->after(mirrorRetrySeconds, this, [this, destination, announce, finished, dropped] {
                         mirrorTry(destination, announce, finished, dropped);
                     });
                     return;
                 }
                 // The finish time and entry count are kept both in the model and in settings.
                 assign(lastBackup_, std::optional<QDateTime>(report->finishedAt), &AppModel::lastBackupChanged);
                 assign(lastBackupEntries_, report->entries, &AppModel::lastBackupEntriesChanged);
                 settings_.setLastBackup(report->finishedAt);
                 settings_.setLastBackupEntries(report->entries);
                 // A success clears any earlier error.
                 assign(backupError_, std::optional<QString>(), &AppModel::backupErrorChanged);
                 assign(archiveNotWritten_, report->archiveNotWritten, &AppModel::archiveNotWrittenChanged);
                 // The audit reads like "<entries>, 4 copied, 1 removed", with the archive notice
                 // appended when the archive was not written.
                 audited(QStringLiteral("backup"), {}, destination,
                         QStringLiteral("%1, %2 copied, %3 removed")
                                 .arg(T::entries(report->entries))
                                 .arg(report->copied)
                                 .arg(report->removed) +
                             (report->archiveNotWritten ? T::archiveNotWrittenAudit : QString()));
                 refreshKeyFiles();
                 // The run just copied the vault: say so at once rather than
                 // show it older until the check below answers.
                 assign(copyUpToDate_, true, &AppModel::copyUpToDateChanged);
                 // rules was captured when this attempt started, so writes made during the run are
                 // not counted as copied.
                 rulesFoundInCopy(rules);
                 // When the archive was not written the toast is marked as a problem, shows its
                 // reason and stays 8 s; otherwise it is plain and stays 6 s.
                 if (announce && report->archiveNotWritten)
                     showToast(T::backedUp.arg(T::entries(report->entries), QFileInfo(destination).fileName()) +
                                   QStringLiteral(". ") + *report->archiveNotWritten,
                               true, 8, {}, QFileInfo(destination).fileName());
                 else if (announce)
                     showToast(T::backedUp.arg(T::entries(report->entries), QFileInfo(destination).fileName()), false, 6, {},
                               QFileInfo(destination).fileName());
                 // ended runs before finished, so a caller already sees backingUp_ false.
                 ended();
                 finished(std::nullopt);
             },
             [this, announce, finished, ended](std::exception_ptr e) {
                 // The error is kept in backupError_ even for silent runs; only an announced run
                 // shows it.
                 const QString text = describe(e);
                 assign(backupError_, std::optional<QString>(text), &AppModel::backupErrorChanged);
                 if (announce) fail(e);
                 ended();
                 finished(text);
             },
             [this, dropped] {
                 // Unlike ended, this skips refreshCopyState and calls dropped instead of
                 // finished.
                 assign(backupActivity_, QString(), &AppModel::backupActivityChanged);
                 assign(backingUp_, false, &AppModel::backingUpChanged);
                 call(dropped);
             });
}

// --- key files, keyring and terminal -------------------------------------

void AppModel::refreshKeyFiles()
{
    // Each ".age" file in the folder lands in at most one list: current key, replaced key, or
    // unknown.
    QStringList known, retired, unknown;
    std::optional<QString> problem;
    if (mirrorDestination_) {
        QDir folder(*mirrorDestination_);
        QStringList names;
        // Files only: the copy's own folders are no key files.
        if (folder.exists() && QFileInfo(*mirrorDestination_).isReadable())
            names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !n.endsWith(QStringLiteral(".age")); }),
                    names.end());
        // Sorting by code point gives an order independent of locale and of the file system's
        // listing.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return text::compareCodePoints(a, b) < 0; });
        KnownKeyFiles::Record digests;
        // The record is read only when there are candidates. If it fails, every file counts as
        // unknown and the reason is kept.
        if (!names.isEmpty()) {
            try {
                digests = KnownKeyFiles::read(paths_);
            } catch (...) {
                problem = describe(std::current_exception());
            }
        }
        // Another vault's key file or an age archive ends in ".age" too:
        // only a file recorded with one of the vault's current backup keys
        // counts. One with a replaced key opens nothing in the copy; until
        // the vault's keys are read, it is not yet told from a current one.
        for (const QString& name : names) {
            const QString file = *mirrorDestination_ + u'/' + name;
            const std::optional<QByteArray> digest = KnownKeyFiles::digestOf(file);
            const QString recipient = digest ? digests.value(*digest) : QString();
            // A recorded file with no current keys known yet goes into no list at all. For
            // example, right after start, before refreshKeychain has answered.
            if (recipient.isEmpty())
                unknown << file;
            else if (currentBackupRecipients_.contains(recipient))
                known << file;
            else if (!currentBackupRecipients_.isEmpty())
                retired << file;
        }
    }
    // All four fields report through the same change signal.
    assign(keyFileRecordProblem_, std::move(problem), &AppModel::keyFilesInMirrorChanged);
    assign(unknownFilesInMirror_, std::move(unknown), &AppModel::keyFilesInMirrorChanged);
    assign(retiredKeyFilesInMirror_, std::move(retired), &AppModel::keyFilesInMirrorChanged);
    assign(keyFilesInMirror_, std::move(known), &AppModel::keyFilesInMirrorChanged);
}

void AppModel::refreshKeychain(std::function<void()> done)
{
    struct Keychain {
        QStringList recipients;
        KeychainItems items;
    };
    onWorker(
        [](VaultService& s) {
            Keychain found{s.backupRecipients(), {}};
            // Keyring items are read only when there is an access group. A failure there leaves
            // them empty but still updates the recipients.
            if (s.keychainAccessGroup()) {
                try {
                    const auto items = s.keychainItems();
                    found.items = KeychainItems(items.begin(), items.end());
                } catch (...) {
                }
            }
            return found;
        },
        [this, done](Keychain found) {
            // The comparison is made before the move, while found.recipients still holds the new
            // list.
            const bool keysChanged = found.recipients != currentBackupRecipients_;
            assign(currentBackupRecipients_, std::move(found.recipients), &AppModel::currentBackupRecipientsChanged);
            assign(keychainItems_, std::move(found.items), &AppModel::keychainItemsChanged);
            // A key file counts only while its key is current.
            if (keysChanged) refreshKeyFiles();
            call(done);
        },
        [done](std::exception_ptr) { call(done); }, done);
}

void AppModel::refreshToolStatus()
{
    // Both checks run synchronously on the calling thread.
    assign(toolStatus_, CommandLineTool::status(options_.toolDirectory, options_.tool), &AppModel::toolStatusChanged);
    assign(shellInstalled_, ShellIntegration(std::nullopt, options_.loginShell).isInstalled(),
           &AppModel::shellInstalledChanged);
}

void AppModel::refreshTerminal(std::function<void()> done)
{
    refreshToolStatus();
    // The lookup starts a login shell: never on the GUI thread.
    QPointer<AppModel> guard(this);
    const Environment environment = options_.environment;
    const QString shell = options_.loginShell;
    QThreadPool::globalInstance()->start([guard, environment, shell, done] {
        std::optional<QString> found;
        // A failed lookup leaves found empty, the same as finding the tool nowhere on the path.
        try {
            found = CommandLineTool::firstOnPath(environment, shell);
        } catch (...) {
        }
        // The result is queued to the application object, so the assignment and done run on its
        // thread, not the pool's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, found, done] {
                if (!guard) return;
                guard->assign(guard->toolOnPath_, found, &AppModel::toolOnPathChanged);
                call(done);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vemra
