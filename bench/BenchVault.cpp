/*
 * Builds the shared benchmark vault once and caches it. It makes identities for secrets, metadata
 * and backup, with both recipient lists also sealing to the backup key. Worker threads claim entry
 * indexes from one atomic counter and encrypt a secret file and a metadata file for each. The
 * metadata index is then read through the store, and a "ready" marker is written last. A later
 * call finds the marker and returns at once, while an interrupted build lacks it and is wiped and
 * redone.
 */
#include "BenchVault.h"

#include "core/Age.h"
#include "core/FileIO.h"
#include "core/Metadata.h"
#include "core/Paths.h"
#include "core/Store.h"
#include "core/Subprocess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vemra::bench {

namespace {

const Environment& toolEnv = toolEnvironment;

QString keygen(const QString& path)
{
    if (Subprocess::run("/usr/bin/age-keygen", {"-o", path}, toolEnv).status != 0) throw std::runtime_error("age-keygen");
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, toolEnv).stdoutText().trimmed();
}

}  // namespace

QString entryName(int i) { return QStringLiteral("group%1/host%2/sudo").arg(i % 50, 2, 10, QChar('0')).arg(i, 4, 10, QChar('0')); }

QString vaultRootFor(int entries)
{
    // Only the default count maps to vaultRoot itself; 20,000, for example, maps to vaultRoot plus
    // "-20000".
    return entries == vaultEntries ? vaultRoot : vaultRoot + u'-' + QString::number(entries);
}

void buildVault(int entryCount)
{
    const QString root = vaultRootFor(entryCount);
    const Paths paths(root);
    if (QFile::exists(root + "/ready")) return;
    QDir(root).removeRecursively();
    FileIO::makeFolders(paths.store());
    const QString s = keygen(paths.secretIdentity()), m = keygen(paths.metadataIdentity()), b = keygen(root + "/backup");
    FileIO::replaceFile(paths.store() + "/.age-recipients", (s + "\n" + b + "\n").toUtf8(), 0644);
    FileIO::replaceFile(paths.store() + "/.age-recipients.meta", (m + "\n" + b + "\n").toUtf8(), 0644);

    const Age age(toolEnv);
    std::atomic<int> next{0};
    auto worker = [&] {
        // next++ is atomic, so each index is claimed by exactly one thread, and a thread stops
        // once its claimed index reaches entryCount.
        for (int i = next++; i < entryCount; i = next++) {
            const QString name = entryName(i);
            const QString file = paths.store() + "/" + name;
            Metadata meta;
            meta.set("host", QStringLiteral("host%1.example.com").arg(i));
            meta.set("username", "root");
            meta.set("description", QStringLiteral("sudo password of machine %1").arg(i));
            meta.set("created", "2026-12-06T12:47:54Z");
            meta.set("modified", "2026-12-06T12:47:54Z");
            FileIO::makeFolders(FileIO::parentFolder(file));
            FileIO::replaceFile(file + ".age",
                                view(age.encrypt(toBytes(QStringLiteral("pw%1").arg(i)), paths.store() + "/.age-recipients")));
            FileIO::replaceFile(file + ".meta.age",
                                view(age.encrypt(toBytes(meta.serialized()), paths.store() + "/.age-recipients.meta")));
        }
    };
    std::vector<std::thread> threads;
    // At least two threads, even when hardware_concurrency() reports 0 or 1.
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    // Reads every entry's metadata through the store before the marker, so the cached vault's
    // index is fresh.
    Store(paths, Age(toolEnv)).allMetadata();
    FileIO::replaceFile(root + "/ready", "1");
}

}  // namespace vemra::bench
