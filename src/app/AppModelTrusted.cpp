// The model's trusted-circle and backup-key replacement operations.
#include "AppModel.h"
#include "AppModelTemplates.h"
#include "BackupTexts.h"
#include "Detached.h"

#include "core/Bootstrap.h"
#include "core/Caller.h"
#include "core/FileIO.h"
#include "core/KnownKeyFiles.h"
#include "core/Reason.h"
#include "core/VemraError.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/Restorer.h"
#include "core/backup/RotationJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <system_error>

namespace vemra {

namespace T = BackupTexts;

namespace {

// Wraps a message as a VemraError I/O exception pointer. Refusals that happen before any work then
// reach the same OnError callbacks as failures from the worker.
std::exception_ptr ioError(const QString& text) { return std::make_exception_ptr(VemraError::io(text)); }

}  // namespace

// Gets the current backup identity in one of two ways. A key-file source is decrypted with its
// passphrase on a detached task. Otherwise the keyring key for the current recipient is read
// through the vault worker after authentication. done receives the identity bytes and failed
// receives the error.
void AppModel::backupIdentity(const KeySource& source, std::function<void(Bytes)> done, OnError failed)
{
    const Environment environment = childEnvironment();
    if (source.kind == KeySource::Kind::file) {
        // Paths, file and passphrase are copied so the detached task owns its own values.
        const Paths paths = paths_;
        const QString file = source.file;
        const QString passphrase = source.passphrase;
        // Digest and recipient stay empty when the file changed during decryption or the bytes
        // yield no recipient; the identity is still returned.
        struct Opened {
            Bytes identity;
            std::optional<QByteArray> digest;
            std::optional<QString> recipient;
        };
        // Opening the key file drives age on a terminal of its own: seconds.
        runDetached(
            this,
            [paths, environment, file, passphrase] {
                Opened opened;
                // The digest is taken before decryption and compared afterwards. If the file is
                // rewritten in between, the two digests differ, no digest is kept, and the key
                // file is not recorded.
                const std::optional<QByteArray> before = KnownKeyFiles::digestOf(file);
                opened.identity = Bootstrap(paths, environment).decryptWithPassphrase(file, passphrase);
                // The bytes that opened, unless they changed meanwhile.
                if (before && before == KnownKeyFiles::digestOf(file)) opened.digest = before;
                // A failure to derive a recipient is swallowed, so decryption alone decides
                // success.
                try {
                    opened.recipient = Restorer::recipient(opened.identity, environment);
                } catch (...) {
                    // Not an identity: the caller says so.
                }
                return opened;
            },
            [this, file, done = std::move(done)](Opened opened) {
                // The key file is remembered only when its contents stayed stable, it yields a
                // recipient, and that recipient is one of the current backup recipients. An old or
                // unrelated key still reaches done.
                if (opened.digest && opened.recipient && currentBackupRecipients_.contains(*opened.recipient))
                    noteKeyFile(*opened.digest, *opened.recipient, QFileInfo(file).fileName());
                done(std::move(opened.identity));
            },
            std::move(failed));
        return;
    }
    const std::optional<QString> recipient = keychainCurrentRecipient();
    // Without a current keyring recipient, the call fails at once without touching the worker.
    if (!recipient) {
        failed(ioError(T::noKeyringKey));
        return;
    }
    const QString reason = Reason::keychainRead(preferredLanguages());
    // Authentication with the localized reason comes before the read. A missing identity throws,
    // so it reaches failed like any other worker error. With no service, failed gets vaultNotOpen.
    onWorker(
        [reason, recipient = *recipient](VaultService& s) {
            s.authenticate(reason);
            std::optional<Bytes> identity = s.keychainIdentity(recipient);
            if (!identity) throw VemraError::io(T::noKeyringKey);
            return std::move(*identity);
        },
        [this, done](Bytes identity) {
            // Only a successful keyring read is audited.
            audited(QStringLiteral("backup"), {}, {}, T::keyReadFromKeyring);
            done(std::move(identity));
        },
        failed, [failed] { failed(ioError(T::vaultNotOpen)); });
}

// --- trusted circle ----------------------------------------------------------------

void AppModel::createTrustedCircle(const QStringList& names, int threshold, const KeySource& source,
                                   std::function<void(Shares)> done, OnError failed)
{
    // Checked first because the key-file branch of backupIdentity does not need the service.
    // Without this check a passphrase would be used to decrypt a key only for the next step to
    // fail.
    if (!service_) {
        failed(ioError(T::vaultNotOpen));
        return;
    }
    backupIdentity(
        source,
        [this, names, threshold, done, failed](Bytes identity) {
            // The identity moves into the job. On success the audit records the threshold and
            // share count, for example "2 of 3 shares created". refreshTrusted runs before done,
            // so trustedCircle_ already shows the new circle when done receives the shares.
            onWorker(
                [names, threshold, identity = std::move(identity)](VaultService& s) {
                    return s.createTrusted(names, threshold, identity);
                },
                [this, names, threshold, done](Shares shares) {
                    audited(QStringLiteral("trusted"), {}, names.join(QStringLiteral(", ")),
                            QStringLiteral("%1 of %2 shares created").arg(threshold).arg(shares.size()));
                    refreshTrusted([done, shares = std::move(shares)]() mutable { done(std::move(shares)); });
                },
                failed, [failed] { failed(ioError(T::vaultNotOpen)); });
        },
        failed);
}

// Reads the shares after authentication and audits the read. With no service, done gets an empty
// Shares rather than a failure, so callers must treat empty as none.
void AppModel::trustedShares(std::function<void(Shares)> done, OnError failed)
{
    const QString reason = Reason::trustedShares(preferredLanguages());
    onWorker([reason](VaultService& s) { return s.trustedShares(reason); },
             [this, done](Shares shares) {
                 audited(QStringLiteral("trusted"), {}, {}, QStringLiteral("shares read for printing"));
                 done(std::move(shares));
             },
             failed, [done] { done({}); });
}

// done runs on every path: after the refresh and toast on success, after fail on error, and
// directly when no service is open.
void AppModel::removeTrustedCircle(std::function<void()> done)
{
    onWorker([](VaultService& s) { s.removeTrusted(); },
             [this, done] {
                 audited(QStringLiteral("trusted"), {}, {}, QStringLiteral("removed"));
                 refreshTrusted([this, done] {
                     showToast(T::trustedRemoved, false, 6);
                     call(done);
                 });
             },
             [this, done](std::exception_ptr e) {
                 fail(e);
                 call(done);
             },
             done);
}

void AppModel::setLegacyContactConfirmed(bool confirmed, std::function<void()> done)
{
    // With no service or no circle there is nothing to update, but done still runs.
    if (!service_ || !trustedCircle_) {
        call(done);
        return;
    }
    // The change is made on a copy. trustedCircle_ changes only after the worker has stored it.
    TrustedCircle circle = *trustedCircle_;
    circle.legacyContactConfirmed = confirmed;
    onWorker([circle](VaultService& s) { s.updateTrusted(circle); },
             [this, circle, done] {
                 // The new circle replaces the field only once the worker succeeded; assign
                 // signals only when it differs.
                 assign(trustedCircle_, std::optional<TrustedCircle>(circle), &AppModel::trustedCircleChanged);
                 call(done);
             },
             [this, done](std::exception_ptr e) {
                 fail(e);
                 // Views showing the mark read it back: it did not change.
                 Q_EMIT trustedCircleChanged();
                 call(done);
             });
}

// --- key replacement -------------------------------------------------------------------

AppModel::NewKeyFile AppModel::stageKeyFile(const QString& destination, const QByteArray& contents)
{
    // The temporary file sits beside the destination. For example, /d/key.age becomes
    // /d/.key.age.<UUID>.tmp, so the later rename stays within one folder.
    const QFileInfo info(destination);
    // Not named "*.age": nothing takes it for a key file before it is in place.
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    // Mode 0600 limits the staged key to its owner. The digest of the contents is returned so the
    // key file can be recorded once it is kept.
    FileIO::createFile(temporary, contents, 0600);
    return {temporary, destination, KnownKeyFiles::digest(contents)};
}

// Replaces the backup key in stages. The staged file is first checked against the source key and
// the mirror. Next the old identity is read and the progress reset. The worker rotates the key and
// moves the staged file into place when the rotation succeeded or left a pending rotation.
// Finally, on the model's side, the unfinished state is stored and either the replacement ends,
// the staged file is discarded, or the kept path is reported.
void AppModel::replaceBackupKey(const KeySource& source, const Bytes& newIdentity, const QString& newRecipient,
                                const NewKeyFile& keyFile, std::function<void(Replacement)> done,
                                std::function<void(ReplaceFailure)> failed)
{
    // An empty temporary path means no file was staged, so there is nothing to remove.
    const auto discard = [keyFile] {
        if (!keyFile.temporary.isEmpty()) QFile::remove(keyFile.temporary);
    };
    // Refusals made before any rotation remove the staged file and report the message with the
    // flag false.
    const auto refuse = [discard, failed](const QString& message) {
        discard();
        failed({message, false});
    };
    if (!service_) {
        refuse(T::vaultNotOpen);
        return;
    }
    // Saving over a key that may still be needed would leave the vault without it.
    if (!keyFile.temporary.isEmpty() &&
        ((source.kind == KeySource::Kind::file && QFileInfo(source.file).canonicalFilePath() ==
                                                      QFileInfo(keyFile.destination).canonicalFilePath() &&
          QFileInfo::exists(keyFile.destination)) ||
         isKeyFileInMirror(keyFile.destination))) {
        // Refused when a file is staged and its destination either is the existing source key file
        // or is a key file in the mirror. Paths are compared by canonical path, so links count. A
        // missing file's canonical path is empty, so the exists check keeps two missing paths from
        // matching.
        refuse(T::keyFileInUse.arg(QFileInfo(keyFile.destination).fileName()));
        return;
    }
    backupIdentity(
        source,
        [this, newIdentity, newRecipient, keyFile, done, failed, discard](Bytes oldIdentity) {
            // Progress is cleared before the reporter is made, so the never-step-back check
            // compares only against this run's reports.
            assign(rotationProgress_, Progress(), &AppModel::rotationProgressChanged);
            const KeyRotator::Progress progress = rotationProgressReporter();
            // All results are gathered on the worker. Rotation errors are caught there, so the
            // unfinished state is always queried afterwards, on success and on failure alike.
            struct Outcome {
                std::optional<RotationReport> report;
                QString error;
                std::optional<PendingRotation> unfinished;
                QString kept;
            };
            onWorker(
                [oldIdentity = std::move(oldIdentity), newIdentity, newRecipient, progress, keyFile](VaultService& s) {
                    Outcome outcome;
                    try {
                        outcome.report = s.rotateBackupKey(oldIdentity, newIdentity, newRecipient, progress);
                    } catch (...) {
                        outcome.error = describe(std::current_exception());
                    }
                    outcome.unfinished = s.unfinishedRotation();
                    // In place once the vault needs it: after a success, and
                    // after a failure that had begun rewriting.
                    outcome.kept = keyFile.destination;
                    if ((outcome.report || outcome.unfinished) && !keyFile.temporary.isEmpty()) {
                        // Never over a file that appeared at the name meanwhile.
                        try {
                            FileIO::renameNoReplace(keyFile.temporary, keyFile.destination);
                            FileIO::syncFolder(FileIO::parentFolder(keyFile.destination));
                        } catch (const std::system_error&) {
                            outcome.kept = keyFile.temporary;
                        }
                    }
                    return outcome;
                },
                [this, newIdentity, newRecipient, keyFile, done, failed, discard](Outcome outcome) {
                    // Read before the optional is moved into the model's field.
                    const bool unfinished = outcome.unfinished.has_value();
                    assign(unfinishedReplacement_, std::move(outcome.unfinished), &AppModel::unfinishedReplacementChanged);
                    // Kept: the vault's new key file, wherever it ended up.
                    if ((outcome.report || unfinished) && !keyFile.digest.isEmpty())
                        noteKeyFile(keyFile.digest, newRecipient, QFileInfo(keyFile.destination).fileName());
                    // There are three outcomes. Success ends the replacement with the kept path. A
                    // failure with no pending rotation discards the staged file and reports the
                    // error. A failure that left a pending rotation keeps the file, refreshes the
                    // key files, and reports the error with the kept path and the flag true.
                    if (outcome.report) {
                        replacementEnd(*outcome.report, newIdentity, outcome.kept, done);
                    } else if (!unfinished) {
                        discard();
                        failed({outcome.error, false});
                    } else {
                        refreshKeyFiles();
                        // The error is a clause; the explanation starts a new sentence.
                        QString error = outcome.error.trimmed();
                        // For example, "disk full" becomes "disk full.", "disk full." stays
                        // unchanged, and an empty error stays empty.
                        if (!error.isEmpty() && !error.endsWith(u'.')) error += u'.';
                        failed({T::unfinishedKept.arg(error, outcome.kept), true});
                    }
                },
                [discard, failed](std::exception_ptr e) {
                    // A failure reported by the worker call itself: the staged file is removed and
                    // the failure is reported with the flag false.
                    discard();
                    failed({describe(e), false});
                });
        },
        [this, discard, failed](std::exception_ptr e) {
            // The old identity could not be read, so the staged file is removed and the unfinished
            // state is refreshed before reporting.
            discard();
            // Nothing was rewritten: an earlier replacement may still be unfinished.
            const QString message = describe(e);
            refreshUnfinishedReplacement([message, failed] { failed({message, false}); });
        });
}

// Returns a callback that any thread may call. Each report is queued to the application object's
// thread. The QPointer guard drops reports that arrive after the model is gone.
KeyRotator::Progress AppModel::rotationProgressReporter()
{
    QPointer<AppModel> guard(this);
    return [guard](int step, int total) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, step, total] {
                // Reports may reach us from several threads: never step back.
                if (!guard || (guard->rotationProgress_ && guard->rotationProgress_->first > step)) return;
                guard->assign(guard->rotationProgress_, Progress(std::pair(step, total)), &AppModel::rotationProgressChanged);
            },
            Qt::QueuedConnection);
    };
}

// Resumes a pending rotation with the key from source and the optional key file. On failure the
// flag says whether a rotation is still unfinished afterwards.
void AppModel::finishBackupKeyReplacement(const KeySource& source, const std::optional<VaultService::NewKeyFile>& keyFile,
                                          std::function<void(Replacement)> done, std::function<void(ReplaceFailure)> failed)
{
    if (!service_) {
        failed({T::vaultNotOpen, false});
        return;
    }
    backupIdentity(
        source,
        [this, source, keyFile, done, failed](Bytes identity) {
            assign(rotationProgress_, Progress(), &AppModel::rotationProgressChanged);
            const KeyRotator::Progress progress = rotationProgressReporter();
            struct Outcome {
                std::optional<VaultService::FinishedRotation> finished;
                QString error;
                std::optional<PendingRotation> unfinished;
            };
            onWorker(
                [identity = std::move(identity), keyFile, progress](VaultService& s) {
                    Outcome outcome;
                    try {
                        outcome.finished = s.finishRotation(identity, keyFile, progress);
                    } catch (...) {
                        outcome.error = describe(std::current_exception());
                    }
                    // Queried whether finishRotation succeeded or threw.
                    outcome.unfinished = s.unfinishedRotation();
                    return outcome;
                },
                [this, source, done, failed](Outcome outcome) {
                    const bool unfinished = outcome.unfinished.has_value();
                    assign(unfinishedReplacement_, std::move(outcome.unfinished), &AppModel::unfinishedReplacementChanged);
                    // Failure: the message goes out with the unfinished flag just stored.
                    if (!outcome.finished) {
                        failed({outcome.error, unfinished});
                        return;
                    }
                    // Only a key file written by this finish is recorded, under its digest and the
                    // new recipient.
                    if (outcome.finished->keyFile)
                        noteKeyFile(outcome.finished->keyFileDigest, outcome.finished->report.newRecipient,
                                    QFileInfo(*outcome.finished->keyFile).fileName());
                    // The key file to keep: the one just written, else the new
                    // key's own file; with the keyring's new key none is known,
                    // and then no key file goes to the Trash.
                    std::optional<QString> keep = outcome.finished->keyFile;
                    // For example, a keyring source with no file written leaves keep empty, and
                    // replacementEnd then trashes nothing.
                    if (!keep && source.kind == KeySource::Kind::file) keep = source.file;
                    replacementEnd(outcome.finished->report, outcome.finished->newIdentity, keep.value_or(QString()), done);
                },
                [this, failed](std::exception_ptr e) { refreshThenFail(describe(e), failed); });
        },
        [this, failed](std::exception_ptr e) { refreshThenFail(describe(e), failed); });
}

// The flag is read after the refresh, so it reflects the vault's state at the moment of failure.
void AppModel::refreshThenFail(const QString& message, const std::function<void(ReplaceFailure)>& failed)
{
    refreshUnfinishedReplacement([this, message, failed] { failed({message, unfinishedReplacement_.has_value()}); });
}

// Finishes a replacement. Progress is cleared and the replacement audited. The keyring is updated
// unless this is a dry run. Then the backup key count, trusted circle and keyring are refreshed,
// and finally the mirror and trash step runs. done is called once, from finish.
void AppModel::replacementEnd(const RotationReport& report, const Bytes& newIdentity, const QString& keyFile,
                              std::function<void(Replacement)> done)
{
    assign(rotationProgress_, Progress(), &AppModel::rotationProgressChanged);
    audited(QStringLiteral("backup"), {}, {},
            QStringLiteral("backup key replaced, %1 re-encrypted").arg(BackupStrings::files(report.files)));
    // Shared so that every copy of the finish callback fills and hands over the same result.
    auto result = std::make_shared<Replacement>();
    result->report = report;
    result->keyFile = keyFile;

    // A dry run, a missing mirror destination or a mirror error records why the old key files were
    // kept. Trashing happens only after a successful mirror run and with a known key file.
    auto mirrorAndTrash = [this, keyFile, result, done] {
        const auto finish = [this, keyFile, result, done](std::optional<QString> error) {
            if (error)
                result->keptBecause = error;
            else if (!keyFile.isEmpty())
                result->trashed = trashOldKeyFiles(keyFile);
            done(*result);
        };
        if (isDryRun_) return finish(T::keptRehearsal);
        if (!mirrorDestination_) return finish(T::keptNoFolder);
        // The old key files go only once the vault copy opens with the new key.
        mirrorRunAfterCurrent(*mirrorDestination_, finish);
    };
    // Continues to mirrorAndTrash after success, after failure, and when no service is open, so
    // done is reached on each path.
    auto counts = [this, mirrorAndTrash] {
        onWorker([](VaultService& s) { return s.backupRecipientCount(); },
                 [this, mirrorAndTrash](int count) {
                     assign(backupKeyCount_, count, &AppModel::backupKeyCountChanged);
                     refreshTrusted([this, mirrorAndTrash] { refreshKeychain(mirrorAndTrash); });
                 },
                 [this, mirrorAndTrash](std::exception_ptr) {
                     refreshTrusted([this, mirrorAndTrash] { refreshKeychain(mirrorAndTrash); });
                 },
                 mirrorAndTrash);
    };
    // A dry run leaves the keyring untouched.
    if (isDryRun_) return counts();
    // The new key is in the keyring before the old one leaves it.
    onWorker(
        [newIdentity, report](VaultService& s) {
            // No access group means no keyring to update. Errors from either call are swallowed,
            // so the chain moves on to counts either way.
            if (!s.keychainAccessGroup()) return;
            try {
                s.keychainStore(newIdentity, report.newRecipient, T::keyringLabel);
            } catch (...) {
            }
            try {
                s.keychainRemove(report.oldRecipient);
            } catch (...) {
            }
        },
        counts, [counts](std::exception_ptr) { counts(); }, counts);
}

// Re-reads the trusted circle. A read error becomes "no circle", with trustedCurrent set to true.
// done runs on every path, including when no service is open.
void AppModel::refreshTrusted(std::function<void()> done)
{
    onWorker(
        [](VaultService& s) -> std::optional<VaultService::TrustedState> {
            try {
                return s.trustedCircle();
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, done](std::optional<VaultService::TrustedState> state) {
            assign(trustedCircle_, state ? std::optional<TrustedCircle>(state->circle) : std::nullopt,
                   &AppModel::trustedCircleChanged);
            assign(trustedCurrent_, state ? state->current : true, &AppModel::trustedCurrentChanged);
            call(done);
        },
        [done](std::exception_ptr) { call(done); }, done);
}

}  // namespace vemra
