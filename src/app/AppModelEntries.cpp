// Changes to entries, the trash, the quarantine and the agent rules.
#include "AppModel.h"
#include "AppModelTemplates.h"
#include "BackupTexts.h"

#include "core/Caller.h"
#include "core/Purpose.h"
#include "core/Reason.h"
#include "core/VemraError.h"

namespace vemra {

// Writes only the secret, leaving the metadata unchanged, and records the edit as a recovery
// toggle. Unlike saveSecret, it shows no toast, and a revealed copy is updated to the new value
// instead of being dropped.
void AppModel::updateSecretQuietly(const EntryName& entry, const QString& text, std::function<void()> done)
{
    // With no service nothing is written, but done is still called, as in every early return in
    // this file.
    if (!service_) {
        call(done);
        return;
    }
    const Secret secret = Secret::fromString(text);
    onWorker([entry, secret](VaultService& s) { s.write(entry, secret, std::nullopt); },
             [this, entry, secret, done] {
                 record(QStringLiteral("edit"), entry, {}, QStringLiteral("app recovery toggle"));
                 if (revealed_.contains(entry)) {
                     // The map is copied, edited and handed to setRevealed, so the change goes
                     // through the setter rather than editing revealed_ in place.
                     RevealedMap revealed = revealed_;
                     revealed.find(entry)->secret = secret;
                     setRevealed(revealed);
                 }
                 refresh(done);
             },
             failThen(done),
             done);
}

void AppModel::saveSecret(const EntryName& entry, const QString& text, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    const Secret secret = Secret::fromString(text);
    onWorker([entry, secret](VaultService& s) { s.write(entry, secret, std::nullopt); },
             [this, entry, done] {
                 record(QStringLiteral("edit"), entry, {}, QStringLiteral("app"));
                 // The revealed text is dropped so the view cannot keep showing the value from
                 // before the save.
                 RevealedMap revealed = revealed_;
                 revealed.remove(entry);
                 setRevealed(revealed);
                 // The toast waits for the refresh, so it appears once the listing already
                 // reflects the save.
                 refresh([this, entry, done] {
                     showToast(QStringLiteral("Saved ") + entry.value(), false, 6, {}, entry.value());
                     call(done);
                 });
             },
             failThen(done),
             done);
}

void AppModel::saveMetadata(const EntryName& entry, const Metadata& metadata, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    // Every key is checked before any work is queued; the first bad key is reported and nothing is
    // written.
    for (const Metadata::Field& field : metadata.fields) {
        if (const auto problem = Metadata::keyProblem(field.key)) {
            fail(VemraError::usage(*problem));
            call(done);
            return;
        }
    }
    // A null secret makes this write change the metadata only.
    onWorker([entry, metadata](VaultService& s) { s.write(entry, std::nullopt, metadata); },
             [this, entry, done] {
                 record(QStringLiteral("meta"), entry, {}, QStringLiteral("app"));
                 refresh(done);
             },
             failThen(done),
             done);
}

// done receives true only after the entry was written and the listing refreshed; every early exit,
// failure and last callback passes false.
void AppModel::create(const QString& name, const Bytes& secret, const std::vector<std::pair<QString, QString>>& fields,
                      std::function<void(bool)> done)
{
    auto finish = [done](bool written) {
        if (done) done(written);
    };
    if (!service_) {
        finish(false);
        return;
    }
    std::optional<EntryName> entry;
    try {
        // The EntryName constructor throws VemraError for a name it rejects; the error is reported
        // and nothing is queued.
        entry.emplace(name);
    } catch (const VemraError& e) {
        fail(e);
        finish(false);
        return;
    }
    Metadata metadata;
    for (const auto& [key, value] : fields) {
        // A field whose value is only spaces or tabs is dropped rather than stored empty.
        if (text::trimmedWhitespace(value).isEmpty()) continue;
        try {
            metadata.set(key, value);
        } catch (const VemraError& e) {
            fail(e);
            finish(false);
            return;
        }
    }
    // The check and the write are one job, and the write itself refuses an
    // existing secret, so no other writer can slip in between.
    const Secret value{secret};
    const EntryName target = *entry;
    onWorker([target, value, metadata](VaultService& s) { s.create(target, value, metadata); },
             [this, target, finish] {
                 record(QStringLiteral("insert"), target, {}, QStringLiteral("app"));
                 // The form is closed before the refresh, so a creating_ flag seen after the
                 // refresh means the user opened the form again.
                 setCreating(false);
                 refresh([this, target, finish] {
                     // A form opened again meanwhile keeps its place.
                     if (!creating_) {
                         // Switching to all entries keeps a group sidebar from leaving the new
                         // entry out of scope.
                         setSidebar(SidebarItem::all());
                         setSelection(target);
                     }
                     finish(true);
                 });
             },
             [this, finish](std::exception_ptr e) {
                 fail(e);
                 finish(false);
             },
             [finish] { finish(false); });
}

void AppModel::rename(const EntryName& entry, const QString& name, std::function<void()> done,
                      std::function<void(const QString&)> refused)
{
    if (!service_) {
        call(done);
        return;
    }
    // When refused is given, it receives the error text instead of fail reporting the error;
    // either way done runs once.
    const OnError failed = [this, done, refused](std::exception_ptr e) {
        if (refused) refused(describe(e));
        else fail(e);
        call(done);
    };
    std::optional<EntryName> target;
    try {
        target.emplace(name);
    } catch (const VemraError&) {
        failed(std::current_exception());
        return;
    }
    // An unchanged name moves nothing and just calls done.
    if (target->value() == entry.value()) {
        call(done);
        return;
    }
    const EntryName to = *target;
    // The reason is built on this thread, from the move purpose, a human caller and the preferred
    // languages, and is then passed to the move job.
    const QString reason = Reason::text(entry, Purpose::move(to.value()), Caller::human(), preferredLanguages());
    onWorker([entry, to, reason](VaultService& s) { s.move(entry, to, reason); },
             [this, entry, to, done] {
                 record(QStringLiteral("mv"), entry, to.value(), QStringLiteral("app"));
                 RevealedMap revealed = revealed_;
                 revealed.remove(entry);
                 setRevealed(revealed);
                 refresh([this, to, done] {
                     // After the refresh the selection follows the entry to its new name.
                     setSelection(to);
                     call(done);
                 });
             },
             failed, done);
}

void AppModel::trash(const EntryName& entry, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    onWorker([entry](VaultService& s) { s.remove(entry); },
             [this, entry, done] {
                 record(QStringLiteral("rm"), entry, {}, QStringLiteral("app trashed"));
                 // The selection is cleared when it is the trashed entry, compared by name value.
                 if (selection_ && selection_->value() == entry.value()) setSelection(std::nullopt);
                 RevealedMap revealed = revealed_;
                 revealed.remove(entry);
                 setRevealed(revealed);
                 refresh([this, entry, done] {
                     // QPointer makes Undo do nothing once the model is gone; the queued call runs
                     // restore later on the model's thread rather than inside the toast's
                     // callback.
                     QPointer<AppModel> model(this);
                     showToast(QStringLiteral("Moved ") + entry.value() + QStringLiteral(" to the trash"), false, 6,
                               Toast::Action{QStringLiteral("Undo"), [model, entry] {
                                                 if (model)
                                                     QMetaObject::invokeMethod(
                                                         model, [model, entry] { model->restore(entry); },
                                                         Qt::QueuedConnection);
                                             }},
                               entry.value());
                     call(done);
                 });
             },
             failThen(done),
             done);
}

void AppModel::restore(const EntryName& entry, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    onWorker([entry](VaultService& s) { s.restore(entry); },
             [this, entry, done] {
                 record(QStringLiteral("restore"), entry, {}, QStringLiteral("app"));
                 refresh([this, entry, done] {
                     showToast(QStringLiteral("Restored ") + entry.value(), false, 6, {}, entry.value());
                     call(done);
                 });
             },
             failThen(done),
             done);
}

void AppModel::emptyTrash(std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    // The success callback receives the count the service returns; that count picks the toast
    // text, whose wording matches the 30 passed in.
    onWorker([](VaultService& s) { return s.emptyTrash(30); },
             [this, done](int removed) {
                 refresh([this, removed, done] {
                     showToast(removed != 0 ? QStringLiteral("Removed %1 trash folder(s)").arg(removed)
                                            : QStringLiteral("Nothing in the trash is older than 30 days"),
                               false, 6);
                     call(done);
                 });
             },
             failThen(done),
             done);
}

void AppModel::restoreQuarantined(const QuarantineItem& item, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    // In a dry run nothing is unsealed; a notice is shown and done is called.
    if (isDryRun_) {
        showToast(BackupTexts::rehearsalNoUnseal, true, 8);
        call(done);
        return;
    }
    const QString reason = Reason::quarantineRestore(item.originalPath.section(u'/', -1), preferredLanguages());
    onWorker([item, reason](VaultService& s) { return s.restoreQuarantined(item, reason); },
             [this, done](QString written) {
                 refresh([this, written, done] {
                     // The toast names the last component of the path the service reports as
                     // written.
                     showToast(QStringLiteral("Restored ") + written.section(u'/', -1), false, 6, {}, written.section(u'/', -1));
                     call(done);
                 });
             },
             failThen(done),
             done);
}

void AppModel::deleteQuarantined(const QuarantineItem& item, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    onWorker([item](VaultService& s) { s.deleteQuarantined(item); },
             [this, item, done] {
                 refresh([this, item, done] {
                     showToast(QStringLiteral("Deleted the sealed copy of ") + item.originalPath.section(u'/', -1),
                               false, 6, {}, item.originalPath.section(u'/', -1));
                     call(done);
                 });
             },
             failThen(done),
             done);
}

// failure is set on every refusal or error; written is filled only when saveOver succeeds.
AppModel::PolicySave AppModel::savePolicy(const Policy& policy, const Policy& over, bool replaceRefused)
{
    const QString path = paths_.policy();
    PolicySave result;
    // A rule the file could not hold as it stands is refused before anything
    // changes.
    for (const PolicyRule& rule : policy.rules) {
        // Each rule is checked before the file is touched; the first problem is reported and
        // returned.
        if (const auto problem = Policy::ruleProblem(rule)) {
            fail(VemraError::usage(*problem));
            result.failure = problem;
            return result;
        }
    }
    try {
        // When saveOver returns false, the file is reloaded, so policy_ shows what agents actually
        // meet.
        if (!policy.saveOver(path, over, replaceRefused)) {
            reloadPolicy();
            // Refused for what the user was shown: nothing changed but nothing
            // can be written either. Otherwise the file is not as read.
            result.changed = !(over.fileRefused && policy_.fileRefused && policy_.problem == over.problem);
            const VemraError why = policy_.fileRefused
                                       ? VemraError::io(*policy_.problem)
                                       : VemraError::io(QStringLiteral("the rules file %1 was changed since it was read; "
                                                                       "nothing was saved over it")
                                                            .arg(path));
            fail(why);
            result.failure = why.description();
            return result;
        }
        // The returned copy carries the text read back from the file with problem and refusal
        // cleared, and policy_ is then loaded fresh from disk.
        result.written = policy;
        result.written.read = policy.text(path);
        result.written.problem.reset();
        result.written.fileRefused = false;
        policy_ = Policy::load(path);
    } catch (const VemraError& e) {
        // Refused before anything was written (a text too long to be read).
        fail(e);
        reloadPolicy();
        result.failure = e.description();
        return result;
    } catch (...) {
        result.failure = describe(std::current_exception());
        fail(std::current_exception());
        // Agents are held to the file, not to these rules: show what they meet.
        const Policy onDisk = Policy::load(path);
        // The requested rules stay on show, but with the problem, refusal flag and text taken from
        // the file on disk.
        policy_ = policy;
        policy_.problem = onDisk.problem;
        policy_.fileRefused = onDisk.fileRefused;
        policy_.read = onDisk.read;
    }
    // Reached after a success or the catch-all failure, but not after the early returns above.
    Q_EMIT policyChanged();
    // The copy carries the rules too: until a run copies them it holds
    // earlier ones. Counted even after a failure, which may have replaced
    // the file all the same.
    ++rulesWrites_;
    Q_EMIT copyUpToDateChanged();
    scheduleMirror(3.0);
    return result;
}

std::optional<QString> AppModel::savePolicy(const std::vector<PolicyRule>& rules)
{
    // The current policy_, as last read, is the state the file is expected to still match; refused
    // files are not replaced.
    const Policy over = policy_;
    return savePolicy(Policy(rules), over, false).failure;
}

void AppModel::reloadPolicy()
{
    policy_ = Policy::load(paths_.policy());
    Q_EMIT policyChanged();
}

}  // namespace vemra
