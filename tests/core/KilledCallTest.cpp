// Store changes and seals killed at every step: the core driver runs one call
// under strace, which kills it at the k-th call of a file system step; one
// repeat of the call must then leave the disk as the call done whole. Every
// such step is the driver's own (age only reads and writes pipes), so strace
// follows no child: the runs cost about half as much.

#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "core/Subprocess.h"
#include "core/VemraError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>
#include <functional>
#include <map>
#include <optional>

using namespace vemra;
using namespace vemra::test;

namespace {

// A vault with nested entries, a folder with recipients of its own, a trashed
// entry, the index, a sealed file and a file to seal; copied for every run.
class Template {
public:
    Template()
    {
        vault.addFolderRecipients("sub");
        Store store = vault.store();
        Metadata about;
        about.set(Metadata::description, "about x");
        store.write(EntryName("a/x"), Secret::fromString("x secret"), about);
        store.write(EntryName("b"), Secret::fromString("b secret"), std::nullopt);
        store.write(EntryName("t"), Secret::fromString("trashed"), about);
        store.remove(EntryName("t"), false);
        store.allMetadata();
        QDir().mkpath(QFileInfo(workFile(vault.root())).path());
        writeFile(workFile(vault.root()), "password: hunter2\n");
        writeFile(QFileInfo(vault.root()).path() + "/sealed.txt", "sealed before\n");
        const SubprocessResult sealed =
            drive(vault.root(), {"seal", QFileInfo(vault.root()).path() + "/sealed.txt"});
        if (sealed.status != 0) throw std::runtime_error(sealed.stderrText().toStdString());
    }

    // A fresh copy; returns its vault root.
    QString copy(const TempDir& into) const
    {
        const QString from = QFileInfo(vault.root()).path();
        if (Subprocess::run("/bin/cp", {"-a", from + "/.", into.path()}, vault.environment()).status != 0)
            throw std::runtime_error("cannot copy the vault");
        return into.file("vault");
    }

    static QString workFile(const QString& root) { return QFileInfo(root).path() + "/work/notes.txt"; }

    SubprocessResult drive(const QString& root, const QStringList& args, const QByteArray& input = {},
                           const std::optional<Kill>& kill = {}) const
    {
        return runKilled(kill, VEMRA_CORE_DRIVER, args, onVault(vault.environment(), root), input);
    }

    // A kill at every step the call makes, run whole.
    std::vector<Kill> kills(const QString& root, const QStringList& args, const QByteArray& input) const
    {
        return everyKill(VEMRA_CORE_DRIVER, args, onVault(vault.environment(), root), input);
    }

    // What the vault holds, as the user sees it: every file opened with the
    // backup key (metadata without its time stamps), stamp folders and ids
    // written alike, leftover temporary files and the index left out.
    QMap<QString, QString> state(const QString& root) const
    {
        QMap<QString, QString> out;
        static const QRegularExpression stamp("\\d{8}-\\d{6}");
        static const QRegularExpression uuid("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}");
        static const QRegularExpression times("^(created|modified): .*\n", QRegularExpression::MultilineOption);
        const QString top = QFileInfo(root).path();
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QMap<QString, QString> sealedIds;  // id → original path
        while (it.hasNext()) {
            const QString path = it.next();
            QString relative = path.mid(top.size() + 1);
            const QFileInfo info(path);
            if (relative.endsWith(".tmp") || relative.endsWith(".index.meta.age") || relative.startsWith("vault/identities") ||
                !(relative.startsWith("vault") || relative.startsWith("work")))
                continue;
            relative.replace(stamp, "STAMP");
            QString value = "folder";
            if (info.isFile()) {
                value = QString::number(int(info.permissions()), 16) + ' ';
                if (path.endsWith(".age")) {
                    const QString plain = open(path);
                    value += QString(plain).remove(times);
                    if (relative.endsWith("manifest.meta.age")) {
                        // The items by their original path and content.
                        QStringList items;
                        for (const QJsonValue& v : QJsonDocument::fromJson(plain.toUtf8()).array()) {
                            const QJsonObject o = v.toObject();
                            items << o["originalPath"].toString().mid(top.size()) + " " +
                                         open(root + "/quarantine/" + o["id"].toString() + ".age");
                            sealedIds.insert(o["id"].toString(), o["originalPath"].toString());
                        }
                        items.sort();
                        value = items.join(" | ");
                    }
                } else {
                    value += readFile(path);
                }
            }
            out.insert(relative, value);
        }
        // Sealed copies by item, not by their random names; one no item names stands out.
        for (auto it = out.begin(); it != out.end();) {
            const QRegularExpressionMatch m = uuid.match(it.key());
            if (it.key().startsWith("vault/quarantine/") && m.hasMatch() && sealedIds.contains(m.captured().toLower()) &&
                it.key().endsWith(m.captured() + ".age"))
                it = out.erase(it);
            else
                ++it;
        }
        QMap<QString, QString> named;
        for (auto it = out.begin(); it != out.end(); ++it) named.insert(QString(it.key()).replace(uuid, "ID"), it.value());
        return named;
    }

    TestVault vault;

private:
    // A vault file opened with the backup key; the same bytes are opened once.
    QString open(const QString& path) const
    {
        const QByteArray sealed = readFile(path);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (opened_.contains(sealed)) return opened_.value(sealed);
        }
        const SubprocessResult r = vault.plainDecrypt(path, vault.backupIdentity());
        const QString plain = r.status == 0 ? r.stdoutText() : "does not open with the backup key";
        const std::lock_guard<std::mutex> lock(mutex_);
        opened_.insert(sealed, plain);
        return plain;
    }

    mutable std::mutex mutex_;
    mutable QHash<QByteArray, QString> opened_;
};

struct Call {
    const char* label;
    QStringList args;  // "%work" stands for the file to seal
    QByteArray input;
};

QStringList argsFor(const Call& call, const QString& root)
{
    QStringList args = call.args;
    args.replaceInStrings("%work", Template::workFile(root));
    return args;
}

// Lone metadata: a metadata file whose secret file is not beside it.
QStringList loneMetadata(const QString& store)
{
    QStringList lone;
    QDirIterator it(store, {"*.meta.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(".index.meta.age") && !QFileInfo::exists(path.chopped(9) + ".age")) lone << path;
    }
    return lone;
}

}  // namespace

TEST(KilledCall, RepeatingAnyStoreChangeOrSealFinishesItWhole)
{
    const Template base;
    const std::vector<Call> calls{
        {"write", {"write", "a/x"}, "new secret"},
        {"create", {"create", "c/new"}, "created"},
        {"move", {"move", "a/x", "a/y"}, {}},
        {"move to other recipients", {"move", "a/x", "sub/y"}, {}},
        {"trash", {"trash", "a/x"}, {}},
        {"purge", {"purge", "a/x"}, {}},
        {"restore", {"restore", "t"}, {}},
        {"seal", {"seal", "%work"}, {}},
    };
    const QString notFound = VemraError::notFound("x").description().mid(1);
    const QString alreadyExists = VemraError::alreadyExists("x").description().mid(1);

    // The call done whole, on a copy of its own, counting its steps.
    std::vector<QMap<QString, QString>> expected(calls.size());
    std::vector<std::pair<size_t, Kill>> runs;
    std::mutex mutex;
    parallel(calls.size(), [&](size_t i) {
        TempDir reference;
        const QString root = base.copy(reference);
        const std::vector<Kill> kills = base.kills(root, argsFor(calls[i], root), calls[i].input);
        expected[i] = base.state(root);
        const std::lock_guard<std::mutex> lock(mutex);
        for (const Kill& kill : kills) runs.push_back({i, kill});
    });

    parallel(runs.size(), [&](size_t r) {
        const Call& call = calls[runs[r].first];
        const Kill& kill = runs[r].second;
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(call.label, kill.label()).toStdString());
        TempDir dir;
        const QString root = base.copy(dir);
        const QStringList args = argsFor(call, root);
        const SubprocessResult killed = base.drive(root, args, call.input, kill);
        ASSERT_EQ(killed.status, 128 + 9) << killed.stderrText().toStdString();
        const bool committed = QDirIterator(root + "/store/.pending", {"operation.json"}, QDir::Files, QDirIterator::Subdirectories).hasNext();
        const SubprocessResult repeat = base.drive(root, args, call.input);
        QMap<QString, QString> state = base.state(root);
        if (repeat.status != 0) {
            // Only a call whose every file was done may find nothing left to do.
            EXPECT_FALSE(committed);
            const QString text = repeat.stderrText();
            const bool sealed = call.args[0] == "seal" && !QFileInfo::exists(args[1]);
            EXPECT_TRUE(text.endsWith(notFound) || text.endsWith(alreadyExists) || sealed) << text.toStdString();
            // A seal killed after removing the original keeps its record until the next seal.
            if (sealed) state.remove("vault/quarantine/.ID.sealing");
        }
        EXPECT_EQ(loneMetadata(root + "/store"), QStringList());
        EXPECT_EQ(state, expected[runs[r].first]);
    });
}

// A restore out of the quarantine killed anywhere leaves nothing in the target
// folder but the whole file.
TEST(KilledCall, ARestoreOutOfTheQuarantineLeavesNoPartOfItsFile)
{
    const Template base;
    const QString original = QFileInfo(base.vault.root()).path() + "/sealed.txt";
    const auto unseal = [&](const TempDir& dir) { return QStringList{"unseal", original, dir.file("out/sealed.txt")}; };
    std::vector<Kill> kills;
    {
        TempDir dir;
        QDir().mkpath(dir.file("out"));
        kills = base.kills(base.copy(dir), unseal(dir), {});
    }
    parallel(kills.size(), [&](size_t i) {
        SCOPED_TRACE(kills[i].label().toStdString());
        TempDir dir;
        const QString root = base.copy(dir);
        QDir().mkpath(dir.file("out"));
        EXPECT_EQ(base.drive(root, unseal(dir), {}, kills[i]).status, 128 + 9);
        const QStringList left = QDir(dir.file("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!left.isEmpty()) {
            EXPECT_EQ(left, QStringList{"sealed.txt"});
            EXPECT_EQ(readFile(dir.file("out/sealed.txt")), "sealed before\n");
        }
    });
}
