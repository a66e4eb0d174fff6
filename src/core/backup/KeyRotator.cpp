#include "KeyRotator.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "core/Parallel.h"
#include "Restorer.h"
#include "core/Age.h"
#include "core/FileIO.h"
#include "core/MemoryFile.h"
#include "core/Subprocess.h"
#include "core/Tool.h"
#include "core/VaultTemporaries.h"
#include "core/VemraError.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace vemra {

namespace S = BackupStrings;

namespace {

const QString recipientsName = QStringLiteral(".age-recipients");
const QString metaRecipientsName = QStringLiteral(".age-recipients.meta");

struct Target {
    QString path;
    QString name;        // below the store; a sealed file as "quarantine/<name>"
    int recipients = 0;  // index into the rotated recipients files
    Bytes plaintext;
};

// A recipients file of the store and the text it gets.
struct RecipientsFile {
    QString path;  // in the store
    QByteArray text;
    bool changes = false;
    std::optional<MemoryFile> rotated;  // the new text, which age encrypts to

    Age::File forAge() const { return rotated ? Age::File(*rotated, path) : Age::File(path); }
};

QString leafName(const QString& path) { return path.section(u'/', -1); }

// The lines without either backup recipient of this replacement, then the new one.
QByteArray rotatedText(const QStringList& lines, const QString& oldRecipient, const QString& newRecipient)
{
    QByteArray text;
    for (const QString& line : lines)
        if (line != oldRecipient && line != newRecipient) text += line.toUtf8() + '\n';
    return text + newRecipient.toUtf8() + '\n';
}

// `name` relative to the store.
QStringList readLines(const Paths& paths, const QString& name)
{
    auto lines = FileTree::recipientLines(paths.store() + u'/' + name);
    if (!lines) throw VemraError::io(S::cannotRead + name);
    return *lines;
}

mode_t modeOf(const QString& path, mode_t fallback)
{
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? st.st_mode & 07777 : fallback;
}

// A folder that cannot be read would keep files on the old key unnoticed;
// one of the store's unsettled folders is named in `left` instead. What a
// killed writer (an earlier replacement among them) left of the folder's own
// forms (`ours`) goes.
FileTree::Listing listWhole(const QString& top, const FileWalk::Sweep& ours,
                            const std::function<bool(const QString&)>& include, QStringList* left = nullptr)
{
    FileTree::Tree tree = FileTree::scan(top, include, {}, ours);
    for (const Unreadable& u : tree.unreadable) {
        if (!left || !FileTree::unsettled(u.relative))
            throw VemraError::io(u.message() + QStringLiteral(". Nothing was changed."));
        *left << u.relative + u'/';
    }
    return std::move(tree.files);
}

Bytes joined(const Bytes& a, const std::optional<Bytes>& b)
{
    Bytes out = a;
    if (b) {
        if (!out.empty() && out.back() != '\n') out.push_back('\n');
        out.insert(out.end(), b->begin(), b->end());
    }
    return out;
}

}  // namespace

KeyRotator::KeyRotator(Paths paths, const Environment& environment, Clock clock,
                       const QStringList& systemDirectories)
    : paths_(std::move(paths)),
      environment_(Tool::augmentedEnvironment(environment, systemDirectories)),
      clock_(std::move(clock)),
      systemDirectories_(systemDirectories),
      jobs_(Parallel::defaultJobs())
{
}

RotationReport KeyRotator::rotate(const Bytes& oldIdentity, const QString& newRecipient, const Progress& progress,
                                  const std::optional<Bytes>& newIdentity, const std::function<void()>& beforeRewrite) const
{
    RotationJournal::sweep(paths_);
    const Age age(environment_, Age::Terminal::detach, systemDirectories_);
    const QString given = Restorer::recipient(oldIdentity, environment_, systemDirectories_);
    const QStringList lines = readLines(paths_, recipientsName);
    const QStringList metaLines = readLines(paths_, metaRecipientsName);

    if (newIdentity && Restorer::recipient(*newIdentity, environment_, systemDirectories_) != newRecipient)
        throw VemraError::io(S::newKeyUnusable);

    const std::optional<RotationJournal::Record> journal = RotationJournal::read(paths_);
    QString oldRecipient = given;
    if (journal) {
        if (newRecipient != journal->rotation.newRecipient)
            throw VemraError::io(S::otherRotationPending.arg(journal->rotation.newRecipient));
        if (given != journal->rotation.oldRecipient && given != journal->rotation.newRecipient)
            throw VemraError::io(S::notBackupKey);
        oldRecipient = journal->rotation.oldRecipient;
    } else {
        if (!lines.contains(given)) throw VemraError::io(S::notBackupKey);
        if (!newRecipient.startsWith(QLatin1String("age1")) || lines.contains(newRecipient))
            throw VemraError::io(S::newKeyUnusable);
    }

    // Identities and recipients of the run live in sealed memory files only.
    // Every key we can have: the one given, plus the other one from the
    // journal, where each backup identity waits sealed to the other key.
    std::optional<Bytes> other = newIdentity;
    if (journal) {
        const MemoryFile givenFile = MemoryFile::sealed("given-identity", oldIdentity);
        const bool givenIsOld = given == journal->rotation.oldRecipient;
        const QByteArray& sealed = givenIsOld ? journal->newSealedToOld : journal->oldSealedToNew;
        if (!sealed.isEmpty() && !(givenIsOld && newIdentity)) {
            const MemoryFile sealedFile = MemoryFile::sealed("sealed", QByteArrayView(sealed));
            other = age.decrypt({sealedFile, QStringLiteral("the rotation journal")}, {givenFile, QStringLiteral("identity")}, std::nullopt);
        }
    }
    const MemoryFile identityFile = MemoryFile::sealed("old-identity", joined(oldIdentity, other));

    // Both top-level files, then those of subfolders that name a backup key of
    // this replacement: entries written there later must not go to the old key.
    std::vector<RecipientsFile> files;
    files.push_back({paths_.store() + u'/' + recipientsName, rotatedText(lines, oldRecipient, newRecipient), true});
    files.push_back({paths_.store() + u'/' + metaRecipientsName, rotatedText(metaLines, oldRecipient, newRecipient), true});
    QHash<QString, int> recipientsIndex{{recipientsName, 0}, {metaRecipientsName, 1}};
    // Never those of the unsettled folders, which hold what the store could not use.
    const auto isRecipients = [](const QString& p) {
        const QString leaf = leafName(p);
        return (leaf == recipientsName || leaf == metaRecipientsName) && !FileTree::unsettled(p);
    };
    QStringList unreadUnsettled;  // named with the targets below
    for (const auto& [path, state] :
         listWhole(paths_.store(), VaultTemporaries::inStore, isRecipients, &unreadUnsettled)) {
        if (recipientsIndex.contains(path)) continue;
        const QString full = paths_.store() + u'/' + path;
        const QStringList own = readLines(paths_, path);
        const bool named = own.contains(oldRecipient) || own.contains(newRecipient);
        recipientsIndex.insert(path, int(files.size()));
        files.push_back({full, named ? rotatedText(own, oldRecipient, newRecipient) : QByteArray(), named});
    }
    for (RecipientsFile& f : files)
        if (f.changes) f.rotated = MemoryFile::sealed("recipients", QByteArrayView(f.text));

    // The nearest recipients file of the target's kind, walking up to the store.
    const auto nearest = [&](const QString& relative) {
        const QString name = relative.endsWith(QLatin1String(".meta.age")) ? metaRecipientsName : recipientsName;
        QString folder = relative.section(u'/', 0, -2);
        while (!folder.isEmpty()) {
            const auto found = recipientsIndex.find(folder + u'/' + name);
            if (found != recipientsIndex.end()) return *found;
            folder = folder.section(u'/', 0, -2);
        }
        return recipientsIndex.value(name);
    };

    RotationReport rotated{0, oldRecipient, newRecipient, {}};
    std::vector<Target> targets;
    const auto isAge = [](const QString& p) { return p.endsWith(QLatin1String(".age")); };
    for (const auto& [path, state] : listWhole(paths_.store(), VaultTemporaries::inStore, isAge, &rotated.left))
        targets.push_back({paths_.store() + u'/' + path, path, nearest(path), {}});
    const QString quarantine = paths_.root() + QStringLiteral("/quarantine");
    if (FileTree::isFolder(quarantine))
        for (const auto& [path, state] : listWhole(quarantine, VaultTemporaries::inQuarantine, isAge))
            targets.push_back({quarantine + u'/' + path, QStringLiteral("quarantine/") + path,
                               path == QLatin1String("manifest.meta.age") ? 1 : 0, {}});
    // What the store had not settled may not open with either key: it is
    // left as it is, and named.
    const auto unsettled = [](const Target& t) { return FileTree::unsettled(t.name); };
    const int n = int(targets.size());

    auto report = [&](int done) {
        if (progress) progress(done, 2 * n);
    };

    // Pass 1: everything opens, or nothing is written. A rerun with the old
    // key alone of a replacement that stopped half way cannot open what was
    // rewritten already: it counts those, to say where each part is.
    const bool oldKeyOnly = journal && !other;
    std::vector<char> opened(size_t(n), 0);
    if (n > 0) report(0);
    Parallel::forEach(
        n, jobs_,
        [&](int i) {
            Target& target = targets[size_t(i)];
            SubprocessResult result;
            try {
                result = Subprocess::run(age.binary(),
                                         {QStringLiteral("-d"), QStringLiteral("-i"), QStringLiteral("/dev/fd/3"), target.path},
                                         age.environment(), nullptr, {.newSession = true, .inherited = {identityFile.fd()}});
            } catch (const VemraError&) {
                result.status = -1;
            }
            if (result.status != 0 && !oldKeyOnly && !unsettled(target))
                throw VemraError::io(S::doesNotOpen.arg(target.name));
            opened[size_t(i)] = result.status == 0;
            target.plaintext = std::move(result.stdout);
        },
        [&](int done) {
            if (done < n) report(done);
        });
    constexpr char leftOut = 2;  // neither rewritten nor counted
    for (size_t i = 0; i < targets.size(); ++i)
        if (!opened[i] && unsettled(targets[i])) {
            rotated.left << targets[i].name;
            opened[i] = leftOut;
        }
    const auto notOpened = [&](char state) { return size_t(std::count(opened.begin(), opened.end(), state)); };
    if (const size_t onNew = notOpened(0); onNew > 0) {
        QStringList some;
        for (size_t i = 0; i < targets.size() && some.size() < 3; ++i)
            if (!opened[i]) some << targets[i].name;
        if (onNew > size_t(some.size())) some << QStringLiteral("…");
        throw VemraError::io(S::stoppedHalfWay.arg(S::files(qint64(onNew)),
                                                   some.join(QStringLiteral(", ")),
                                                   QString::number(size_t(n) - onNew - notOpened(leftOut))));
    }

    if (beforeRewrite) beforeRewrite();
    if (!journal) {
        // Each identity sealed to the other key, so a rerun with either finishes.
        RotationJournal::Record record;
        record.rotation = {oldRecipient, newRecipient, clock_.now().toUTC()};
        const MemoryFile toNew = MemoryFile::sealed("seal-new", QByteArrayView(newRecipient.toUtf8() + '\n'));
        record.oldSealedToNew = toByteArray(age.encrypt(oldIdentity, {toNew, QStringLiteral("the new recipient")}));
        if (newIdentity) {
            const MemoryFile toOld = MemoryFile::sealed("seal-old", QByteArrayView(oldRecipient.toUtf8() + '\n'));
            record.newSealedToOld = toByteArray(age.encrypt(*newIdentity, {toOld, QStringLiteral("the old recipient")}));
        }
        RotationJournal::write(paths_, record);
    }

    // Pass 2: rewrite each file whole.
    if (n > 0) report(n);
    Parallel::forEach(
        n, jobs_,
        [&](int i) {
            Target& target = targets[size_t(i)];
            if (opened[size_t(i)] != 1) return;
            const Bytes sealed = age.encrypt(target.plaintext, files[size_t(target.recipients)].forAge());
            target.plaintext = Bytes();
            try {
                FileIO::replaceFile(target.path, view(sealed), 0600);
            } catch (const std::system_error& e) {
                throw VemraError::io(S::cannotWrite.arg(target.path, QString::fromStdString(e.code().message())));
            }
        },
        [&](int done) {
            if (done < n) report(n + done);
        });

    // Subfolders first, the top-level files last.
    std::vector<size_t> order;
    for (size_t i = 2; i < files.size(); ++i) order.push_back(i);
    order.insert(order.end(), {0, 1});
    for (const size_t i : order)
        if (files[i].changes) FileIO::replaceFile(files[i].path, files[i].text, modeOf(files[i].path, 0644));
    RotationJournal::remove(paths_);

    report(2 * n);
    rotated.files = n - int(notOpened(leftOut));
    rotated.left.sort();
    return rotated;
}

}  // namespace vemra
