/*
 * Checks two backup helpers. Parallel::forEach must report progress in order on the calling
 * thread, and surface the same failure whatever the thread count. KeyFilePlace::problem must
 * refuse key file paths inside the vault or inside places the copy writes, however they are
 * spelled, and must refuse names already taken.
 */
#include "core/VemraError.h"
#include "core/Parallel.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/FileTree.h"
#include "core/backup/KeyFilePlace.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace vemra;
using test::TempDir;

TEST(Parallel, ProgressAndTheReportedFailureDoNotDependOnTheThreadCount)
{
    // One job is the reference: two and eight threads must match its progress sequence and failure
    // exactly.
    for (int jobs : {1, 2, 8}) {
        SCOPED_TRACE(jobs);
        std::vector<int> finished;
        std::atomic<int> ran{0};
        const std::thread::id caller = std::this_thread::get_id();
        Parallel::forEach(
            50, jobs, [&](int) { ++ran; },
            [&](int k) {
                // Progress runs on the caller's thread, which is why `finished` needs no lock
                // while `ran` must be atomic.
                EXPECT_EQ(std::this_thread::get_id(), caller);
                finished.push_back(k);
            });
        std::vector<int> expected(50);
        // Progress reports a running count of finished items, 1 through 50, not the index of the
        // item that finished.
        for (int i = 0; i < 50; ++i) expected[size_t(i)] = i + 1;
        EXPECT_EQ(finished, expected);
        EXPECT_EQ(ran, 50);

        // Two failures: the lower index is the one reported, and progress stops
        // before it, as with one thread.
        finished.clear();
        try {
            Parallel::forEach(
                50, jobs,
                [&](int i) {
                    // Index 30 may throw first on another thread, yet the expected report is still
                    // "20".
                    if (i == 30 || i == 20) throw std::runtime_error(std::to_string(i));
                },
                [&](int k) { finished.push_back(k); });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "20");
        }
        // Twenty reports ending at 20 mean items 0 to 19 were counted and nothing at or after the
        // failing index was.
        EXPECT_EQ(finished.size(), 20u);
        EXPECT_EQ(finished.back(), 20);
    }
}

// A new key file's place: never in the vault's folder nor where a run into
// the vault copy writes or clears, however the path is spelled; never a name
// taken already. Beside the copy, under a name of its own, it may go.
TEST(KeyFilePlace, RefusesWhereTheKeyFileWouldNotLast)
{
    namespace S = BackupStrings;
    TempDir dir;
    const Paths paths(dir.file("vault"));
    const QString mirror = dir.file("mirror");
    ASSERT_TRUE(QDir().mkpath(paths.store() + "/web") && QDir().mkpath(mirror + "/vault/web") &&
                QDir().mkpath(mirror + "/quarantine"));
    // "shortcut" links to the copy's vault folder and "stick" to the copy itself, so the same
    // places are reached through symbolic links.
    ASSERT_TRUE(QFile::link(mirror + "/vault", dir.file("shortcut")) && QFile::link(mirror, dir.file("stick")));
    test::writeFile(mirror + "/another-vault.age", "another vault's key file");
    // The expected messages name the owned place under this resolved path but the copy as given,
    // so both spellings are checked.
    const QString copy = FileTree::realPath(mirror);
    const auto inVault = [&](const QString& p) { return S::keyFileInVault.arg(p, paths.root()); };
    const auto inCopy = [&](const QString& p, const QString& owned) { return S::keyFileInCopy.arg(p, copy + owned, mirror); };
    // A temporary file beside manifest.json is expected to count as the manifest's own place.
    const QString temporary = mirror + "/.manifest.json.0F6A4F1E-2A3B-4C5D-8E9F-A0B1C2D3E4F5.tmp";
    // Each case pairs a candidate path with the expected refusal message, or with nullopt where
    // the place is allowed.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {paths.store() + "/web/k.age", inVault(paths.store() + "/web/k.age")},
        {paths.root() + "/k.age", inVault(paths.root() + "/k.age")},
        {mirror + "/../vault/store/k.age", inVault(mirror + "/../vault/store/k.age")},
        {mirror + "/vault/k.age", inCopy(mirror + "/vault/k.age", "/vault")},
        {mirror + "/vault/not-yet/k.age", inCopy(mirror + "/vault/not-yet/k.age", "/vault")},
        {mirror + "/quarantine/k.age", inCopy(mirror + "/quarantine/k.age", "/quarantine")},
        {mirror + "/vault", inCopy(mirror + "/vault", "/vault")},
        {dir.file("shortcut") + "/k.age", inCopy(dir.file("shortcut") + "/k.age", "/vault")},
        {dir.file("stick") + "/quarantine/../vault/k.age", inCopy(dir.file("stick") + "/quarantine/../vault/k.age", "/vault")},
        {mirror + "/manifest.json", inCopy(mirror + "/manifest.json", "/manifest.json")},
        {mirror + "/Vemra.app.zip", inCopy(mirror + "/Vemra.app.zip", "/Vemra.app.zip")},
        {temporary, inCopy(temporary, "/manifest.json")},
        {mirror + "/another-vault.age", S::keyFileExists.arg(mirror + "/another-vault.age")},
        {mirror + "/k.age", std::nullopt},
        {mirror + "/vaults/k.age", std::nullopt},
        {dir.file("stick") + "/k.age", std::nullopt},
        {dir.file("k.age"), std::nullopt},
    };
    // The path is printed so that a failing case can be identified.
    for (const auto& [path, problem] : cases) EXPECT_EQ(KeyFilePlace::problem(paths, mirror, path), problem) << path.toStdString();
    // With no copy chosen, its folders are folders like any other.
    EXPECT_EQ(KeyFilePlace::problem(paths, std::nullopt, mirror + "/vault/k.age"), std::nullopt);
}
