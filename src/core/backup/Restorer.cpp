#include "Restorer.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "Mirror.h"
#include "core/Parallel.h"
#include "core/Age.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/MemoryFile.h"
#include "core/Policy.h"
#include "core/StoreFolder.h"
#include "core/Subprocess.h"
#include "core/Text.h"
#include "core/Tool.h"
#include "core/VemraError.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace S = BackupStrings;
using FileTree::join;

namespace {

// The ".age" files of a copy folder. A folder that cannot be read fails,
// unless it lies in the store's unsettled folders: it is named in `left`.
FileTree::Listing ageFiles(const QString& folder, QStringList* left = nullptr)
{
    FileTree::Tree tree = FileTree::scan(folder, [](const QString& p) { return p.endsWith(QLatin1String(".age")); });
    for (const Unreadable& u : tree.unreadable) {
        if (!left || !FileTree::unsettled(u.relative)) throw VemraError::io(u.message());
        *left << u.relative + u'/';
    }
    return std::move(tree.files);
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
    // A tree found finished.
    explicit Staging(QString finished) : path_(std::move(finished)) {}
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

QStringList stagingFolders(const QString& root)
{
    return QDir(root).entryList({QStringLiteral(".store.restor*-*"), QStringLiteral(".quarantine.restor*-*"),
                                 QStringLiteral(".keys.restoring-*")},
                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
}

QByteArray native(const QString& path) { return path.toUtf8(); }

void removeQuietly(const QString& path) { ::unlink(native(path).constData()); }

// The rules a restore found, kept (a second name of the file) until its store
// is in place, so that removing an unfinished restore puts them back.
QString foundRules(const Paths& paths) { return join(paths.root(), QStringLiteral(".policy.before-restore")); }

// The vault folder as it is now, a link at it or above it followed, so that
// a link swapped in later leads nowhere else.
Paths resolved(const Paths& paths)
{
    char real[PATH_MAX];
    if (::realpath(paths.root().toUtf8().constData(), real)) return Paths(QString::fromUtf8(real));
    return paths;
}

QString quarantineOf(const Paths& paths) { return join(paths.root(), QStringLiteral("quarantine")); }

// What is at `path` itself, a link not followed; none when nothing is.
std::optional<struct stat> statOf(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) == 0) return st;
    if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), "cannot read " + path.toStdString());
    return std::nullopt;
}

// The mark of an unfinished restore: the copy it restores from and what it
// made in the root (keys, rules, the quarantine, the second name of the rules
// it found), each recorded with its device and inode before it takes its
// name. Only the names of this table are ever read back, and a name counts
// as made only while the file there is still the one recorded.
struct Marker {
    struct Made {
        QString name;
        quint64 device = 0, inode = 0;
        bool is(const struct stat& st) const { return st.st_dev == device && st.st_ino == inode; }
    };
    QString copy;
    std::vector<Made> made;

    static QStringList madeNames(const Paths& paths)
    {
        QStringList names;
        for (const QString& file :
             {paths.secretIdentity(), paths.metadataIdentity(), paths.policy(), quarantineOf(paths), foundRules(paths)})
            names << file.section(u'/', -1);
        return names;
    }
    static QString path(const Paths& paths) { return join(paths.root(), Restorer::unfinishedMarker); }

    // None without a mark. Only the user's own regular file with mode 0600 is
    // believed: any other mark, or one that cannot be read, says nothing but
    // that a restore did not finish. An entry without a device and an inode
    // (as an earlier version wrote them) claims nothing either: the file at
    // its name may be anybody's.
    static std::optional<Marker> read(const Paths& paths)
    {
        const FileIO::SmallFile file = FileIO::readSmallFile(path(paths), 64 * 1024);
        if (file.state == FileIO::SmallFile::missing) return std::nullopt;
        Marker marker;
        if (file.state != FileIO::SmallFile::read || file.owner != ::geteuid() || file.mode != 0600) return marker;
        const QJsonObject o = QJsonDocument::fromJson(file.bytes).object();
        marker.copy = o.value(QStringLiteral("copy")).toString();
        const QStringList known = madeNames(paths);
        for (const QJsonValue& v : o.value(QStringLiteral("made")).toArray()) {
            const QJsonObject entry = v.toObject();
            Made made{entry.value(QStringLiteral("name")).toString()};
            bool device = false, inode = false;
            made.device = entry.value(QStringLiteral("device")).toString().toULongLong(&device);
            made.inode = entry.value(QStringLiteral("inode")).toString().toULongLong(&inode);
            if (device && inode && known.contains(made.name) && !marker.record(made.name)) marker.made.push_back(made);
        }
        return marker;
    }

    const Made* record(const QString& file) const
    {
        const QString name = file.section(u'/', -1);
        for (const Made& m : made)
            if (m.name == name) return &m;
        return nullptr;
    }
    // Whether `file` is there and is the one this restore made.
    bool holds(const QString& file) const
    {
        const Made* m = record(file);
        struct stat st {};
        return m && ::lstat(native(file).constData(), &st) == 0 && m->is(st);
    }
    // Records `st` as what is made at `file` (a path of madeNames), before it gets that name.
    void add(const Paths& paths, const QString& file, const struct stat& st)
    {
        const QString name = file.section(u'/', -1);
        std::erase_if(made, [&](const Made& m) { return m.name == name; });
        made.push_back({name, quint64(st.st_dev), quint64(st.st_ino)});
        write(paths);
    }
    void write(const Paths& paths) const
    {
        QJsonArray list;
        for (const Made& m : made)
            list.append(QJsonObject{{QStringLiteral("name"), m.name},
                                    {QStringLiteral("device"), QString::number(m.device)},
                                    {QStringLiteral("inode"), QString::number(m.inode)}});
        const QJsonObject o{{QStringLiteral("copy"), copy}, {QStringLiteral("made"), list}};
        FileIO::replaceFile(path(paths), QJsonDocument(o).toJson(QJsonDocument::Compact), 0600);
    }
};

// The temporaries that writes of a killed restore left in the root: its
// mark's and its rules'.
void sweepWrites(const Paths& paths)
{
    for (const QString& name : {Restorer::unfinishedMarker, paths.policy().section(u'/', -1)})
        FileWalk::sweepLeftoversOf(paths.root(), name);
}

// The mark goes whatever it is; a folder in its place only when empty, else
// it is named.
void removeMark(const Paths& paths)
{
    const QString mark = Marker::path(paths);
    const std::optional<struct stat> st = statOf(mark);
    if (!st) return;
    const QByteArray name = native(mark);
    if ((S_ISDIR(st->st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData())) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "cannot remove " + mark.toStdString());
}

// Device keys missing in the root are made in a folder aside and take their
// names only once the mark holds them, so a kill at any point leaves the
// mark claiming no key it did not make.
void makeKeys(const Paths& paths, Marker& marker, const Restorer::KeyMaker& createKeys)
{
    QStringList missing;
    for (const QString& key : {paths.secretIdentity(), paths.metadataIdentity()})
        if (!statOf(key)) missing << key;
    if (missing.isEmpty()) return;
    Staging aside(paths.root(), QStringLiteral("keys"));
    createKeys(Paths(aside.path()));
    for (const QString& key : missing) {
        const QString made = join(aside.path(), key.section(u'/', -1));
        const std::optional<struct stat> st = statOf(made);
        if (!st || !S_ISREG(st->st_mode)) throw VemraError::io(S::cannotRead + made);
        marker.add(paths, key, *st);
        FileIO::renameNoReplace(made, key);
    }
    FileIO::syncFolder(paths.root());
}

// Puts `text` in place as the root's agent rules. Rules found there are
// first kept under a second name, recorded before it is made, so that
// removing the restore puts them back; a rules file of its own is recorded
// before it takes its name.
void placeRules(const Paths& paths, Marker& marker, QByteArrayView text)
{
    const QString policy = paths.policy();
    const QString kept = foundRules(paths);
    if (const std::optional<struct stat> found = statOf(policy)) {
        if (marker.holds(policy)) {
            // Its own, from an earlier run: made anew below.
            if (::unlink(native(policy).constData()) != 0)
                throw std::system_error(errno, std::generic_category(), "cannot replace " + policy.toStdString());
        } else if (!marker.holds(kept)) {
            // Not yet kept, though an earlier run killed before the link may have recorded them.
            if (!S_ISREG(found->st_mode)) throw VemraError::io(S::rulesNotAFile.arg(policy));
            if (statOf(kept)) throw VemraError::io(S::keptRulesInTheWay.arg(kept));
            marker.add(paths, kept, *found);
            if (::link(native(policy).constData(), native(kept).constData()) != 0)
                throw std::system_error(errno, std::generic_category(), "cannot keep " + policy.toStdString());
            FileIO::syncFolder(paths.root());
        }
    }
    if (statOf(policy)) {
        FileIO::replaceFile(policy, text, 0600);
        return;
    }
    FileIO::NewFile file(paths.root(), policy.section(u'/', -1), 0600);
    file.write(text);
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + policy.toStdString());
    marker.add(paths, policy, st);
    file.place(policy);
}

// Puts back the rules an unfinished restore found, from the file it kept
// them in and only when its mark says so; else removes rules it made.
void restoreFoundRules(const Paths& paths, const Marker& marker)
{
    const QString policy = paths.policy();
    const QString kept = foundRules(paths);
    const Marker::Made* found = marker.record(kept);
    if (!found) {
        if (marker.holds(policy)) removeQuietly(policy);
        return;
    }
    if (const std::optional<struct stat> st = statOf(kept)) {
        if (!S_ISREG(st->st_mode) || !found->is(*st)) throw VemraError::io(S::keptRulesUnusable.arg(kept));
        if (::rename(native(kept).constData(), native(policy).constData()) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot move " + policy.toStdString());
        removeQuietly(kept);  // a rename onto another name of the same file leaves it
        return;
    }
    // Killed before it kept them: the rules in place are still the ones found.
    const std::optional<struct stat> st = statOf(policy);
    if (!st || !found->is(*st)) throw VemraError::io(S::keptRulesMissing.arg(kept));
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

// Re-encrypts `from` into `output` as it is read: one age decrypts into a
// pipe that another reads to encrypt, so the plaintext is never held whole,
// nor written anywhere, whatever the file's size. A failed encryption is
// thrown (it breaks the pipe, and so the decryption too); the failure of a
// decryption that age could run is given back for the caller to judge.
std::exception_ptr reencrypt(const Age& age, const Age::File& from, const Age::File& identity,
                             const QString& recipients, int output)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    std::exception_ptr encryption;
    std::thread encrypting;
    try {
        encrypting = std::thread([&] {
            try {
                age.encrypt(ends[0], output, recipients);
            } catch (...) {
                encryption = std::current_exception();
            }
            ::close(ends[0]);  // a decryption still writing stops at once
        });
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    std::exception_ptr unopened, failed;
    try {
        age.decrypt(from, identity, std::nullopt, ends[1]);
    } catch (const VemraError&) {
        unopened = std::current_exception();
    } catch (...) {
        failed = std::current_exception();
    }
    ::close(ends[1]);  // the encryption's input ends here
    encrypting.join();
    if (encryption) std::rethrow_exception(encryption);
    if (failed) std::rethrow_exception(failed);
    return unopened;
}

// The largest agent rules a copy may carry.
constexpr qint64 maxRulesCopy = 1024 * 1024;

// The copy's agent rules, when they can be read, opened and parsed; a file
// of the copy is opened like one of the store: no link followed, no pipe
// waited on, a bounded size.
std::optional<Bytes> rulesOfCopy(const FileIO::SmallFile& file, const Age& age, const Age::File& identity)
{
    if (file.state != FileIO::SmallFile::read) return std::nullopt;
    try {
        const MemoryFile sealed = MemoryFile::sealed("rules", QByteArrayView(file.bytes));
        Bytes plain = age.decrypt({sealed, QStringLiteral("the agent rules of the copy")}, identity, std::nullopt);
        if (Policy::parsing(view(plain)).problem) return std::nullopt;
        return plain;
    } catch (const VemraError&) {
        return std::nullopt;
    }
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

std::optional<Restorer::Unfinished> Restorer::unfinished(const Paths& given)
{
    const Paths paths = resolved(given);
    sweep(paths);
    if (FileTree::exists(paths.store())) return std::nullopt;
    if (const std::optional<Marker> marker = Marker::read(paths)) {
        Unfinished found{marker->copy.isEmpty() ? std::nullopt : std::optional<QString>(marker->copy), false};
        for (const QString& key : {paths.secretIdentity(), paths.metadataIdentity()})
            if (marker->holds(key)) found.newKeys = true;
        return found;
    }
    if (FileTree::isFolder(paths.root()) && !stagingFolders(paths.root()).isEmpty()) return Unfinished{};
    return std::nullopt;
}

void Restorer::discardUnfinished(const Paths& given)
{
    const Paths paths = resolved(given);
    const QString root = paths.root();
    if (!FileTree::isFolder(root)) return;
    for (const QString& name : stagingFolders(root)) FileTree::removeAll(join(root, name));
    if (!FileTree::exists(paths.store())) {
        const Marker marker = Marker::read(paths).value_or(Marker{});
        restoreFoundRules(paths, marker);
        const QString quarantine = quarantineOf(paths);
        if (marker.holds(quarantine)) FileTree::removeAll(quarantine);
        if (!FileTree::exists(quarantine) || isEmptyFolder(quarantine))
            for (const QString& key : {paths.secretIdentity(), paths.metadataIdentity()})
                if (marker.holds(key)) removeQuietly(key);
    }
    removeMark(paths);
    sweepWrites(paths);
    FileIO::syncFolder(root);
}

void Restorer::sweep(const Paths& paths) noexcept
{
    try {
        sweepWrites(paths);
        // Left by a kill between the store's move and the mark's removal.
        if (FileTree::exists(paths.store()) && FileTree::exists(Marker::path(paths))) {
            const std::optional<Marker> marker = Marker::read(paths);
            if (marker && marker->holds(foundRules(paths))) removeQuietly(foundRules(paths));
            removeMark(paths);
            FileIO::syncFolder(paths.root());
        }
    } catch (...) {
    }
}

RestoreReport Restorer::restore(const Bytes& identity, const Progress& progress) const
{
    const Paths paths = resolved(paths_);
    const QString root = paths.root();
    const QString copy = join(backup_, QStringLiteral("vault"));
    const QString copyQuarantine = join(backup_, QStringLiteral("quarantine"));
    const QString store = paths.store();
    const QString quarantine = quarantineOf(paths);

    if (!looksLikeBackup(backup_)) throw VemraError::io(S::noVault + backup_);
    const Age age(environment_, Age::Terminal::detach, systemDirectories_);
    // A wrong key is caught here, before any key is made.
    const QString backupRecipient = recipient(identity, environment_, systemDirectories_);
    const auto copyLines = FileTree::recipientLines(join(copy, QStringLiteral(".age-recipients")));
    if (!copyLines || !copyLines->contains(backupRecipient)) throw VemraError::io(S::notBackupKey);
    // The identity lives in a sealed memory file only.
    const MemoryFile identityFile = MemoryFile::sealed("backup-identity", identity);
    const Age::File identityForAge(identityFile, QStringLiteral("the backup identity"));

    // What a killed restore left: unfinished staging trees go; finished ones
    // (the quarantine's is marked first, the store's last) are moved into
    // place below, and the restore is done.
    std::optional<Staging> newStore, newQuarantine;
    if (FileTree::isFolder(root)) {
        sweep(paths);
        for (const QString& name : stagingFolders(root)) {
            const QString path = join(root, name);
            if (name.startsWith(QLatin1String(".store.restored-")) && !newStore)
                newStore.emplace(path);
            else if (name.startsWith(QLatin1String(".quarantine.restored-")) && !newQuarantine)
                newQuarantine.emplace(path);
            else
                FileTree::removeAllQuietly(path);
        }
        if (!newStore) newQuarantine.reset();
    }
    Marker marker = Marker::read(paths).value_or(Marker{});
    marker.copy = backup_;

    RestoreReport report;
    int n = 1;
    if (newStore) {
        report = countRestored(newStore->path(), newQuarantine ? newQuarantine->path() : quarantine);
        for (const auto& [path, state] : ageFiles(copy, &report.notRestored))
            if (FileTree::unsettled(path) && !FileTree::exists(join(newStore->path(), path))) report.notRestored << path;
    } else {
        if (FileTree::exists(store)) throw VemraError::alreadyExists(S::storeAt + store);
        const bool hasQuarantine = FileTree::isFolder(copyQuarantine);
        // Sealed files of this computer are never mixed with or replaced by the copy's.
        if (hasQuarantine && FileTree::exists(quarantine) && !isEmptyFolder(quarantine))
            throw VemraError::alreadyExists(S::quarantineAt + quarantine);

        // Listed whole before any key is made: a folder that cannot be read
        // fails the restore here, creating nothing.
        std::vector<QString> files;
        for (const auto& [path, state] : ageFiles(copy, &report.notRestored))
            if (path != Mirror::policyCopy) files.push_back(path);
        std::vector<QString> sealed;
        if (hasQuarantine)
            for (const auto& [path, state] : ageFiles(copyQuarantine)) sealed.push_back(path);

        // From the first key on, the next start knows a restore did not
        // finish, and which keys are its own.
        FileIO::makeFolders(root, 0700);
        marker.write(paths);
        makeKeys(paths, marker, createKeys_);
        const Bootstrap bootstrap(paths, environment_, Age::Terminal::detach, systemDirectories_);
        const QString secretRecipient = bootstrap.recipient(paths.secretIdentity());
        const QString metadataRecipient = bootstrap.recipient(paths.metadataIdentity());

        newStore.emplace(root, QStringLiteral("store"));
        const QString recipients = join(newStore->path(), QStringLiteral(".age-recipients"));
        const QString metaRecipients = join(newStore->path(), QStringLiteral(".age-recipients.meta"));
        FileIO::replaceFile(recipients, (secretRecipient + u'\n' + backupRecipient + u'\n').toUtf8(), 0644);
        FileIO::replaceFile(metaRecipients, (metadataRecipient + u'\n' + backupRecipient + u'\n').toUtf8(), 0644);

        // Every file goes to the two top-level recipients files, whatever the
        // copy held in subfolders. What the store had not settled may not
        // open: it is left out and named. A file of the copy is reached and
        // opened as one of the store (no link followed on the way, no pipe
        // waited on), and age reads the descriptor.
        std::vector<char> opened(files.size() + sealed.size(), 1);
        const StoreFolder copyFolder(copy);
        const std::optional<StoreFolder> copyQuarantineFolder =
            hasQuarantine ? std::optional<StoreFolder>(std::in_place, copyQuarantine) : std::nullopt;
        auto restoreFile = [&](size_t i, const StoreFolder& folder, const QString& top, const QString& p, const QString& to,
                               bool metadata) {
            const QString from = join(top, p);
            FileIO::makeFolders(FileIO::parentFolder(to), 0700);
            FileIO::NewFile file(FileIO::parentFolder(to), to.section(u'/', -1), 0600);
            std::exception_ptr unopened;
            StoreFolder::Descriptor fd;
            try {
                fd = folder.file(p, from).open();
                if (!fd) throw VemraError::io(cannotReadText(from, ENOENT));
            } catch (const VemraError&) {
                unopened = std::current_exception();
            }
            if (!unopened)
                unopened = reencrypt(age, Age::File(fd.fd(), from), identityForAge, metadata ? metaRecipients : recipients,
                                     file.fd());
            if (unopened) {
                if (&folder != &copyFolder || !FileTree::unsettled(p)) std::rethrow_exception(unopened);
                opened[i] = 0;
                return;
            }
            file.place(to);
        };

        n = int(files.size());
        if (progress && n > 0) progress(0, n);
        Parallel::forEach(
            n, jobs_,
            [&](int i) {
                const QString& p = files[size_t(i)];
                // The store builds a new index.
                if (p == QLatin1String(".index.meta.age")) return;
                restoreFile(size_t(i), copyFolder, copy, p, join(newStore->path(), p), p.endsWith(QLatin1String(".meta.age")));
            },
            [&](int done) {
                if (progress && done < n) progress(done, n);
            });
        for (size_t i = 0; i < files.size(); ++i) {
            const QString& p = files[i];
            if (!opened[i]) report.notRestored << p;
            if (p.startsWith(u'.')) continue;
            ++(p.endsWith(QLatin1String(".meta.age")) ? report.metadataFiles : report.entries);
        }

        if (hasQuarantine) {
            newQuarantine.emplace(root, QStringLiteral("quarantine"));
            Parallel::forEach(
                int(sealed.size()), jobs_,
                [&](int i) {
                    const QString& p = sealed[size_t(i)];
                    restoreFile(files.size() + size_t(i), *copyQuarantineFolder, copyQuarantine, p,
                                join(newQuarantine->path(), p), p == QLatin1String("manifest.meta.age"));
                },
                {});
            for (const QString& p : sealed)
                if (p != QLatin1String("manifest.meta.age")) ++report.quarantined;
        }
        // Only complete trees are moved into place: the quarantine's mark
        // first, the store's last, as it vouches for both.
        if (newQuarantine) newQuarantine->markFinished();
        newStore->markFinished();
    }

    // The rules come with the store: rules the copy holds but that cannot be
    // used refuse every agent read rather than leave the defaults.
    const FileIO::SmallFile rulesCopy = FileIO::readSmallFile(join(copy, Mirror::policyCopy), maxRulesCopy);
    if (rulesCopy.state != FileIO::SmallFile::missing) {
        const std::optional<Bytes> rules = rulesOfCopy(rulesCopy, age, identityForAge);
        const PolicyRule refuseAll{PolicyRule::Kind::deny, QStringLiteral("**"), std::nullopt};
        const QByteArray refusing = (refuseAll.line() + u'\n').toUtf8();
        placeRules(paths, marker, rules ? view(*rules) : QByteArrayView(refusing));
        report.agentRules = rules ? RestoreReport::Rules::restored : RestoreReport::Rules::refused;
    }

    // The store last: a store is what marks a vault as set up.
    if (newQuarantine) {
        if (FileTree::isFolder(quarantine)) ::rmdir(quarantine.toUtf8().constData());  // when empty
        if (FileTree::exists(quarantine)) throw VemraError::alreadyExists(S::quarantineAt + quarantine);
        if (const std::optional<struct stat> st = statOf(newQuarantine->path())) marker.add(paths, quarantine, *st);
        newQuarantine->moveTo(quarantine);
    }
    try {
        newStore->moveTo(store);
    } catch (...) {
        if (newQuarantine) FileTree::removeAllQuietly(quarantine);
        throw;
    }
    // What is left beside a store in place is swept at the next start.
    if (marker.holds(foundRules(paths))) removeQuietly(foundRules(paths));
    removeQuietly(Marker::path(paths));
    FileIO::syncFolder(root);

    report.notRestored.sort();
    if (progress) progress(n, n);
    return report;
}

}  // namespace vemra
