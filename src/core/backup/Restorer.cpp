#include "Restorer.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"
#include "core/Parallel.h"
#include "core/Age.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/MemoryFile.h"
#include "core/Subprocess.h"
#include "core/Text.h"
#include "core/Tool.h"
#include "core/VemraError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;
using FileTree::join;

namespace {

FileTree::Listing ageFiles(const QString& folder)
{
    return FileTree::list(folder, [](const QString& p) { return p.endsWith(QLatin1String(".age")); });
}

// A folder beside the final one that holds the new tree until it is complete,
// and is removed unless it was moved into place.
class Staging {
public:
    Staging(const QString& root, const QString& name)
    {
        QByteArray pattern = join(root, QStringLiteral(".") + name + QStringLiteral(".restoring-XXXXXX")).toUtf8();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot create a folder in " + root.toStdString());
        path_ = QString::fromUtf8(pattern);
    }
    ~Staging()
    {
        if (!path_.isEmpty()) FileTree::removeAllQuietly(path_);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const QString& path() const { return path_; }
    // A finished tree is renamed ".<name>.restored-XXXXXX": a rerun after a
    // kill moves it into place instead of starting over.
    void markFinished()
    {
        const QString marked = QString(path_).replace(QStringLiteral(".restoring-"), QStringLiteral(".restored-"));
        FileIO::renameNoReplace(path_, marked);
        path_ = marked;
        FileIO::syncFolder(FileIO::parentFolder(path_));
    }
    void moveTo(const QString& target)
    {
        FileIO::renameNoReplace(path_, target);
        path_.clear();
        FileIO::syncFolder(FileIO::parentFolder(target));
    }

private:
    QString path_;
};

bool isEmptyFolder(const QString& path)
{
    return FileTree::isFolder(path) &&
           QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

RestoreReport countRestored(const QString& store, const QString& quarantine)
{
    RestoreReport report;
    for (const auto& [p, state] : ageFiles(store))
        if (!p.startsWith(u'.')) ++(p.endsWith(QLatin1String(".meta.age")) ? report.metadataFiles : report.entries);
    if (FileTree::isFolder(quarantine))
        for (const auto& [p, state] : ageFiles(quarantine))
            if (p != QLatin1String("manifest.meta.age")) ++report.quarantined;
    return report;
}

// What a killed restore left in the root: unfinished staging trees are
// removed; when the store's tree was finished (marked, and the quarantine's
// with it, which is marked first), both are moved into place and the restore
// is done.
QStringList stagingFolders(const QString& root)
{
    return QDir(root).entryList({QStringLiteral(".store.restor*-*"), QStringLiteral(".quarantine.restor*-*")},
                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
}

void removeQuietly(const QString& path) { ::unlink(path.toUtf8().constData()); }

std::optional<RestoreReport> finishKilledRestore(const Paths& paths)
{
    const QString root = paths.root();
    const QString store = paths.store();
    const QString quarantine = join(root, QStringLiteral("quarantine"));
    const QStringList names = stagingFolders(root);
    QString finishedStore, finishedQuarantine;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String(".store.restored-")) && finishedStore.isEmpty())
            finishedStore = join(root, name);
        else if (name.startsWith(QLatin1String(".quarantine.restored-")) && finishedQuarantine.isEmpty())
            finishedQuarantine = join(root, name);
        else
            FileTree::removeAllQuietly(join(root, name));
    }
    if (finishedStore.isEmpty()) {
        if (!finishedQuarantine.isEmpty()) FileTree::removeAllQuietly(finishedQuarantine);
        return std::nullopt;
    }
    if (!finishedQuarantine.isEmpty()) {
        if (isEmptyFolder(quarantine)) ::rmdir(quarantine.toUtf8().constData());
        FileIO::renameNoReplace(finishedQuarantine, quarantine);
        FileIO::syncFolder(root);
    }
    FileIO::renameNoReplace(finishedStore, store);
    FileIO::syncFolder(root);
    removeQuietly(join(root, Restorer::unfinishedMarker));
    RestoreReport report = countRestored(store, quarantine);
    report.agentRules = FileTree::exists(paths.policy());
    return report;
}

void writeNew(const QString& path, const Bytes& data)
{
    FileIO::makeFolders(FileIO::parentFolder(path), 0700);
    FileIO::createFile(path, view(data), 0600);
}

}  // namespace

Restorer::Restorer(QString backup, Paths paths, const Environment& environment, KeyMaker createKeys,
                   const QStringList& systemDirectories)
    : backup_(std::move(backup)),
      paths_(std::move(paths)),
      environment_(Tool::augmentedEnvironment(environment, systemDirectories)),
      createKeys_(std::move(createKeys)),
      systemDirectories_(systemDirectories),
      jobs_(Parallel::defaultJobs())
{
    if (!createKeys_) {
        createKeys_ = [env = environment_, dirs = systemDirectories](const Paths& p) {
            Bootstrap(p, env, Age::Terminal::detach, dirs).createKeys();
        };
    }
}

bool Restorer::looksLikeBackup(const QString& folder)
{
    return FileTree::exists(join(folder, QStringLiteral("vault/.age-recipients")));
}

QString Restorer::recipient(const Bytes& ofIdentity, const Environment& environment,
                           const QStringList& systemDirectories)
{
    const Environment env = Tool::augmentedEnvironment(environment, systemDirectories);
    const auto keygen = Tool::find(QStringLiteral("age-keygen"), env);
    if (!keygen) throw VemraError::missingTool(QStringLiteral("age-keygen"));
    const SubprocessResult result = Subprocess::run(*keygen, {QStringLiteral("-y")}, env, &ofIdentity);
    if (result.status != 0) throw VemraError::io(S::notAnIdentity + result.stderrText());
    return text::trimmedWhitespaceAndNewlines(result.stdoutText());
}

std::optional<Restorer::Unfinished> Restorer::unfinished(const Paths& paths)
{
    if (FileTree::exists(paths.store())) return std::nullopt;
    QFile marker(join(paths.root(), unfinishedMarker));
    if (marker.open(QIODevice::ReadOnly)) {
        const QString backup = QString::fromUtf8(marker.readAll());
        return Unfinished{backup.isEmpty() ? std::nullopt : std::optional<QString>(backup)};
    }
    if (FileTree::isFolder(paths.root()) && !stagingFolders(paths.root()).isEmpty()) return Unfinished{};
    return std::nullopt;
}

void Restorer::discardUnfinished(const Paths& paths)
{
    const QString root = paths.root();
    if (!FileTree::isFolder(root)) return;
    for (const QString& name : stagingFolders(root)) FileTree::removeAll(join(root, name));
    const QString quarantine = join(root, QStringLiteral("quarantine"));
    const QString marker = join(root, unfinishedMarker);
    if (!FileTree::exists(paths.store())) {
        if (FileTree::exists(marker)) removeQuietly(paths.policy());
        if (!FileTree::exists(quarantine) || isEmptyFolder(quarantine))
            for (const QString& key : {paths.secretIdentity(), paths.metadataIdentity()}) removeQuietly(key);
    }
    removeQuietly(marker);
    FileIO::syncFolder(root);
}

RestoreReport Restorer::restore(const Bytes& identity, const Progress& progress) const
{
    const QString copy = join(backup_, QStringLiteral("vault"));
    const QString copyQuarantine = join(backup_, QStringLiteral("quarantine"));
    const QString store = paths_.store();
    const QString quarantine = join(paths_.root(), QStringLiteral("quarantine"));

    if (!looksLikeBackup(backup_)) throw VemraError::io(S::noVault + backup_);
    if (FileTree::isFolder(paths_.root()))
        if (const auto finished = finishKilledRestore(paths_)) {
            if (progress) progress(1, 1);
            return *finished;
        }
    if (FileTree::exists(store)) throw VemraError::alreadyExists(S::storeAt + store);
    const bool hasQuarantine = FileTree::isFolder(copyQuarantine);
    // Sealed files of this computer are never mixed with or replaced by the copy's.
    if (hasQuarantine && FileTree::exists(quarantine) && !isEmptyFolder(quarantine))
        throw VemraError::alreadyExists(S::quarantineAt + quarantine);
    const Age age(environment_, Age::Terminal::detach, systemDirectories_);

    // A wrong key is caught here, before any key is made.
    const QString backupRecipient = recipient(identity, environment_, systemDirectories_);
    const auto copyLines = FileTree::recipientLines(join(copy, QStringLiteral(".age-recipients")));
    if (!copyLines || !copyLines->contains(backupRecipient)) throw VemraError::io(S::notBackupKey);

    // Listed whole before any key is made: a folder that cannot be read
    // fails the restore here, creating nothing.
    std::vector<QString> files;
    for (const auto& [path, state] : ageFiles(copy))
        if (path != Mirror::policyCopy) files.push_back(path);
    std::vector<QString> sealed;
    if (hasQuarantine)
        for (const auto& [path, state] : ageFiles(copyQuarantine)) sealed.push_back(path);

    // From the first key on, the next start knows a restore did not finish.
    FileIO::makeFolders(paths_.root(), 0700);
    FileIO::replaceFile(join(paths_.root(), unfinishedMarker), backup_.toUtf8(), 0600);
    createKeys_(paths_);
    const Bootstrap bootstrap(paths_, environment_, Age::Terminal::detach, systemDirectories_);
    const QString secretRecipient = bootstrap.recipient(paths_.secretIdentity());
    const QString metadataRecipient = bootstrap.recipient(paths_.metadataIdentity());

    // The identity lives in a sealed memory file only.
    const MemoryFile identityFile = MemoryFile::sealed("backup-identity", identity);

    Staging newStore(paths_.root(), QStringLiteral("store"));
    const QString recipients = join(newStore.path(), QStringLiteral(".age-recipients"));
    const QString metaRecipients = join(newStore.path(), QStringLiteral(".age-recipients.meta"));
    FileIO::replaceFile(recipients, (secretRecipient + u'\n' + backupRecipient + u'\n').toUtf8(), 0644);
    FileIO::replaceFile(metaRecipients, (metadataRecipient + u'\n' + backupRecipient + u'\n').toUtf8(), 0644);

    // Every file goes to the two top-level recipients files, whatever the
    // copy held in subfolders.
    auto restoreFile = [&](const QString& from, const QString& to, bool metadata) {
        const Bytes plain = age.decrypt(from, {identityFile, QStringLiteral("the backup identity")}, std::nullopt);
        writeNew(to, age.encrypt(plain, metadata ? metaRecipients : recipients));
    };

    const int n = int(files.size());
    RestoreReport report;
    if (progress && n > 0) progress(0, n);
    Parallel::forEach(
        n, jobs_,
        [&](int i) {
            const QString& p = files[size_t(i)];
            // The store builds a new index.
            if (p == QLatin1String(".index.meta.age")) return;
            restoreFile(join(copy, p), join(newStore.path(), p), p.endsWith(QLatin1String(".meta.age")));
        },
        [&](int done) {
            if (progress && done < n) progress(done, n);
        });
    for (const QString& p : files) {
        if (p.startsWith(u'.')) continue;
        ++(p.endsWith(QLatin1String(".meta.age")) ? report.metadataFiles : report.entries);
    }

    std::optional<Staging> newQuarantine;
    if (hasQuarantine) {
        newQuarantine.emplace(paths_.root(), QStringLiteral("quarantine"));
        Parallel::forEach(
            int(sealed.size()), jobs_,
            [&](int i) {
                const QString& p = sealed[size_t(i)];
                restoreFile(join(copyQuarantine, p), join(newQuarantine->path(), p),
                            p == QLatin1String("manifest.meta.age"));
            },
            {});
        for (const QString& p : sealed)
            if (p != QLatin1String("manifest.meta.age")) ++report.quarantined;
    }

    const QString rules = join(copy, Mirror::policyCopy);
    if (FileTree::exists(rules)) {
        const Bytes plain = age.decrypt(rules, {identityFile, QStringLiteral("the backup identity")}, std::nullopt);
        FileIO::replaceFile(paths_.policy(), view(plain), 0600);
        report.agentRules = true;
    }

    // Only complete trees are moved into place, the store last: a store is what
    // marks a vault as set up. Its mark comes last too: it vouches for both.
    if (newQuarantine) newQuarantine->markFinished();
    newStore.markFinished();
    if (newQuarantine) {
        if (FileTree::isFolder(quarantine)) ::rmdir(quarantine.toUtf8().constData());
        newQuarantine->moveTo(quarantine);
    }
    try {
        newStore.moveTo(store);
    } catch (...) {
        if (newQuarantine) FileTree::removeAllQuietly(quarantine);
        throw;
    }
    // A mark left beside a store in place is ignored.
    removeQuietly(join(paths_.root(), unfinishedMarker));

    if (progress) progress(n, n);
    return report;
}

}  // namespace vemra
