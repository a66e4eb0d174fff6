#include "AppModel.h"
#include "AppModelTemplates.h"
#include "Detached.h"
#include "EntryPresentation.h"

#include "core/Caller.h"
#include "core/Clipboard.h"
#include "core/Purpose.h"
#include "core/Reason.h"
#include "core/RecoveryCodes.h"
#include "core/ShellIntegration.h"
#include "core/StoreOperation.h"
#include "core/Text.h"
#include "core/VemraError.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "platform/Bundle.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace vemra {

namespace {

const QString promptVariable = QStringLiteral("AGE_PLUGIN_SE_PROMPT");

QString errorText(std::exception_ptr error) { return AppModel::describe(error); }

}  // namespace

QString AppModel::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VemraError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

namespace {

// One warning for everything a refresh could not read, by store-relative
// folder and entry name, and for metadata files that belong to no entry.
QString unreadableText(const Store::Problems& problems, const QString& store)
{
    QStringList parts;
    QStringList folders;
    for (const Unreadable& u : problems.folders)
        folders << QStringLiteral("%1 (%2)").arg(u.relative.isEmpty() ? store : u.relative,
                                                 QString::fromLocal8Bit(std::strerror(u.error)));
    if (!folders.isEmpty())
        parts << (folders.size() == 1 ? QStringLiteral("the folder ") : QStringLiteral("the folders ")) +
                     folders.join(QStringLiteral(", "));
    QStringList damaged;
    for (const EntryName& name : problems.damaged) damaged << name.value();
    if (!damaged.isEmpty()) parts << QStringLiteral("the metadata of ") + damaged.join(QStringLiteral(", "));
    QStringList sentences;
    if (!parts.isEmpty())
        sentences << QStringLiteral("Cannot read %1; the rest of the vault is shown.").arg(parts.join(QStringLiteral(" and ")));
    // Left by an interruption the store could not finish, or put there by hand.
    if (!problems.lone.isEmpty())
        sentences << QStringLiteral("Metadata without its entry: %1.").arg(problems.lone.join(QStringLiteral(", ")));
    // Unfinished changes the store could not use: they may stage a secret, so they are kept.
    if (!problems.setAside.isEmpty())
        sentences << QStringLiteral("Unfinished changes that could not be used were set aside in %1: %2.")
                         .arg(store + u'/' + StoreOperation::setAsideName, problems.setAside.join(QStringLiteral(", ")));
    if (!problems.notSetAside.isEmpty()) {
        QStringList paths;
        for (const QString& relative : problems.notSetAside) paths << store + u'/' + relative;
        sentences << QStringLiteral("Unfinished changes that could not be used could not be set aside: %1.")
                         .arg(paths.join(QStringLiteral(", ")));
    }
    return sentences.join(u' ');
}

// The temporary folder, rid of the roots of rehearsals that were killed.
QString sweptTempFolder()
{
    RehearsalRoot::sweep(QDir::tempPath());
    return QDir::tempPath();
}

}  // namespace

// --- construction -------------------------------------------------------

AppModel::AppModel(QObject* parent) : AppModel(Options{}, parent) {}

AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      scheduler_(options_.scheduler ? options_.scheduler : Scheduler::system()),
      settings_(options_.arguments.contains(QStringLiteral("--dry-run"))),
      isDryRun_(options_.arguments.contains(QStringLiteral("--dry-run"))),
      rehearsal_(isDryRun_ ? std::make_unique<RehearsalRoot>(sweptTempFolder()) : nullptr),
      paths_(isDryRun_ ? Paths(rehearsal_->path()) : Paths::fromEnvironment(options_.environment)),
      audit_(paths_, scheduler_->clock())
{
    if (!isDryRun_) RehearsalRoot::sweep(QDir::tempPath());
    lastBackup_ = settings_.lastBackup();
    lastBackupEntries_ = settings_.lastBackupEntries();
    const QString home = homeFolder();
    const std::optional<QString> cloud = Mirror::iCloudDrive(home);
    const std::optional<QString> defaultFolder =
        cloud ? std::optional<QString>(*cloud + QStringLiteral("/Vemra")) : std::nullopt;
    mirrorEnabled_ = settings_.mirrorEnabled().value_or(cloud.has_value());
    mirrorDestination_ = settings_.mirrorDestination();
    if (!mirrorDestination_) mirrorDestination_ = defaultFolder;
    sidebarVisible_ = settings_.sidebarVisible().value_or(true);

    policy_ = Policy::load(paths_.policy());
    // What a restore killed at its very end left beside the vault.
    Restorer::sweep(paths_);
    connect();

    if (options_.arguments.contains(QStringLiteral("--new"))) setCreating(true);
    if (options_.arguments.contains(QStringLiteral("--palette"))) setPaletteShown(true);
    if (options_.arguments.contains(QStringLiteral("--import"))) setSidebar(SidebarItem::importer());

    // Before the application goes, which on X11 hands its clipboard to a manager.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [] { Clipboard::clearOwnCopies(); });
    // Another program's copy takes the mark and its countdown away at once:
    // what they promised is no longer on the clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !copiedUntil_.isEmpty() && !Clipboard::holds(markedCopy_))
                setCopiedUntil({});
        });

    // Started now, so the store is read while the window is being built; the
    // results arrive through the event loop, after the views have connected.
    refresh();
}

AppModel::~AppModel()
{
    if (scanStop_) scanStop_->store(true);
    if (toastTask_) toastTask_->cancel();
    if (mirrorTask_) mirrorTask_->cancel();
    service_.reset();
}

QString AppModel::homeFolder() const { return options_.environment.value(QStringLiteral("HOME"), userHomeFolder()); }

QStringList AppModel::preferredLanguages() const
{
    return options_.languages ? options_.languages() : QLocale::system().uiLanguages();
}

// --- connection and refresh ---------------------------------------------

Environment AppModel::childEnvironment() const
{
    Environment environment = options_.environment;
    // The app has no terminal for the key's confirmation: it asks with the
    // prompt program beside it.
    if (environment.value(promptVariable).isEmpty()) {
        const QString confirm = Bundle::executableFolder() + QStringLiteral("/vemra-confirm");
        if (QFileInfo(confirm).isExecutable()) environment.insert(promptVariable, confirm);
    }
    return environment;
}

void AppModel::connect()
{
    try {
        Store store(paths_, Age(childEnvironment(), Age::Terminal::detach), scheduler_->clock());
        Importer::Options importing;
        importing.extraction = options_.extraction;
        importing.home = homeFolder();
        importing.audit = AuditTrail{audit_, Caller::human()};
        service_ = std::make_unique<VaultService>(std::move(store), options_.mirror, std::move(importing));
    } catch (...) {
        service_.reset();
        setState(State::needsSetup(errorText(std::current_exception())));
    }
}

void AppModel::refresh(std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    struct Loaded {
        Entries names;
        MetadataMap metadata;
        FolderKinds kinds;
        std::vector<SearchRow> rows;
        std::vector<Store::TrashItem> trash;
        Store::Problems problems;
    };
    auto failed = failThen(done);
    // The entries first, so the window can show them; the rest follows.
    onWorker(
        [](VaultService& s) {
            Loaded loaded;
            MetadataIndex::Map all = s.allMetadata(&loaded.problems, &loaded.trash);
            // The lower-cased texts for searching are made here, off the GUI thread.
            loaded.names.reserve(qsizetype(all.size()));
            for (const auto& [name, fields] : all) loaded.names << name;
            loaded.metadata.reserve(qsizetype(all.size()));
            for (auto& [name, fields] : all) loaded.metadata.emplace(name, std::move(fields));
            loaded.rows = makeSearchRows(loaded.names, loaded.metadata);
            loaded.kinds = countKinds(loaded.names);
            return loaded;
        },
        [this, done](Loaded loaded) {
            searchRows_ = std::move(loaded.rows);
            folderKinds_ = std::move(loaded.kinds);
            assign(entries_, std::move(loaded.names), &AppModel::entriesChanged);
            assign(metadata_, std::move(loaded.metadata), &AppModel::metadataChanged);
            TrashRows rows;
            for (const Store::TrashItem& item : loaded.trash) rows << TrashRow::make(item.name, item.deletedAt);
            assign(trashRows_, std::move(rows), &AppModel::trashRowsChanged);
            if (!loaded.problems.empty()) showToast(unreadableText(loaded.problems, paths_.store()), true, 8);
            if (selection_) {
                const QString& value = selection_->value();
                if (std::none_of(entries_.cbegin(), entries_.cend(), [&](const EntryName& n) { return n.value() == value; }))
                    setSelection(std::nullopt);
            }
            selectFirstIfNeeded();
            setState(State::ready());
            refreshActivity(done);
        },
        failed, done);
}

namespace {
// How many of the newest audit records the model holds.
constexpr qsizetype auditShown = 1000;
}  // namespace

void AppModel::publishAudit(quint64 read, const std::vector<AuditRecord>& records)
{
    // The log only grows: a read started later has seen at least as much.
    if (read < auditPublished_) return;
    auditPublished_ = read;
    assign(auditRecords_, AuditRecords(records.rbegin(), records.rend()), &AppModel::auditRecordsChanged);
}

void AppModel::reloadAudit(std::function<void()> done)
{
    // Not on the vault's worker, which may be waiting for a confirmation.
    runDetached(
        this, [audit = audit_] { return audit.records(auditShown); },
        [this, read = ++auditReads_, done](std::vector<AuditRecord> records) {
            publishAudit(read, records);
            call(done);
        },
        [done](std::exception_ptr) { call(done); });
}

void AppModel::refreshActivity(std::function<void()> done)
{
    struct Activity {
        std::vector<AuditRecord> records;
        std::vector<QuarantineItem> quarantine;
        std::optional<ScanResult> scan;
    };
    const bool haveScan = scanResult_.has_value();
    auto publish = [this, done, read = ++auditReads_](Activity found) {
        publishAudit(read, found.records);
        assign(quarantineItems_, QuarantineItems(found.quarantine.begin(), found.quarantine.end()),
               &AppModel::quarantineItemsChanged);
        if (found.scan) {
            assign(scanResult_, std::move(found.scan), &AppModel::scanResultChanged);
            if (!importFileSelection_) {
                const auto pending = scanResult_->pending();
                if (!pending.isEmpty()) setImportFileSelection(pending.first().path());
            }
        }
        refreshTail(done);
    };
    onWorker(
        [audit = audit_, haveScan](VaultService& s) {
            Activity found;
            // The log grows without end, so reading its tail may take a while.
            found.records = audit.records(auditShown);
            try {
                found.quarantine = s.quarantineItems();
            } catch (...) {
            }
            if (!haveScan) {
                try {
                    found.scan = s.loadScan();
                } catch (...) {
                }
            }
            return found;
        },
        publish, [publish](std::exception_ptr) { publish({}); }, done);
}

void AppModel::refreshTail(std::function<void()> done)
{
    auto finish = [this, done] {
        scheduleMirror(3.0);
        Q_EMIT refreshFinished();
        call(done);
    };
    auto rest = [this, finish] {
        refreshKeyFiles();
        refreshCopyState();
        refreshTrusted([this, finish] {
            refreshKeychain([this, finish] {
                // Where the tool is on PATH takes a login shell: asked once per
                // start, and again when the settings show it or the tool changes.
                if (toolLookedUp_) {
                    refreshToolStatus();
                    finish();
                } else {
                    toolLookedUp_ = true;
                    refreshTerminal(finish);
                }
            });
        });
    };
    struct Keys {
        int count = 0;
        std::optional<PendingRotation> unfinished;
    };
    onWorker([](VaultService& s) { return Keys{s.backupRecipientCount(), s.unfinishedRotation()}; },
             [this, rest](Keys keys) {
                 assign(backupKeyCount_, keys.count, &AppModel::backupKeyCountChanged);
                 assign(unfinishedReplacement_, std::move(keys.unfinished), &AppModel::unfinishedReplacementChanged);
                 rest();
             },
             [rest](std::exception_ptr) { rest(); }, rest);
}

void AppModel::refreshUnfinishedReplacement(std::function<void()> done)
{
    onWorker([](VaultService& s) { return s.unfinishedRotation(); },
             [this, done](std::optional<PendingRotation> unfinished) {
                 assign(unfinishedReplacement_, std::move(unfinished), &AppModel::unfinishedReplacementChanged);
                 call(done);
             },
             [done](std::exception_ptr) { call(done); }, done);
}

// --- failures and toasts -------------------------------------------

void AppModel::fail(std::exception_ptr error) { showToast(errorText(error), true, 8); }

AppModel::OnError AppModel::failThen(std::function<void()> done)
{
    return [this, done = std::move(done)](std::exception_ptr e) {
        fail(e);
        call(done);
    };
}

void AppModel::fail(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const VemraError*>(&error))
        showToast(e->description(), true, 8);
    else
        showToast(QString::fromUtf8(error.what()), true, 8);
}

void AppModel::showToast(const QString& text, bool isError, int seconds, std::optional<Toast::Action> action,
                         const QString& name)
{
    setToast(Toast{QUuid::createUuid(), text, isError, std::move(action), name});
    if (seconds > 0) {
        scheduleToastDismiss(seconds);
    } else if (toastTask_) {
        toastTask_->cancel();
        toastTask_.reset();
    }
}

void AppModel::scheduleToastDismiss(int seconds)
{
    if (toastTask_) toastTask_->cancel();
    const QUuid shown = toast_ ? toast_->id : QUuid();
    toastTask_ = scheduler_->after(seconds, this, [this, shown] {
        if ((toast_ ? toast_->id : QUuid()) == shown) setToast(std::nullopt);
    });
}

void AppModel::dismissToast()
{
    if (toastTask_) toastTask_->cancel();
    toastTask_.reset();
    setToast(std::nullopt);
}

// --- reveal and copy ------------------------------------------------------

void AppModel::record(const QString& verb, const EntryName& entry, const QString& command, const QString& result)
{
    audited(verb, entry.value(), command, result);
}

void AppModel::audited(const QString& verb, const QString& entry, const QString& command, const QString& result)
{
    const std::optional<QString> lost = audit_.record(Caller::human(), verb, entry, command, result);
    if (!lost) {
        auditLossShown_ = false;
        reloadAudit();
        return;
    }
    if (auditLossShown_) return;
    auditLossShown_ = true;
    fail(VemraError::io(QStringLiteral("cannot write the audit log %1: %2").arg(audit_.url(), *lost)));
}

void AppModel::reveal(const EntryName& entry, std::function<void()> done)
{
    if (!service_) {
        call(done);
        return;
    }
    const QString reason = Reason::text(entry, Purpose::reveal(), Caller::human(), preferredLanguages());
    onWorker([entry, reason](VaultService& s) { return s.readSecret(entry, reason); },
             [this, entry, done](Secret secret) {
                 const QDateTime until = scheduler_->now().addMSecs(qint64(revealSeconds()) * 1000);
                 RevealedMap revealed = revealed_;
                 revealed.insert(entry, RevealedSecret{std::move(secret), until});
                 setRevealed(revealed);
                 record(QStringLiteral("reveal"), entry, {}, QStringLiteral("app"));
                 scheduler_->after(revealSeconds(), this, [this, entry, until] {
                     const auto it = revealed_.constFind(entry);
                     if (it == revealed_.constEnd() || it->until != until) return;
                     RevealedMap remaining = revealed_;
                     remaining.remove(entry);
                     setRevealed(remaining);
                 });
                 call(done);
             },
             failThen(done),
             done);
}

void AppModel::copy(const EntryName& entry, std::function<void()> done) { copySecret(entry, std::move(done), false); }

void AppModel::copyAnnounced(const EntryName& entry) { copySecret(entry, {}, true); }

QString AppModel::copiedNotice(const EntryName& entry) const
{
    const auto meta = metadata_.constFind(entry);
    const QString title =
        EntryPresentation::make(entry, meta != metadata_.constEnd() ? std::optional(*meta) : std::nullopt).title;
    // One arg() call: a "%1" in a file's name is text, not a place for the seconds.
    return QStringLiteral("Copied %1. Clears in %2 s.").arg(title, QString::number(clipboardSeconds()));
}

void AppModel::copySecret(const EntryName& entry, std::function<void()> done, bool announce)
{
    if (!service_) {
        call(done);
        return;
    }
    const QString reason = Reason::text(entry, Purpose::copy(), Caller::human(), preferredLanguages());
    onWorker([entry, reason](VaultService& s) { return s.readSecret(entry, reason); },
             [this, entry, done, announce](Secret secret) {
                 std::optional<QString> value;
                 if (RecoveryCodes::isRecoveryEntry(entry)) {
                     if (std::optional<QString> codes = secret.text()) {
                         value = RecoveryCodes::firstUnused(*codes);
                         wipe(*codes);
                     }
                 }
                 if (!value) value = secret.primary();
                 const std::optional<int> changeCount = putOnClipboard(*value);
                 wipe(*value);
                 if (changeCount) {
                     markCopied(*changeCount, entry, QStringLiteral("app"));
                     if (announce) showToast(copiedNotice(entry), false, 6);
                 }
                 call(done);
             },
             failThen(done),
             done);
}

void AppModel::copyText(const QString& text, const EntryName& entry)
{
    if (const std::optional<int> changeCount = putOnClipboard(text))
        markCopied(*changeCount, entry, QStringLiteral("app line"));
}

void AppModel::copyTyped(const QString& text)
{
    const std::optional<int> changeCount = putOnClipboard(text);
    if (!changeCount) return;
    setCopiedUntil({});
    scheduler_->after(clipboardSeconds(), this, [count = *changeCount] { Clipboard::clear(count); });
    // Copied from a field, where no countdown shows: the toast says it.
    showToast(QStringLiteral("Copied. Clears in %1 s.").arg(clipboardSeconds()), false, 6);
}

std::optional<int> AppModel::putOnClipboard(const QString& text)
{
    const std::optional<int> changeCount = Clipboard::copy(text);
    if (!changeCount) fail(VemraError::io(Clipboard::notCopied));
    return changeCount;
}

void AppModel::markCopied(int changeCount, const EntryName& entry, const QString& result)
{
    record(QStringLiteral("copy"), entry, {}, result);
    const QDateTime until = scheduler_->now().addMSecs(qint64(clipboardSeconds()) * 1000);
    // The clipboard holds one copy: an entry copied before is on it no more.
    markedCopy_ = changeCount;
    setCopiedUntil(CopiedMap{{entry, until}});
    startClearing(changeCount, entry, until);
}

void AppModel::hide(const EntryName& entry)
{
    if (!revealed_.contains(entry)) return;
    RevealedMap revealed = revealed_;
    revealed.remove(entry);
    setRevealed(revealed);
}

void AppModel::startClearing(int changeCount, const EntryName& entry, const QDateTime& until)
{
    scheduler_->after(clipboardSeconds(), this, [this, changeCount, entry, until] {
        Clipboard::clear(changeCount);
        const auto it = copiedUntil_.constFind(entry);
        if (it == copiedUntil_.constEnd() || *it != until) return;
        CopiedMap copied = copiedUntil_;
        copied.remove(entry);
        setCopiedUntil(copied);
    });
}

// --- rehearsals and counts -------------------------------------------------

QStringList AppModel::dryRunArguments(bool restore, bool trusted)
{
    QStringList arguments{QStringLiteral("--dry-run")};
    if (restore) arguments << QStringLiteral("--restore");
    if (restore && trusted) arguments << QStringLiteral("--trusted");
    return arguments;
}

namespace {

AppModel::Launcher& launcher()
{
    static AppModel::Launcher l;
    return l;
}

void launchSelf(const QStringList& arguments)
{
    if (launcher())
        launcher()(arguments);
    else
        QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

}  // namespace

void AppModel::setLauncher(Launcher l) { launcher() = std::move(l); }

void AppModel::launchDryRun() { launchSelf(dryRunArguments(false, false)); }

void AppModel::launchDryRunRestore(bool trusted) { launchSelf(dryRunArguments(true, trusted)); }

bool AppModel::toolAvailable() const { return options_.tool.has_value(); }


// --- plain setters -----------------------------------------------------------

void AppModel::setState(const State& state) { assign(state_, state, &AppModel::stateChanged); }
void AppModel::setToast(const std::optional<Toast>& toast) { assign(toast_, toast, &AppModel::toastChanged); }
void AppModel::setRevealed(const RevealedMap& revealed) { assign(revealed_, revealed, &AppModel::revealedChanged); }
void AppModel::setCopiedUntil(const CopiedMap& copied) { assign(copiedUntil_, copied, &AppModel::copiedUntilChanged); }

void AppModel::setSidebar(const std::optional<SidebarItem>& item)
{
    const std::optional<SidebarItem> old = sidebar_;
    if (old == item) return;
    sidebar_ = item;
    Q_EMIT sidebarChanged();
    setSelection(std::nullopt);
    setCreating(false);
    setKindFilter({});
    selectFirstIfNeeded();
}

void AppModel::setSelection(const std::optional<EntryName>& name)
{
    // Names equal in NFC may differ in bytes: the bytes name the file.
    if (selection_.has_value() == name.has_value() && (!name || selection_->value() == name->value())) return;
    selection_ = name;
    Q_EMIT selectionChanged();
}

void AppModel::setSearchText(const QString& text) { assign(searchText_, text, &AppModel::searchTextChanged); }
void AppModel::setKindFilter(const KindSet& kinds) { assign(kindFilter_, kinds, &AppModel::kindFilterChanged); }
void AppModel::setPaletteShown(bool shown) { assign(paletteShown_, shown, &AppModel::paletteShownChanged); }
void AppModel::setCreating(bool creating) { assign(creating_, creating, &AppModel::creatingChanged); }
void AppModel::setSearchFocusToken(int token) { assign(searchFocusToken_, token, &AppModel::searchFocusTokenChanged); }
void AppModel::setTrashSelection(const std::optional<QString>& id) { assign(trashSelection_, id, &AppModel::trashSelectionChanged); }
void AppModel::setAuditSelection(const std::optional<int>& index) { assign(auditSelection_, index, &AppModel::auditSelectionChanged); }
void AppModel::setCandidateSelection(const std::optional<QString>& id)
{
    assign(candidateSelection_, id, &AppModel::candidateSelectionChanged);
}
void AppModel::setImportFileSelection(const std::optional<QString>& path)
{
    assign(importFileSelection_, path, &AppModel::importFileSelectionChanged);
}
void AppModel::setShowProcessedCandidates(bool show)
{
    assign(showProcessedCandidates_, show, &AppModel::showProcessedCandidatesChanged);
}
void AppModel::setScopeSheetShown(bool shown) { assign(scopeSheetShown_, shown, &AppModel::scopeSheetShownChanged); }

void AppModel::setMirrorEnabled(bool enabled)
{
    assign(mirrorEnabled_, enabled, &AppModel::mirrorEnabledChanged);
    settings_.setMirrorEnabled(enabled);
    scheduleMirror(0);
    if (!enabled) refreshCopyState();
}

void AppModel::setMirrorDestination(const std::optional<QString>& folder)
{
    assign(mirrorDestination_, folder, &AppModel::mirrorDestinationChanged);
    settings_.setMirrorDestination(folder);
    refreshCopyState();
    scheduleMirror(0);
}

void AppModel::setSidebarVisible(bool visible)
{
    assign(sidebarVisible_, visible, &AppModel::sidebarVisibleChanged);
    settings_.setSidebarVisible(visible);
}

}  // namespace vemra
