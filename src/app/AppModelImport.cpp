// The import workflow's operations: the scan, the file list, the decisions,
// imports and seals.
#include "AppModel.h"
#include "AppModelTemplates.h"
#include "BackupTexts.h"

#include "core/Bytes.h"
#include "core/VemraError.h"
#include "core/scan/Scanner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vemra {

namespace {

QString lastComponent(const QString& path) { return path.section(u'/', -1); }

// How many values were imported from `path`; none while one of its candidates waits.
int importedFrom(const ScanResult& result, const QString& path)
{
    int imported = 0;
    for (const ScanCandidate& candidate : result.candidates) {
        if (candidate.path() != path) continue;
        const auto decision = result.decisions.constFind(candidate.id());
        if (decision == result.decisions.constEnd()) return 0;
        if (decision->kind == CandidateDecision::Kind::imported) ++imported;
    }
    return imported;
}

// Whether the plain text is still there to seal: not kept as it is, not gone
// from its place. Asked of the disk, so a file sealed, moved or deleted holds
// nothing here any more, and one put back from the quarantine holds it again.
bool stillThere(const ScanResult& result, const QString& path)
{
    return !result.kept.contains(path) && QFileInfo::exists(path);
}

}  // namespace

QList<AppModel::ScanFile> AppModel::scanFiles() const
{
    QList<ScanFile> files;
    if (!scanResult_) return files;
    QHash<QString, qsizetype> index;
    QSet<QString> imported;
    for (const ScanCandidate& candidate : scanResult_->candidates) {
        auto it = index.constFind(candidate.path());
        if (it == index.constEnd()) {
            it = index.insert(candidate.path(), files.size());
            files.append(ScanFile{candidate.path(), 0, 0});
        }
        ScanFile& file = files[*it];
        ++file.total;
        const auto decision = scanResult_->decisions.constFind(candidate.id());
        if (decision == scanResult_->decisions.constEnd()) ++file.pending;
        else if (decision->kind == CandidateDecision::Kind::imported) imported.insert(file.path);
    }
    for (ScanFile& file : files)
        file.toSeal = file.pending == 0 && imported.contains(file.path) && stillThere(*scanResult_, file.path);
    if (!showProcessedCandidates_) files.removeIf([](const ScanFile& f) { return !f.toDo(); });
    return files;
}

int AppModel::importToDo() const
{
    const QList<ScanFile> files = scanFiles();
    return int(std::count_if(files.begin(), files.end(), [](const ScanFile& f) { return f.toDo(); }));
}

bool AppModel::toSeal(const QString& path) const
{
    return scanResult_ && importedFrom(*scanResult_, path) > 0 && stillThere(*scanResult_, path);
}

void AppModel::keepFile(const QString& path)
{
    if (!scanResult_ || scanResult_->kept.contains(path)) return;
    ScanResult changed = *scanResult_;
    changed.kept.append(path);
    setScanResult(changed);
    saveScanResult(changed);
}

QList<ScanCandidate> AppModel::candidates(const QString& path) const
{
    QList<ScanCandidate> found;
    if (!scanResult_) return found;
    for (const ScanCandidate& candidate : scanResult_->candidates)
        if (candidate.path() == path) found.append(candidate);
    return found;
}

void AppModel::selectNextFileIfNeeded()
{
    const QList<ScanFile> files = scanFiles();
    if (importFileSelection_ &&
        std::any_of(files.begin(), files.end(), [&](const ScanFile& f) { return f.path == *importFileSelection_; }))
        return;
    // On to a file to review before one that only waits for its seal.
    const auto next = std::find_if(files.begin(), files.end(), [](const ScanFile& f) { return f.pending > 0; });
    setImportFileSelection(files.isEmpty()    ? std::nullopt
                           : next != files.end() ? std::optional<QString>(next->path)
                                                 : std::optional<QString>(files.first().path));
}

void AppModel::setScanResult(std::optional<ScanResult> result)
{
    // Not compared first: a large result would be walked whole for nothing.
    scanResult_ = std::move(result);
    Q_EMIT scanResultChanged();
    // The offer to seal a file goes with the decision that leaves it unsealed
    // or sealed: its button would act on a file the user has settled.
    if (sealOffer_ && toast_ && toast_->id == sealOffer_->toast && !toSeal(sealOffer_->path)) dismissToast();
}

void AppModel::startScan(const ScanScope& scope, bool readImages)
{
    if (scanStop_) scanStop_->store(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    scanStop_ = stop;
    const quint64 generation = ++scanGeneration_;
    assign(scanning_, true, &AppModel::scanningChanged);
    assign(scanProgress_, std::optional<ScanProgress>(), &AppModel::scanProgressChanged);

    const QString home = homeFolder();
    const QStringList roots = scope.roots(home);
    Scanner::Options options;
    options.vaultRoot = paths_.root();
    if (mirrorDestination_) options.excludedFolders << *mirrorDestination_;
    options.extraction = options_.extraction;
    if (const QString config = options_.environment.value(QStringLiteral("XDG_CONFIG_HOME")); config.startsWith(u'/'))
        options.configFolder = config;

    // Reports and the result travel as queued calls from the one scanning
    // thread, so they arrive in the order they were made: the final report
    // before the result. Each is taken only while this scan is the current
    // one and has not been stopped.
    QPointer<AppModel> self(this);
    auto current = [self, stop, generation] { return self && !stop->load() && self->scanGeneration_ == generation; };
    QThreadPool::globalInstance()->start([=] {
        Scanner scanner(roots, home, readImages, options);
        const ScanResult result = scanner.run(
            [=](const ScanProgress& progress) {
                if (stop->load()) return;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [=] {
                        if (current()) self->assign(self->scanProgress_, std::optional<ScanProgress>(progress),
                                                    &AppModel::scanProgressChanged);
                    },
                    Qt::QueuedConnection);
            },
            [stop] { return stop->load(); });
        if (stop->load()) return;
        const QList<Scanner::UnreadableRoot> unreadable = scanner.unreadableRoots();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [=] {
                if (!current()) return;
                if (unreadable.isEmpty()) self->finishScan(result);
                else self->failScan(unreadable);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::stopScan()
{
    if (scanStop_) scanStop_->store(true);
    scanStop_.reset();
    assign(scanning_, false, &AppModel::scanningChanged);
}

void AppModel::finishScan(ScanResult result)
{
    scanStop_.reset();
    const QString roots = result.roots.join(u' ');
    const QString counts = QStringLiteral("%1 candidates in %2 files").arg(result.candidates.size()).arg(result.filesScanned);
    const QList<ScanCandidate> pending = result.pending();
    setScanResult(std::move(result));
    assign(scanning_, false, &AppModel::scanningChanged);
    setImportFileSelection(pending.isEmpty() ? std::nullopt : std::optional<QString>(pending.first().path()));
    audited(QStringLiteral("scan"), QString(), roots, counts);
    saveScanResult(*scanResult_);
}

void AppModel::failScan(const QList<Scanner::UnreadableRoot>& unreadable)
{
    // Nothing of the root was looked at: the last result, with what is still
    // to review, stays, and nothing is audited or saved as a scan.
    scanStop_.reset();
    assign(scanning_, false, &AppModel::scanningChanged);
    QStringList problems;
    for (const Scanner::UnreadableRoot& root : unreadable) problems << root.message();
    fail(VemraError::io(QStringLiteral("nothing was scanned: ") + problems.join(QStringLiteral("; "))));
}

void AppModel::saveScanResult(const ScanResult& result)
{
    // The worker runs jobs in the order given, so a save never overtakes a
    // later one. Errors leave the stored result as it was, quietly.
    onWorker([result](VaultService& s) { s.saveScan(result); }, [] {}, [](std::exception_ptr) {});
}

void AppModel::decide(const ScanCandidate& candidate, const CandidateDecision& decision)
{
    if (!scanResult_) return;
    ScanResult changed = *scanResult_;
    const bool first = !changed.decisions.contains(candidate.id());
    changed.decisions.insert(candidate.id(), decision);
    setScanResult(changed);
    saveScanResult(changed);
    // An import says it once the vault holds the entry (showImported).
    if (first && decision.kind == CandidateDecision::Kind::skipped && toSeal(candidate.path()))
        offerSeal(candidate.path(), QString());
}

void AppModel::importCandidate(const ScanCandidate& candidate, const QString& name, const Importer::Fields& fields,
                               const QString& description, const std::optional<QString>& valueOverride,
                               std::function<void(bool)> done)
{
    auto finish = [done](bool imported) {
        if (done) done(imported);
    };
    std::optional<Bytes> override;
    if (valueOverride) override = toBytes(*valueOverride);
    onWorker(
        [candidate, name, fields, description, override](VaultService& s) {
            return s.importCandidate(candidate, name, fields, description, override);
        },
        [this, candidate, finish](EntryName entry) {
            decide(candidate, CandidateDecision::imported(entry.value()));
            refresh([this, entry, path = candidate.path(), finish] {
                showImported(entry, path);
                finish(true);
            });
        },
        [this, finish](std::exception_ptr error) {
            fail(error);
            finish(false);
        },
        [finish] { finish(false); });
}

void AppModel::showImported(const EntryName& entry, const QString& path)
{
    const QString imported = QStringLiteral("Imported ") + entry.value();
    if (toSeal(path))
        offerSeal(path, imported + QStringLiteral(". "));
    else
        showToast(imported, false, 6, {}, entry.value());
}

void AppModel::offerSeal(const QString& path, const QString& lead)
{
    const int values = importedFrom(*scanResult_, path);
    // The file leaves what is left to review, but not the disk: said until
    // the user has read it.
    QPointer<AppModel> model(this);
    showToast(lead + lastComponent(path) + QStringLiteral(" still holds ") + QString::number(values) +
                  (values == 1 ? QStringLiteral(" imported value") : QStringLiteral(" imported values")) +
                  QStringLiteral(" in plain text."),
              false, 0,
              Toast::Action{QStringLiteral("Seal file"),
                            [model, path] {
                                if (model)
                                    QMetaObject::invokeMethod(
                                        model, [model, path] { model->sealFile(path); }, Qt::QueuedConnection);
                            }},
              lastComponent(path));
    sealOffer_ = SealOffer{toast_->id, path};
}

void AppModel::candidateValue(const ScanCandidate& candidate, std::function<void(std::optional<QString>)> done)
{
    onWorker(
        [candidate](VaultService& s) {
            const Bytes bytes = s.candidateValue(candidate);
            const QByteArray utf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            const QString text = QString::fromUtf8(utf8);
            // Bytes that are not UTF-8 are no value anyone could check.
            return text.toUtf8() == utf8 ? std::optional<QString>(text) : std::nullopt;
        },
        [done](std::optional<QString> value) { done(std::move(value)); },
        [done](std::exception_ptr) { done(std::nullopt); }, [done] { done(std::nullopt); });
}

void AppModel::sealFile(const QString& path, std::function<void(bool)> done)
{
    auto finish = [done](bool sealed) {
        if (done) done(sealed);
    };
    if (isDryRun_) {
        showToast(BackupTexts::rehearsalNoSeal, true, 8);
        finish(false);
        return;
    }
    onWorker([path](VaultService& s) { return s.seal(path, QStringLiteral("sealed from the import view")); },
             [this, path, finish](QuarantineItem) {
                 // Nothing plain stays behind, so nothing of the file is left to review.
                 if (scanResult_ && !QFileInfo::exists(path)) {
                     ScanResult changed = *scanResult_;
                     for (const ScanCandidate& candidate : changed.candidates)
                         if (candidate.path() == path && !changed.decisions.contains(candidate.id()))
                             changed.decisions.insert(candidate.id(), CandidateDecision::skipped());
                     if (changed.decisions != scanResult_->decisions) {
                         setScanResult(changed);
                         saveScanResult(changed);
                     }
                 }
                 refresh([this, path, finish] {
                     showToast(QStringLiteral("Sealed ") + lastComponent(path) + QStringLiteral(" in quarantine"), false, 6, {},
                               lastComponent(path));
                     finish(true);
                 });
             },
             [this, finish](std::exception_ptr error) {
                 fail(error);
                 finish(false);
             },
             [finish] { finish(false); });
}

}  // namespace vemra
