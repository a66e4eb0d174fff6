// A restore killed at each step of its own: the core driver restores a copy
// under strace, which kills it at the k-th call of a file system step. Then
// comes the next start. A restore killed once its store was in place is
// whole, and what it left beside it goes; any other is removed as "Remove
// what it made" does, which must leave the vault folder as it was before,
// byte for byte: the keys and rules it found stay, the keys it made go,
// and so do the temporaries of its writes, however recent.

#include "core/Age.h"
#include "core/Policy.h"
#include "core/Secret.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

using namespace vemra;
using namespace vemra::test;

namespace {

// The vault folder a restore goes into.
struct Folder {
    const char* what;
    std::function<void(const Paths&)> prepare;
};

}  // namespace

TEST(KilledRestore, RemovingWhatItMadeLeavesWhatItFound)
{
    // A copy with an entry, a sealed file and agent rules.
    TestVault vault;
    {
        Store store = vault.store();
        Metadata about;
        about.set(Metadata::description, "about a");
        store.write(EntryName("a"), Secret::fromString("a secret"), about);
        QDir().mkpath(vault.root() + "/quarantine");
        for (const char* name : {"0D3C5E5A-0000-4000-8000-000000000001.age", "manifest.meta.age"})
            writeFile(vault.root() + "/quarantine/" + name,
                      toByteArray(Age(vault.environment())
                                      .encrypt(toBytes(QByteArrayView("sealed")), vault.paths().store() + "/.age-recipients")));
        writeFile(vault.paths().policy(), "deny notes/**\n");
    }
    TempDir place;
    const QString copy = place.file("Copy");
    Mirror(vault.paths(), {}, vault.environment()).sync(copy);
    const QStringList args{"restore-backup", copy, vault.backupIdentity()};
    const auto environment = [&](const Paths& target) {
        Environment env = vault.environment();
        env.insert("PASSAGE_DIR", target.root());
        return env;
    };

    const Folder folders[] = {
        {"an empty vault folder", {}},
        {"a vault folder whose store was moved away",
         [](const Paths& target) {
             QDir().mkpath(target.root());
             keygen(target.secretIdentity());
             keygen(target.metadataIdentity());
             writeFile(target.policy(), "deny hosts/**\n");
         }},
    };
    std::vector<std::pair<const Folder*, Kill>> runs;
    for (const Folder& folder : folders) {
        const TempDir dir;
        const Paths target(dir.file("vault"));
        if (folder.prepare) folder.prepare(target);
        for (const Kill& kill : everyKill(VEMRA_CORE_DRIVER, args, environment(target))) runs.push_back({&folder, kill});
    }

    parallel(runs.size(), [&](size_t r) {
        const auto& [folder, kill] = runs[r];
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(folder->what, kill.label()).toStdString());
        const TempDir dir;
        const Paths target(dir.file("vault"));
        if (folder->prepare) folder->prepare(target);
        const auto found = snapshot(target.root());
        const bool keysFound = QFile::exists(target.secretIdentity());
        const QByteArray keyFound = keysFound ? readFile(target.secretIdentity()) : QByteArray();
        EXPECT_EQ(runKilled(kill, VEMRA_CORE_DRIVER, args, environment(target)).status, 128 + 9);

        // The next start: it reads the rules and sweeps.
        const auto nextStart = [&] {
            Policy::load(target.policy());
            Restorer::sweep(target);
        };
        if (QFile::exists(target.store())) {
            nextStart();
            EXPECT_EQ(QDir(target.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      (QStringList{"identities", "identities.meta", "policy", "quarantine", "store"}));
            EXPECT_EQ(readFile(target.policy()), "deny notes/**\n");
            if (keysFound) {
                EXPECT_EQ(readFile(target.secretIdentity()), keyFound);
            }
            return;
        }
        // Without a store, the welcome page looks for an unfinished restore
        // at once; removing it takes the temporaries of its writes however
        // recent. Killed before its mark, it left only what the next start
        // sweeps.
        Policy::load(target.policy());
        const std::optional<Restorer::Unfinished> unfinished = Restorer::unfinished(target);
        if (unfinished) {
            EXPECT_EQ(unfinished->backup, copy);
            EXPECT_EQ(unfinished->newKeys, !keysFound && QFile::exists(target.secretIdentity()));
            Restorer::discardUnfinished(target);
        } else {
            nextStart();
        }
        EXPECT_EQ(snapshot(target.root()), found);
    });
}
