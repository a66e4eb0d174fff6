/*
 * Tests the Quarantine class against a temporary vault. Sealing a plain file encrypts it with age
 * into the vault's quarantine folder under an id, records it in an encrypted manifest, removes the
 * original and writes an audit record; restore decrypts the copy back and drops the record, and
 * remove deletes the copy and the record. A shared Fixture builds the vault, an outside folder, a
 * manual clock and the Quarantine, and decrypts the manifest or a sealed copy with the vault's
 * identities. The local helpers use lstat so that links are seen as themselves, and they snapshot
 * whole trees so that each failing call can be shown to leave the vault unchanged.
 */
#include "core/scan/results/Quarantine.h"

#include "PlantedTree.h"
#include "support/QtPrint.h"
#include "support/Errors.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/Reason.h"
#include "core/scan/results/ScanCandidate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Returns the permission and special bits (mask 07777) of the path itself, never of a link's
// target, or -1 when lstat fails; contents() stores that -1 too, so an entry that vanished
// mid-walk still gets a key.
int modeOf(const QString& path)
{
    struct ::stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Uses lstat, so a dangling symlink counts as present; the restore test relies on that to show the
// link occupies its target.
bool present(const QString& path)
{
    struct ::stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Lists hidden and system entries but not . or .., sorted by name, so a comparison against an
// expected list does not depend on directory order.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every file below `root` with its mode and bytes (folders only by name: a
// temporary file that came and went changes a folder's time, nothing more).
QMap<QString, QByteArray> contents(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Each value is the octal mode, a space, then the bytes for regular non-link files only;
        // links and folders carry just their mode, so any changed mode, content or entry in the
        // tree makes two snapshots differ.
        out.insert(path, QByteArray::number(modeOf(path), 8) + ' ' + (info.isFile() && !info.isSymLink() ? readFile(path) : QByteArray()));
    }
    return out;
}

struct Fixture {
    TestVault vault;
    TempDir outside;
    ManualClock clock;
    // Members initialise in declaration order, so vault and clock exist before this line; the
    // Quarantine gets the manual clock, which makes sealedAt predictable, and an audit trail on
    // the vault's own audit log.
    Quarantine quarantine{vault.paths(), vault.age(vault.environment()), clock.clock(), AuditTrail{Audit(vault.paths())}};

    QByteArray manifestJson() const
    {
        // The manifest opens with the metadata identity, while sealed copies below need the secret
        // identity; a nonzero status is reported but the output is still returned, so the test
        // carries on.
        const SubprocessResult r = vault.plainDecrypt(quarantine.manifest(), vault.paths().metadataIdentity());
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return toByteArray(r.stdout);
    }
    QByteArray sealedContent(const QuarantineItem& item) const
    {
        const SubprocessResult r = vault.plainDecrypt(quarantine.sealedFile(item), vault.paths().secretIdentity());
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return toByteArray(r.stdout);
    }
};

}  // namespace

TEST(Quarantine, SealListRestoreAndDeleteRoundTrip)
{
    Fixture f;
    // A fresh vault has neither items nor a quarantine folder; the first seal creates the folder.
    EXPECT_TRUE(f.quarantine.items().empty());
    EXPECT_FALSE(present(f.quarantine.directory()));

    const QString a = f.outside.file("notes/a.txt");
    const QString b = f.outside.file("b.env");
    put(a, "password: Tr0ub4dor&3x\n", 0644);
    put(b, "API_KEY=abcdefgh12\n", 0640);
    // The clock moves 60 seconds between the seals, so first.sealedAt is now minus 60 and the two
    // manifest entries are one minute apart.
    const QuarantineItem first = f.quarantine.seal(a, "sealed from the import view");
    f.clock.advance(60);
    const QuarantineItem second = f.quarantine.seal(b, std::nullopt);

    EXPECT_TRUE(Quarantine::isValidID(first.id));
    EXPECT_EQ(first.originalPath, a);
    // 23 is the byte count of a's content including its newline; b's content gives 19 in the
    // manifest.
    EXPECT_EQ(first.size, 23);
    EXPECT_EQ(first.sealedAt, f.clock.now().addSecs(-60));
    EXPECT_EQ(first.note, "sealed from the import view");
    EXPECT_FALSE(second.note);
    EXPECT_FALSE(present(a));
    EXPECT_FALSE(present(b));

    // Newest first.
    EXPECT_EQ(f.quarantine.items(), (std::vector<QuarantineItem>{second, first}));
    // Owner-only modes hold for the folder, the manifest and every sealed copy, whatever the
    // originals' 0644 and 0640 were.
    EXPECT_EQ(modeOf(f.quarantine.directory()), 0700);
    EXPECT_EQ(modeOf(f.quarantine.manifest()), 0600);
    EXPECT_EQ(f.quarantine.sealedFile(first), f.vault.root() + "/quarantine/" + first.id + ".age");
    EXPECT_EQ(modeOf(f.quarantine.sealedFile(first)), 0600);
    // Sorted because filesIn() sorts by name and the ids are not predictable.
    QStringList expectedFiles{first.id + ".age", second.id + ".age", "manifest.meta.age"};
    expectedFiles.sort();
    EXPECT_EQ(filesIn(f.quarantine.directory()), expectedFiles);
    EXPECT_EQ(f.sealedContent(first), "password: Tr0ub4dor&3x\n");

    // The manifest: compact, sorted keys, no "note" when there is none.
    const QByteArray json = f.manifestJson();
    // The manifest keeps sealing order, oldest first, although items() returns newest first; keys
    // are alphabetical and the second entry has no note key at all.
    EXPECT_EQ(json, "[{\"id\":\"" + first.id.toUtf8() + "\",\"note\":\"sealed from the import view\",\"originalPath\":\"" + a.toUtf8() +
                        "\",\"sealedAt\":\"2026-12-06T12:47:54Z\",\"size\":23},{\"id\":\"" + second.id.toUtf8() +
                        "\",\"originalPath\":\"" + b.toUtf8() + "\",\"sealedAt\":\"2026-12-06T12:48:54Z\",\"size\":19}]");

    // Restore into a folder that is gone: it comes back, 0600, same bytes.
    QDir(f.outside.file("notes")).removeRecursively();
    // A nullopt target means originalPath; the removed parent folder is recreated and the file
    // comes back 0600, not its earlier 0644.
    EXPECT_EQ(f.quarantine.restore(first, std::nullopt, "restore a.txt from quarantine"), a);
    EXPECT_EQ(readFile(a), "password: Tr0ub4dor&3x\n");
    EXPECT_EQ(modeOf(a), 0600);
    EXPECT_EQ(f.quarantine.items(), std::vector<QuarantineItem>{second});
    EXPECT_FALSE(present(f.quarantine.sealedFile(first)));

    // remove deletes the sealed copy and the record; the manifest file stays, now holding an empty
    // array.
    f.quarantine.remove(second);
    EXPECT_TRUE(f.quarantine.items().empty());
    EXPECT_FALSE(present(f.quarantine.sealedFile(second)));
    EXPECT_EQ(f.manifestJson(), "[]");
    EXPECT_EQ(filesIn(f.quarantine.directory()), QStringList{"manifest.meta.age"});

    // Asking for up to ten records yields exactly four, in call order: two seals, one restore, one
    // delete. Each is joined as caller|verb|entry|command|result, with an empty entry field and
    // the original path in the command field.
    const std::vector<AuditRecord> records = Audit(f.vault.paths()).records(10);
    ASSERT_EQ(records.size(), 4u);
    const auto line = [](const AuditRecord& r) { return QStringList{r.caller, r.verb, r.entry, r.command, r.result}.join('|'); };
    EXPECT_EQ(line(records[0]), "human|quarantine||" + a + "|sealed " + first.id);
    EXPECT_EQ(line(records[1]), "human|quarantine||" + b + "|sealed " + second.id);
    EXPECT_EQ(line(records[2]), "human|restore||" + a + "|quarantine");
    EXPECT_EQ(line(records[3]), "human|quarantine||" + b + "|deleted");
}

TEST(Quarantine, SameSecondKeepsManifestOrderAndEmptyFilesSealWithoutWrites)
{
    Fixture f;
    // An empty original has no bytes to overwrite before removal, yet it still seals, decrypts to
    // nothing and restores.
    put(f.outside.file("empty"), "");
    put(f.outside.file("one"), "1");
    // No clock advance, so both items share one sealedAt; items() then keeps manifest order,
    // oldest first, instead of reversing it.
    const QuarantineItem empty = f.quarantine.seal(f.outside.file("empty"), std::nullopt);
    const QuarantineItem one = f.quarantine.seal(f.outside.file("one"), std::nullopt);
    EXPECT_EQ(empty.size, 0);
    EXPECT_FALSE(present(f.outside.file("empty")));
    EXPECT_EQ(f.quarantine.items(), (std::vector<QuarantineItem>{empty, one}));
    EXPECT_EQ(f.sealedContent(empty), "");
    f.quarantine.restore(empty, std::nullopt, "r");
    EXPECT_EQ(readFile(f.outside.file("empty")), "");
}

TEST(Quarantine, SealRefusesWhatIsNotAPlainFileOutsideTheVault)
{
    Fixture f;
    put(f.outside.file("real.txt"), "password: Tr0ub4dor&3x\n");
    // A symlink to a real file, a fifo and a folder: none is a regular file by lstat, even though
    // the link's target is.
    ASSERT_EQ(::symlink(QFile::encodeName(f.outside.file("real.txt")).constData(), QFile::encodeName(f.outside.file("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.outside.file("fifo")).constData(), 0600), 0);
    QDir().mkpath(f.outside.file("folder"));
    // The vault reached through a link to it is still the vault.
    ASSERT_EQ(::symlink(QFile::encodeName(f.vault.root()).constData(), QFile::encodeName(f.outside.file("vault-link")).constData()), 0);
    const auto before = contents(f.vault.root());

    // A missing path is an io error; links, fifos, devices and folders are refused as not regular
    // files; paths inside the vault are refused, including one reached through a symlinked folder,
    // so the check looks past links in the parent path.
    const struct {
        QString path;
        VemraError::Kind kind;
        QString text;
    } cases[] = {
        {f.outside.file("missing"), VemraError::Kind::io, "cannot read " + f.outside.file("missing")},
        {f.outside.file("link"), VemraError::Kind::refused, f.outside.file("link") + " is not a regular file"},
        {f.outside.file("fifo"), VemraError::Kind::refused, f.outside.file("fifo") + " is not a regular file"},
        {"/dev/null", VemraError::Kind::refused, "/dev/null is not a regular file"},
        {f.outside.file("folder"), VemraError::Kind::refused, f.outside.file("folder") + " is not a regular file"},
        {f.vault.paths().secretIdentity(), VemraError::Kind::refused, f.vault.paths().secretIdentity() + " is inside the vault"},
        {f.outside.file("vault-link/identities.meta"), VemraError::Kind::refused,
         f.outside.file("vault-link/identities.meta") + " is inside the vault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const VemraError error = vemraErrorOf([&] { f.quarantine.seal(c.path, std::nullopt); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.text(), c.text);
    }
    // No refusal wrote anything into the vault or created the quarantine folder, and the file
    // behind the link kept its bytes.
    EXPECT_EQ(contents(f.vault.root()), before);
    EXPECT_FALSE(present(f.quarantine.directory()));
    EXPECT_EQ(readFile(f.outside.file("real.txt")), "password: Tr0ub4dor&3x\n");
}

TEST(Quarantine, RestoreNeverOverwritesAndNeverLeavesTheFolder)
{
    Fixture f;
    const QString file = f.outside.file("a.txt");
    put(file, "secret content\n");
    const QuarantineItem item = f.quarantine.seal(file, std::nullopt);
    const auto before = contents(f.vault.root());

    // Something already there: a file, or a link pointing nowhere.
    put(file, "new work\n");
    // Restore never overwrites: an existing target gives alreadyExists, whose text names the file
    // and whose description adds that it already exists.
    VemraError error = vemraErrorOf([&] { f.quarantine.restore(item, std::nullopt, "r"); });
    EXPECT_EQ(error.kind(), VemraError::Kind::alreadyExists);
    EXPECT_EQ(error.text(), "a file at " + file);
    EXPECT_EQ(error.description(), "a file at " + file + " already exists.");
    EXPECT_EQ(readFile(file), "new work\n");
    const QString dangling = f.outside.file("dangling");
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dangling).constData()), 0);
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.restore(item, dangling, "r"); }).kind(), VemraError::Kind::alreadyExists);
    EXPECT_FALSE(present("/nonexistent/target"));

    // Forged records: ids that name other files, targets that are not plain paths.
    put(f.outside.file("victim.age"), "keep me");
    QuarantineItem forged = item;
    // Forged ids: an absolute path, parent traversals, the real id in upper case, empty, and the
    // real id plus a newline. Each is refused by both restore and remove before any file is
    // touched; the upper-case case shows ids are matched case-sensitively.
    for (const QString& id : {f.outside.path() + "/victim", QString("../x"), QString(".."), item.id.toUpper(), QString(""), item.id + "\n"}) {
        forged.id = id;
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(vemraErrorOf([&] { f.quarantine.restore(forged, f.outside.file("out"), "r"); }).kind(), VemraError::Kind::refused);
        EXPECT_EQ(vemraErrorOf([&] { f.quarantine.remove(forged); }).kind(), VemraError::Kind::refused);
    }
    // Targets must be absolute and plain: a relative path, one with "..", and the root folder are
    // refused.
    for (const QString& target : {QString("relative.txt"), f.outside.path() + "/x/../a.txt", QString("/")}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(vemraErrorOf([&] { f.quarantine.restore(item, target, "r"); }).kind(), VemraError::Kind::refused);
    }
    EXPECT_EQ(readFile(f.outside.file("victim.age")), "keep me");
    EXPECT_FALSE(present(f.outside.file("out")));
    EXPECT_EQ(contents(f.vault.root()), before);

    // Elsewhere, on request.
    EXPECT_EQ(f.quarantine.restore(item, f.outside.file("new/place.txt"), "r"), f.outside.file("new/place.txt"));
    EXPECT_EQ(readFile(f.outside.file("new/place.txt")), "secret content\n");
    EXPECT_TRUE(f.quarantine.items().empty());
}

TEST(Quarantine, DamagedManifestOrFailingAgeLeavesEverythingAsItWas)
{
    Fixture f;
    put(f.outside.file("kept.txt"), "kept\n");
    const QuarantineItem kept = f.quarantine.seal(f.outside.file("kept.txt"), std::nullopt);
    const QString file = f.outside.file("a.txt");
    put(file, "password: Tr0ub4dor&3x\n");

    // age cannot encrypt: the original and the quarantine stay as they were.
    const QString recipients = f.vault.paths().store() + "/.age-recipients";
    const QByteArray good = readFile(recipients);
    writeFile(recipients, "garbage\n", 0644);
    auto before = contents(f.vault.root());
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.seal(file, std::nullopt); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_EQ(readFile(file), "password: Tr0ub4dor&3x\n");
    EXPECT_EQ(contents(f.vault.root()), before);
    writeFile(recipients, good, 0644);

    // age gone since the runner was made: the same.
    TempDir tools;
    // The runner is built while a copy of age is on its PATH and used after that copy is deleted,
    // so the failure happens only when seal runs it. This Quarantine gets just paths and the
    // runner.
    QFile::copy("/usr/bin/age", tools.file("age"));
    ::chmod(QFile::encodeName(tools.file("age")).constData(), 0755);
    Quarantine withoutAge(f.vault.paths(), Age({{"PATH", tools.path()}}));
    QFile::remove(tools.file("age"));
    before = contents(f.vault.root());
    EXPECT_THROW(withoutAge.seal(file, std::nullopt), VemraError);
    EXPECT_EQ(readFile(file), "password: Tr0ub4dor&3x\n");
    EXPECT_EQ(contents(f.vault.root()), before);

    // A damaged manifest: listing, sealing and deleting fail and change nothing.
    const QByteArray manifest = readFile(f.quarantine.manifest());
    // Dropping the last ten bytes makes the manifest undecryptable; items, seal and remove all
    // fail in age, so seal and remove read the manifest before changing anything.
    writeFile(f.quarantine.manifest(), manifest.left(manifest.size() - 10));
    before = contents(f.vault.root());
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.items(); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.seal(file, std::nullopt); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.remove(kept); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_EQ(contents(f.vault.root()), before);
    EXPECT_EQ(readFile(file), "password: Tr0ub4dor&3x\n");

    // Well encrypted but not a manifest.
    writeFile(f.quarantine.manifest(),
              toByteArray(f.vault.age(f.vault.environment())
                              .encrypt(toBytes(QByteArrayView("[{\"id\":\"x\"}]")), f.vault.paths().store() + "/.age-recipients.meta")));
    before = contents(f.vault.root());
    EXPECT_THROW(f.quarantine.items(), ScanDecodingError);
    EXPECT_THROW(f.quarantine.seal(file, std::nullopt), ScanDecodingError);
    EXPECT_EQ(contents(f.vault.root()), before);
    EXPECT_TRUE(present(file));

    // A sealed copy that is gone: restore fails in age, delete still drops the record.
    writeFile(f.quarantine.manifest(), manifest);
    ::unlink(QFile::encodeName(f.quarantine.sealedFile(kept)).constData());
    EXPECT_EQ(vemraErrorOf([&] { f.quarantine.restore(kept, std::nullopt, "r"); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_FALSE(present(f.outside.file("kept.txt")));
    f.quarantine.remove(kept);
    EXPECT_TRUE(f.quarantine.items().empty());
}

TEST(Quarantine, ConcurrentSealsAndDeletesKeepEveryRecord)
{
    Fixture f;
    put(f.outside.file("old"), "old");
    const QuarantineItem old = f.quarantine.seal(f.outside.file("old"), std::nullopt);
    // One old item plus n seals minus one delete should leave exactly n records, each with its
    // sealed file, if no concurrent update loses another's manifest change.
    constexpr int n = 6;
    for (int i = 0; i < n; ++i) put(f.outside.file(QString::number(i)), QByteArray::number(i));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            try {
                // Each thread its own value, as the app's worker and main thread would have.
                Quarantine q(f.vault.paths(), f.vault.age(f.vault.environment()));
                q.seal(f.outside.file(QString::number(i)), std::nullopt);
            } catch (...) {
                ++failures;
            }
        });
    threads.emplace_back([&] {
        try {
            Quarantine(f.vault.paths(), f.vault.age(f.vault.environment())).remove(old);
        } catch (...) {
            ++failures;
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const auto items = f.quarantine.items();
    ASSERT_EQ(int(items.size()), n);
    for (const QuarantineItem& item : items) EXPECT_TRUE(present(f.quarantine.sealedFile(item)));
}

TEST(Quarantine, TheOriginalIsZeroedUnlessItHasOtherNames)
{
    Fixture f;
    // A reader that still holds the file open sees what became of its content.
    put(f.outside.file("alone"), "password: Tr0ub4dor&3x\n");
    // The descriptor opened before sealing still reads the same inode afterwards; 23 zero bytes
    // show the seal overwrote the content in place before unlinking the name.
    const int held = ::open(QFile::encodeName(f.outside.file("alone")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    f.quarantine.seal(f.outside.file("alone"), std::nullopt);
    char buffer[64] = {};
    const ssize_t n = ::pread(held, buffer, sizeof buffer, 0);
    ::close(held);
    EXPECT_EQ(QByteArray(buffer, int(n)), QByteArray(23, '\0'));

    put(f.outside.file("a"), "shared bytes");
    // With a second hard link the content is left intact, since b still names it; only a's name
    // goes.
    ASSERT_EQ(::link(QFile::encodeName(f.outside.file("a")).constData(), QFile::encodeName(f.outside.file("b")).constData()), 0);
    f.quarantine.seal(f.outside.file("a"), std::nullopt);
    EXPECT_FALSE(present(f.outside.file("a")));
    EXPECT_EQ(readFile(f.outside.file("b")), "shared bytes");
}

TEST(Quarantine, LargeFileSealsAndRestores)
{
    Fixture f;
    const QString file = f.outside.file("big.bin");
    // 200 MiB, written in 1 MiB chunks.
    constexpr qint64 size = 200LL * 1024 * 1024;
    QCryptographicHash written(QCryptographicHash::Sha256);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray chunk(1 << 20, '\0');
        for (qint64 done = 0, k = 0; done < size; done += chunk.size(), ++k) {
            // One byte in every 4096 varies with chunk and offset, e.g. chunk 2 at offset 8192
            // gets 2*31+2 = 64, so a lost or misplaced chunk changes the hash.
            for (int i = 0; i < chunk.size(); i += 4096) chunk[i] = char(k * 31 + i / 4096);
            written.addData(chunk);
            ASSERT_EQ(out.write(chunk), chunk.size());
        }
    }
    const QuarantineItem item = f.quarantine.seal(file, std::nullopt);
    EXPECT_EQ(item.size, size);
    EXPECT_FALSE(present(file));
    EXPECT_EQ(f.quarantine.restore(item, std::nullopt, "r"), file);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QCryptographicHash read(QCryptographicHash::Sha256);
    // addData on the device hashes the whole restored file; the hash, the size and the 0600 mode
    // must all match.
    ASSERT_TRUE(read.addData(&in));
    EXPECT_EQ(read.result(), written.result());
    EXPECT_EQ(in.size(), size);
    EXPECT_EQ(modeOf(file), 0600);
}

TEST(QuarantineItem, ManifestReadsStrictly)
{
    // An explicit null note reads as no note, and a timestamp ending in Z is parsed as UTC.
    const QByteArray good =
        "[{\"id\":\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\",\"originalPath\":\"/a\",\"sealedAt\":\"2026-01-02T03:04:05Z\",\"size\":5,"
        "\"note\":null}]";
    const auto items = Quarantine::decodeManifest(good);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].note);
    EXPECT_EQ(items[0].sealedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Rejected: a non-array top level, a non-object element, a timestamp without Z, a size given
    // as a string or as a fraction, a missing originalPath, and a note that is neither string nor
    // null.
    for (const char* bad : {"{}", "[1]", "[{\"id\":\"x\",\"originalPath\":\"/a\",\"sealedAt\":\"2026-01-02T03:04:05\",\"size\":5}]",
                            "[{\"id\":\"x\",\"originalPath\":\"/a\",\"sealedAt\":\"2026-01-02T03:04:05Z\",\"size\":\"5\"}]",
                            "[{\"id\":\"x\",\"originalPath\":\"/a\",\"sealedAt\":\"2026-01-02T03:04:05Z\",\"size\":1.5}]",
                            "[{\"id\":\"x\",\"sealedAt\":\"2026-01-02T03:04:05Z\",\"size\":5}]",
                            "[{\"id\":\"x\",\"originalPath\":\"/a\",\"sealedAt\":\"2026-01-02T03:04:05Z\",\"size\":5,\"note\":3}]"})
        EXPECT_THROW(Quarantine::decodeManifest(bad), ScanDecodingError) << bad;
}

// Temporary files of killed seals go at the next seal however recent; one a
// writer still holds stays.
TEST(Quarantine, SealRemovesWhatKilledSealsLeft)
{
    Fixture f;
    put(f.outside.file("one"), "password: Tr0ub4dor&3x\n");
    f.quarantine.seal(f.outside.file("one"), std::nullopt);
    // killed is the temporary name of a sealed copy that nothing holds; running is the manifest's
    // temporary name, held open by the LiveWriter below.
    const QString id = "0d3c5e5a-1111-4000-8000-00000000abcd";
    const QString killed = f.quarantine.directory() + "/" + FileIO::temporaryName(id + ".age");
    const QString running = f.quarantine.directory() + "/" + FileIO::temporaryName(Quarantine::manifestName);
    put(killed, "part of a killed seal");
    const test::LiveWriter writer(running);

    put(f.outside.file("two"), "password: Tr0ub4dor&3x\n");
    f.quarantine.seal(f.outside.file("two"), std::nullopt);
    EXPECT_FALSE(present(killed));
    EXPECT_TRUE(present(running));
    // The held temporary file did not stop the second seal from completing.
    EXPECT_EQ(f.quarantine.items().size(), 2u);
}

// With device keys from the age-plugin-se stand-in, as on a real installation:
// the manifest and the scan store open silently, a restore asks with its reason.
TEST(QuarantineWithStandInKeys, RestoreAsksWithTheReasonAndADeclinedPromptChangesNothing)
{
    TempDir dir;
    const QString asked = dir.file("asked");
    const QString prompt = dir.file("prompt");
    // The prompt script appends its first argument to the asked file and exits 0, approving.
    writeFile(prompt, ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + asked + "\nexit 0\n").toUtf8(), 0755);
    // PATH reaches the plugin folder, HOME points nowhere and the locale is C, so only what is set
    // here can influence age and the prompt.
    Environment env{{"PATH", QStringLiteral(VEMRA_PLUGIN_DIR) + ":/usr/bin:/bin"},
                    {"HOME", "/nonexistent"},
                    {"LC_ALL", "C"},
                    {"AGE_PLUGIN_SE_PROMPT", prompt}};
    const Paths paths(dir.file("vault"));
    const Bootstrap bootstrap(paths, env, Age::Terminal::detach, {});
    bootstrap.createKeys();
    bootstrap.createStore(keygen(dir.file("backup-key")));
    ASSERT_TRUE(readFile(paths.store() + "/.age-recipients").startsWith("age1tag"));

    const QString file = dir.file("work/notes.txt");
    put(file, "password: Tr0ub4dor&3x\n");
    Quarantine quarantine(paths, Age(env, Age::Terminal::detach, {}));
    const QuarantineItem item = quarantine.seal(file, "sealed from the import view");
    EXPECT_EQ(quarantine.items(), std::vector<QuarantineItem>{item});
    // Sealing and listing never ran the prompt, so the asked file was never created.
    EXPECT_FALSE(present(asked));

    // Declined: nothing is written, the item stays.
    env.insert("AGE_PLUGIN_SE_PROMPT", "/bin/false");
    Quarantine declining(paths, Age(env, Age::Terminal::detach, {}));
    const auto before = contents(paths.root());
    EXPECT_EQ(vemraErrorOf([&] { declining.restore(item, std::nullopt, "restore notes.txt from quarantine"); }),
              VemraError::refused("confirmation declined"));
    EXPECT_FALSE(present(file));
    EXPECT_EQ(contents(paths.root()), before);
    // Nor any folder on the way to a target elsewhere.
    EXPECT_EQ(vemraErrorOf([&] { declining.restore(item, dir.file("new/deeper/notes.txt"), "restore notes.txt"); }),
              VemraError::refused("confirmation declined"));
    // The declined restore elsewhere created no parent folder, so the confirmation comes before
    // any folder is made.
    EXPECT_FALSE(present(dir.file("new")));

    // The asked file holds exactly this reason and a newline: the approving script ran once, for
    // this restore only, and received the reason as its first argument.
    const QString reason = Reason::quarantineRestore("notes.txt", {"en-US"});
    EXPECT_EQ(quarantine.restore(item, std::nullopt, reason), file);
    EXPECT_EQ(readFile(file), "password: Tr0ub4dor&3x\n");
    EXPECT_EQ(readFile(asked), (reason + "\n").toUtf8());
    EXPECT_TRUE(quarantine.items().empty());
}

// As an unprivileged user (root ignores modes): a file that user cannot read
// is refused untouched; one it may write but not remove stays whole.
TEST(Quarantine, FilesTheUserCannotReadOrRemoveStayWhole)
{
    Fixture f;
    // The vault is handed to uid 65534 and its parent opened to 0755 so that user can seal into
    // it; the outside folder becomes 0755, readable but not writable for that user, so it cannot
    // remove files there.
    const QString vaultParent = QFileInfo(f.vault.root()).path();
    ASSERT_EQ(::chmod(QFile::encodeName(vaultParent).constData(), 0755), 0);
    const auto chownAll = Subprocess::run("/bin/chown", {"-R", "65534:65534", f.vault.root()}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(chownAll.status, 0) << chownAll.stderrText().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(f.outside.path()).constData(), 0755), 0);
    put(f.outside.file("unreadable.txt"), "password: Tr0ub4dor&3x\n", 0600);
    put(f.outside.file("fixed.txt"), "password: Tr0ub4dor&3x\n", 0666);
    ::chmod(QFile::encodeName(f.outside.file("fixed.txt")).constData(), 0666);

    const auto sealAs = [&](const QString& file) {
        // Runs the seal helper as uid and gid 65534 with no extra groups; it must exit 0, and its
        // trimmed stdout carries the outcome text.
        const SubprocessResult r = Subprocess::run(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", SEAL_AS_USER_PATH, f.vault.root(), file},
            {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}});
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return r.stdoutText().trimmed();
    };
    // unreadable.txt is 0600 and owned by the test's user, so the seal stops at reading and
    // records nothing.
    EXPECT_EQ(sealAs(f.outside.file("unreadable.txt")), "cannot read " + f.outside.file("unreadable.txt"));
    EXPECT_TRUE(f.quarantine.items().empty());

    // fixed.txt is world-writable but its folder is not, so removal fails; the file still has its
    // full content, not zeroes.
    EXPECT_EQ(sealAs(f.outside.file("fixed.txt")), "cannot remove " + f.outside.file("fixed.txt") + ": Permission denied");
    EXPECT_EQ(readFile(f.outside.file("fixed.txt")), "password: Tr0ub4dor&3x\n");
    // Sealed and recorded all the same: the copy is safe, only the removal failed.
    const auto items = f.quarantine.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(f.sealedContent(items[0]), "password: Tr0ub4dor&3x\n");
}
