// A listing with every entry's metadata after k metadata files changed, were
// added or removed, against the same listing with a fresh index. Each listing
// is a process of its own, as the app's or the tool's would be.
//
// Works on a copy of the shared 5,000-entry vault, so the other benchmarks
// keep theirs fresh.
#include "BenchVault.h"
#include "Paired.h"
#include "core/Age.h"
#include "core/FileIO.h"
#include "core/Store.h"
#include "core/Subprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <stdexcept>

using namespace vemra;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

int listing(const QString& root)
{
    const auto all = Store(Paths(root), Age(bench::toolEnvironment)).allMetadata();
    size_t fields = 0;
    for (const auto& [name, meta] : all) fields += meta.fields.size();
    std::printf("%zu entries, %zu fields\n", all.size(), fields);
    return all.size() >= size_t(bench::vaultEntries) - 50 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArrayView(argv[1]) == "--list") return listing(QString::fromLocal8Bit(argv[2]));

    const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    bench::buildVault();
    const QString root = QDir::tempPath() + "/vemra-bench-index-" + QString::number(::getpid());
    if (Subprocess::run("/bin/cp", {"-a", bench::vaultRoot, root}, bench::toolEnvironment).status != 0) return 1;
    const Paths paths(root);
    const Store store(paths, Age(bench::toolEnvironment));
    const QString self = QCoreApplication::applicationFilePath();
    const auto list = [&] {
        if (Subprocess::run(self, {"--list", root}, bench::toolEnvironment).status != 0)
            throw std::runtime_error("listing failed");
    };
    const auto metaFile = [&](int i) { return store.metadataURL(EntryName(bench::entryName(i))); };
    const auto secretFile = [&](int i) { return store.secretURL(EntryName(bench::entryName(i))); };
    list();  // a fresh index to start from

    // Rewrites k metadata files with their own bytes: new files, new dates.
    const auto rewrite = [&](int k) {
        return [&, k] {
            for (int i = 0; i < k; ++i) {
                const QString file = metaFile((i * 97 + 13) % bench::vaultEntries);
                FileIO::replaceFile(file, readAll(file), 0600);
            }
        };
    };
    bench::paired(pairs, rewrite(1), list, list).print("1 metadata file changed vs fresh index");
    bench::paired(pairs, rewrite(50), list, list).print("50 metadata files changed vs fresh index");

    // 50 entries more: copies of existing ones under new names.
    const auto added = [&](int i) { return paths.store() + QStringLiteral("/added/e%1").arg(i); };
    bench::paired(
        pairs,
        [&] {
            for (int i = 0; i < 50; ++i) {
                FileIO::makeFolders(paths.store() + "/added");
                FileIO::replaceFile(added(i) + ".age", readAll(secretFile(i)), 0600);
                FileIO::replaceFile(added(i) + ".meta.age", readAll(metaFile(i)), 0600);
            }
        },
        list, list,
        [&] {
            QDir(paths.store() + "/added").removeRecursively();
            list();
        })
        .print("50 entries added vs fresh index");

    // 50 entries fewer: moved out of the store and back after the pair.
    const QString aside = root + "/aside";
    bench::paired(
        pairs,
        [&] {
            FileIO::makeFolders(aside);
            for (int i = 0; i < 50; ++i) {
                FileIO::renameNoReplace(secretFile(i), aside + QStringLiteral("/%1.age").arg(i));
                FileIO::renameNoReplace(metaFile(i), aside + QStringLiteral("/%1.meta.age").arg(i));
            }
        },
        list, list,
        [&] {
            for (int i = 0; i < 50; ++i) {
                FileIO::renameNoReplace(aside + QStringLiteral("/%1.age").arg(i), secretFile(i));
                FileIO::renameNoReplace(aside + QStringLiteral("/%1.meta.age").arg(i), metaFile(i));
            }
            list();
        })
        .print("50 entries removed vs fresh index");

    QDir(root).removeRecursively();
    return 0;
}
